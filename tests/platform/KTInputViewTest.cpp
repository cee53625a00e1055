/*
 * Drives the iOS text input view directly and records what reaches an IME delegate through the
 * dispatcher. The fixture attaches its recording delegate first, then the tests feed the view
 * text, compositions and touches and compare the accumulated record.
 */
#include "platform/ios/KTInputView.h"

#include "foundation/events/IMEDelegate.h"
#include "foundation/events/IMEDispatcher.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Editor : kite::IMEDelegate {
    Editor() { attachWithIME(); }
    // The brackets keep call boundaries visible: one call with "ab" gives "[ab]", two calls give
    // "[a][b]", and an empty insert would leave "[]".
    void insertText(const char* text, size_t len) override { got += "[" + std::string(text, len) + "]"; }
    void deleteBackward() override { got += "<bs>"; }
    std::string got;
};

class KTInputViewTest : public ::testing::Test {
protected:
    Editor editor;
    KTInputView view{host::ui::Rect{0, 0, 100, 200}};
};

} // namespace

TEST_F(KTInputViewTest, CommittedTextGoesToTheDispatcherUpToTheFirstZeroByte)
{
    view.insertText("abc");
    // The explicit length keeps the zero byte and the "f" in the string; a plain literal would
    // already end at "de".
    view.insertText(std::string("de\0f", 4));
    view.insertText("");
    view.deleteBackward();
    EXPECT_EQ(editor.got, "[abc][de]<bs>");
    EXPECT_FALSE(view.hasText());
    EXPECT_EQ(view.autocorrectionType(), KTInputView::kAutocorrectionTypeNo);
    EXPECT_TRUE(view.canBecomeFirstResponder());
}

TEST_F(KTInputViewTest, CompositionIsHeldUntilCommittedAndDroppedByInsertOrBackspace)
{
    view.unmarkText(); // nothing marked: nothing dispatched
    view.setMarkedText("n");
    // Each call replaces the whole composition, so "n" then "ni" leaves "ni", not "nni".
    view.setMarkedText("ni");
    view.setMarkedText("ni");
    EXPECT_TRUE(view.hasMarkedText());
    EXPECT_EQ(view.textInRange(), "ni");
    EXPECT_EQ(editor.got, "");
    view.unmarkText();
    EXPECT_EQ(editor.got, "[ni]");
    EXPECT_FALSE(view.hasMarkedText());
    EXPECT_EQ(view.textInRange(), "");

    view.setMarkedText("x");
    view.insertText("y");
    view.setMarkedText("z");
    // Drops "z" yet still sends the backspace, so the unmarkText after it has nothing to commit.
    view.deleteBackward();
    view.unmarkText();
    EXPECT_EQ(editor.got, "[ni][y]<bs>");
}

TEST_F(KTInputViewTest, ATouchWhileFirstResponderResignsAndRemovesIt)
{
    host::ui::View parent;
    parent.addSubview(&view);
    ASSERT_TRUE(view.becomeFirstResponder());
    view.touchesBegan({host::ui::Touch{1, 5, 5, 0, 0}});
    EXPECT_FALSE(view.isFirstResponder());
    EXPECT_EQ(view.superview(), nullptr);
    EXPECT_TRUE(parent.subviews().empty());
}
