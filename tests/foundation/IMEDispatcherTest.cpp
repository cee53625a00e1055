/*
 * Exercises the IME dispatcher with delegates that write their calls into one shared log, so that
 * receivers and order are compared together. A delegate gets keyboard notifications from
 * construction to destruction without registering; attachWithIME() makes one of them the receiver
 * of text and deletions as well. The dispatcher is shared between the tests, so the delegates of
 * one test have to be gone before the next begins.
 */
#include "foundation/events/IMEDelegate.h"
#include "foundation/events/IMEDispatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace kite;

namespace {

// Keeps a pointer to a log it does not own; the log has to outlive it.
class RecordingDelegate : public IMEDelegate {
public:
    RecordingDelegate(std::vector<std::string>* log, std::string name) : _log(log), _name(std::move(name)) {}

    // The length bounds the copy, so the text need not end in a zero byte.
    void insertText(const char* text, size_t len) override { note("insert " + std::string(text, len)); }
    void deleteBackward() override { note("delete"); }
    void keyboardWillShow(IMEKeyboardNotificationInfo& info) override
    {
        // Noted before the hook runs, because the hook may delete and create delegates and this
        // call has to stand first in the log.
        note("will show " + std::to_string(static_cast<int>(info.end.size.height)));
        if (onWillShow) {
            onWillShow();
        }
    }
    void keyboardDidShow(IMEKeyboardNotificationInfo&) override { note("did show"); }
    void keyboardWillHide(IMEKeyboardNotificationInfo&) override { note("will hide"); }
    void keyboardDidHide(IMEKeyboardNotificationInfo&) override { note("did hide"); }

    std::function<void()> onWillShow;

private:
    void note(const std::string& what) { _log->push_back(_name + " " + what); }
    std::vector<std::string>* _log;
    std::string _name;
};

using Tags = std::vector<std::string>;

} // namespace

TEST(IMEDispatcher, KeyboardNotificationsReachEveryDelegateTextOnlyTheAttachedOne)
{
    IMEDispatcher* dispatcher = IMEDispatcher::sharedDispatcher();
    EXPECT_EQ(dispatcher, IMEDispatcher::sharedDispatcher());
    Tags log;
    RecordingDelegate a(&log, "a"), b(&log, "b");

    IMEKeyboardNotificationInfo info;
    info.end = Rect(0.0f, 0.0f, 640.0f, 400.0f);
    info.duration = 0.25f;
    dispatcher->dispatchKeyboardWillShow(info);
    dispatcher->dispatchKeyboardDidShow(info);
    // Nobody is attached yet, so the text and the deletion are dropped and the log holds keyboard
    // entries only.
    dispatcher->dispatchInsertText("hi", 2);
    dispatcher->dispatchDeleteBackward();
    EXPECT_EQ(log, (Tags{"a will show 400", "b will show 400", "a did show", "b did show"}));

    log.clear();
    EXPECT_TRUE(b.attachWithIME());
    dispatcher->dispatchInsertText("cat", 3);
    // An empty text and a null pointer are both ignored, the latter even with a length of 4, so
    // only "cat" is logged.
    dispatcher->dispatchInsertText("", 0);
    dispatcher->dispatchInsertText(nullptr, 4);
    dispatcher->dispatchDeleteBackward();
    dispatcher->dispatchKeyboardWillHide(info);
    dispatcher->dispatchKeyboardDidHide(info);
    EXPECT_EQ(log, (Tags{"b insert cat", "b delete", "a will hide", "b will hide", "a did hide", "b did hide"}));

    // Detaching works only for the attached delegate: `a` is refused, and `b` keeps its place
    // until its own call.
    EXPECT_FALSE(a.detachWithIME());
    EXPECT_TRUE(b.detachWithIME());
    EXPECT_EQ(dispatcher->getAttachedDelegate(), nullptr);
}

TEST(IMEDispatcher, DelegateThatGoesAwayDuringANotificationIsNotCalled)
{
    Tags log;
    RecordingDelegate first(&log, "first");
    auto* doomed = new RecordingDelegate(&log, "doomed");
    ASSERT_TRUE(doomed->attachWithIME());
    RecordingDelegate* made = nullptr;
    // Runs inside the dispatch: the delegate next in line is destroyed and a new one appears. The
    // dispatcher must not call the destroyed one, and the new one has to wait for the next
    // notification.
    first.onWillShow = [&] {
        delete doomed;
        made = new RecordingDelegate(&log, "made");
    };

    IMEKeyboardNotificationInfo info;
    IMEDispatcher::sharedDispatcher()->dispatchKeyboardWillShow(info);
    EXPECT_EQ(log, Tags{"first will show 0"});
    // `doomed` was attached when it was deleted, so its destruction also has to clear the attached
    // place.
    EXPECT_EQ(IMEDispatcher::sharedDispatcher()->getAttachedDelegate(), nullptr);

    log.clear();
    first.onWillShow = nullptr;
    IMEDispatcher::sharedDispatcher()->dispatchKeyboardWillShow(info);
    EXPECT_EQ(log, (Tags{"first will show 0", "made will show 0"}));
    delete made;
}
