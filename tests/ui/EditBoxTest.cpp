// The edit box's editing through the host's own text controls: typed text, composition, the
// return key and the maximum length, on the context-free director (no native GL view, so the
// controls float unattached; the GL tests show them on screen).

#include "ui/UITestSupport.h"

#include "host/app/NotificationCenter.h"
#include "host/app/RunLoop.h"
#include "host/display/TextInputControl.h"
#include "host/display/View.h"
#include "ui/EditBox.h"
#include "ui/EditBoxImpl.h"
#include "ui/KTUIMultilineTextField.h"
#include "ui/KTUISingleLineTextField.h"
#include "ui/KTUITextInput.h"
#include "ui/UIEditBoxImplIOS.h"

#include <gtest/gtest.h>

using namespace kite;
using kite::ui::EditBox;
using kite::ui::EditBoxDelegate;

namespace {

// Writes every delegate call as a line.
class Listener : public EditBoxDelegate {
public:
    void editBoxEditingDidBegin(EditBox*) override { calls.push_back("began"); }
    void editBoxEditingDidEnd(EditBox*) override { calls.push_back("ended"); }
    void editBoxTextChanged(EditBox*, const std::string& text) override { calls.push_back("changed " + text); }
    void editBoxReturn(EditBox*) override { calls.push_back("return"); }
    void editBoxEditingDidEndWithAction(EditBox*, EditBoxEndAction action) override
    {
        calls.push_back("action " + std::to_string(static_cast<int>(action)));
    }
    // Boxes of one test share this list, so a test clears it after its setup to keep only the
    // calls it checks.
    std::vector<std::string> calls;
};

// Typed text names no control: the deliver functions take only the text, so a test opens a box's
// keyboard first to make its control the receiver.
class EditBoxTest : public kite_test::WidgetTest {
protected:
    // The input mode picks the kind of native control: ANY gives the multi-line one, NUMERIC a
    // single-line one. The scene holds the box, so a test drops it by removing it from its parent.
    EditBox* addBox(EditBox::InputMode mode = EditBox::InputMode::SINGLE_LINE)
    {
        EditBox* box = EditBox::create(Size(300, 60));
        box->setPosition(Vec2(320, 480));
        box->setInputMode(mode);
        box->setDelegate(&listener);
        scene->addChild(box);
        frames(1);
        return box;
    }
    // Asked anew at each use because setInputMode can replace the control, which would leave a
    // kept pointer stale.
    host::ui::TextInputControl* control(EditBox* box) { return box->getImpl()->getNative()->textInput(); }
    void type(const std::string& text) { host::ui::deliverText(text); }
    void TearDown() override
    {
        // The first responder outlives a single test, and TheTextViewTakesALineFeedAsText ends
        // while still editing. Resigning here, before the fixture's members go, means a last
        // delegate call still finds the listener.
        if (host::ui::View* responder = host::ui::View::firstResponder()) {
            responder->resignFirstResponder();
        }
        kite_test::WidgetTest::TearDown();
    }

    Listener listener;
};

TEST_F(EditBoxTest, MaximumLengthAcceptsAndRefusesEditsByTheirResultingLength)
{
    struct Case {
        const char* name;
        int max;
        const char* start;
        host::ui::TextRange select; // length 0: the caret at the end
        std::vector<std::string> typed;
        // Null stands for 300 times 'a', the result of the row without a maximum.
        const char* expected;
    };
    // The limit applies to the length after the edit: four plus one is 5 and fits, one more would
    // be 6. Replacing two of five by three also gives 5 - 2 + 3 = 6, and the whole edit is
    // refused, not shortened to fit.
    const Case cases[] = {
        {"one more after four is accepted, the next refused", 5, "abcd", {4, 0}, {"e", "f"}, "abcde"},
        {"three pasted into an empty control", 5, "", {0, 0}, {"xyz"}, "xyz"},
        {"two selected of five replaced by three is refused", 5, "abcde", {1, 2}, {"xyz"}, "abcde"},
        {"no maximum", -1, "", {0, 0}, {std::string(300, 'a')}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditBox* box = addBox();
        box->setMaxLength(c.max);
        box->setText(c.start);
        box->openKeyboard();
        // A row's start offset counts only when its length is not 0. The byte count serves as the
        // caret offset because the start texts are ASCII.
        control(box)->setSelectedRange(c.select.length ? c.select : host::ui::TextRange{std::string(c.start).size(), 0});
        for (const std::string& text : c.typed) {
            type(text);
        }
        EXPECT_EQ(control(box)->textUTF8(), c.expected ? c.expected : std::string(300, 'a'));
        box->closeKeyboard();
        box->removeFromParent();
    }
}

TEST_F(EditBoxTest, CompositionReportsOnlyItsCommitAndTheCommitIsCutAtAWholeCharacter)
{
    EditBox* box = addBox();
    box->setMaxLength(5);
    box->setText("abcd");
    box->openKeyboard();
    listener.calls.clear();

    host::ui::deliverComposition("x");
    // Each composition replaces the one before, so the text becomes abcdxy and not abcdxxy.
    host::ui::deliverComposition("xy");
    EXPECT_TRUE(listener.calls.empty()) << "no change while composing";
    EXPECT_EQ(control(box)->textUTF8(), "abcdxy") << "nothing cut while composing";
    // An empty composition commits the pending text instead of dropping it. Only now does the
    // limit act: the six characters of abcdxy are cut to five and reported once.
    host::ui::deliverComposition("");
    EXPECT_EQ(listener.calls, std::vector<std::string>{"changed abcdx"});

    // "😀" is two UTF-16 units: cutting at five would keep half of it.
    box->setText("abcd");
    listener.calls.clear();
    host::ui::deliverComposition("\xF0\x9F\x98\x80");
    host::ui::deliverComposition("");
    // Four units plus the pair make six, and the cut moves back from five to four. The change is
    // reported even though the text ends as it began.
    EXPECT_EQ(listener.calls, std::vector<std::string>{"changed abcd"});
    EXPECT_EQ(control(box)->text().size(), 4u);

    EXPECT_EQ(cutToLength(u"ab\U0001F600", 3), u"ab");
    EXPECT_EQ(cutToLength(u"ab\U0001F600", 4), u"ab\U0001F600");
}

TEST_F(EditBoxTest, TheReturnKeyEndsEditingInTheDelegatesOrderWithTheReturnTypesAction)
{
    // The numbers are EditBoxEndAction values as Listener prints them; several return types share
    // one.
    const std::pair<EditBox::KeyboardReturnType, int> cases[] = {
        {EditBox::KeyboardReturnType::NEXT, 1},  {EditBox::KeyboardReturnType::GO, 3},
        {EditBox::KeyboardReturnType::SEND, 3},  {EditBox::KeyboardReturnType::SEARCH, 3},
        {EditBox::KeyboardReturnType::DONE, 0},  {EditBox::KeyboardReturnType::DEFAULT, 0},
    };
    for (const auto& [returnType, action] : cases) {
        SCOPED_TRACE(static_cast<int>(returnType));
        EditBox* box = addBox();
        box->setReturnType(returnType);
        host::RunLoop::main().runFor(0.5); // earlier keyboards have gone
        std::vector<std::string> keyboard;
        // Both observers write to a vector local to this pass, so they are removed before it ends.
        int hide = host::NotificationCenter::shared().addObserver(
            host::ui::kKeyboardWillHide, nullptr, [&](const void*, const host::NotificationInfo&) { keyboard.push_back("will-hide"); });
        int hidden = host::NotificationCenter::shared().addObserver(
            host::ui::kKeyboardDidHide, nullptr, [&](const void*, const host::NotificationInfo&) { keyboard.push_back("did-hide"); });
        listener.calls.clear();
        box->openKeyboard();
        type("h");
        type("i");
        // A single-line control takes the line feed as its return key: no change is reported for
        // it and the text stays "hi".
        type("\n");
        host::RunLoop::main().runFor(0.5);
        EXPECT_EQ(listener.calls, (std::vector<std::string>{"began", "changed h", "changed hi",
                                                            "action " + std::to_string(action), "ended", "return"}));
        EXPECT_EQ(keyboard, (std::vector<std::string>{"will-hide", "did-hide"}));
        EXPECT_EQ(box->getText(), "hi");
        EXPECT_FALSE(control(box)->isFirstResponder());
        host::NotificationCenter::shared().removeObserver(hide);
        host::NotificationCenter::shared().removeObserver(hidden);
        box->removeFromParent();
    }
}

TEST_F(EditBoxTest, TheTextViewTakesALineFeedAsText)
{
    EditBox* box = addBox(EditBox::InputMode::ANY);
    box->openKeyboard();
    type("a");
    type("\n");
    type("b");
    EXPECT_EQ(control(box)->textUTF8(), "a\nb");
    EXPECT_TRUE(control(box)->isFirstResponder());
}

TEST_F(EditBoxTest, SwitchingFromTheTextViewToADecimalFieldKeepsTextPlaceholderColoursAndFonts)
{
    EditBox* box = addBox(EditBox::InputMode::ANY);
    ASSERT_NE(dynamic_cast<KTUIMultilineTextField*>(control(box)), nullptr);
    box->setText("12.5");
    box->setPlaceHolder("amount");
    box->setFontColor(Color4B(255, 0, 0, 255));
    box->setPlaceholderFontColor(Color4B(0, 0, 255, 255));
    box->setFont("Liberation Serif", 20);
    box->setPlaceholderFont("Liberation Mono", 10);
    // The mode changes last, after the multi-line control got all its settings, so each value
    // checked below has to be carried over to the replacement.
    box->setInputMode(EditBox::InputMode::NUMERIC);

    auto* field = dynamic_cast<KTUISingleLineTextField*>(control(box));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->textUTF8(), "12.5");
    EXPECT_EQ(KTUITextInput::ccui_placeholder(*field), "amount");
    // Colour components run from 0 to 1 here, so a channel of 255 reads as 1; index 0 is red and 2
    // is blue.
    EXPECT_FLOAT_EQ(field->textColor()[0], 1);
    EXPECT_FLOAT_EQ(field->textColor()[2], 0);
    EXPECT_FLOAT_EQ(field->placeholderTextColor()[2], 1);
    EXPECT_EQ(field->font().name, "Liberation Serif");
    EXPECT_EQ(field->placeholderFont().name, "Liberation Mono");
    EXPECT_EQ(field->traits().keyboardType, 8) << "the decimal pad";
}

TEST_F(EditBoxTest, DestroyingTheBoxWhileEditingSendsItNoCallback)
{
    // Not in a scene, so nothing but its destruction ends the editing.
    EditBox* box = EditBox::create(Size(300, 60));
    box->retain();
    box->setDelegate(&listener);
    box->setInputMode(EditBox::InputMode::SINGLE_LINE);
    // create hands out an autoreleased box. Emptying the pool drops that reference, so the one
    // from retain is the last and the release below destroys the box at once.
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    box->openKeyboard();
    type("a");
    listener.calls.clear();
    box->release();
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_EQ(host::ui::View::firstResponder(), nullptr);
}

} // namespace
