#pragma once

#include "host/app/ViewGeometry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host::ui {

class Window;

enum class Phase { Began, Moved, Ended, Cancelled };

// One finger in a touch report. The identity stands for the platform's touch object: stable
// from began to ended or cancelled. The location is in the receiving view's own points.
struct Touch {
    intptr_t identity = 0;
    double x = 0;
    double y = 0;
    double force = 0;
    double maxForce = 0;
};

// A view of the window's tree. Frames are in the superview's points. The tree does not own
// views: whoever creates a view deletes it, and a deleted view leaves its superview and lets
// go of its subviews.
class View {
public:
    enum class Kind { Plain, GLSurface, Input, Web, Video, TextField, TextView, Banner };

    explicit View(Kind kind = Kind::Plain);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Kind kind() const { return _kind; }

    const Rect& frame() const { return _frame; }
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return Rect{0, 0, _frame.width, _frame.height}; }
    // The frame in window points (the screen's, since the window covers it).
    Rect frameInWindow() const;
    // A rectangle in window points converted into this view's own points.
    Rect convertFromWindow(const Rect& rect) const;

    double contentScaleFactor() const { return _contentScale; }
    virtual void setContentScaleFactor(double scale);

    bool hidden = false;
    bool opaque = false;
    bool userInteraction = true;
    bool multipleTouch = false;
    double alpha = 1;
    // Host views that stand in for native content (web, video, banner) are drawn by the host
    // as a box of this colour over the GL content; alpha 0 draws nothing.
    float placeholderRGBA[4] = {0, 0, 0, 0};

    // Pixels such a view shows over its placeholder colour: premultiplied RGBA at the screen's
    // scale, top row first, drawn scaled to the frame. Empty when there are none.
    struct ContentImage {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> rgba;
        uint64_t serial = 0; // new for every image set, so a drawer can keep what it uploaded
    };
    // Empty pixels clear the image. False, with a log line, when the pixels do not fill
    // width x height (the image is cleared then too).
    bool setContentImage(int width, int height, std::vector<uint8_t> rgba);
    const ContentImage& contentImage() const { return _contentImage; }
    // Where the content image goes, in this view's points (empty: the whole bounds), and the part
    // of it that is shown, in texture coordinates (a fill that crops).
    Rect contentPlacement;
    float contentCrop[4] = {0, 0, 1, 1}; // left, top, right, bottom
    // A thin progress line along the bottom edge, from 0 to 1; negative for none.
    double progressLine = -1;

    void addSubview(View* view);
    void removeFromSuperview();
    View* superview() const { return _superview; }
    const std::vector<View*>& subviews() const { return _subviews; }
    Window* window() const;

    // First responder: at most one view at a time. Becoming it shows the (simulated) keyboard
    // and starts text input; resigning hides it.
    virtual bool canBecomeFirstResponder() const { return false; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;
    static View* firstResponder();

    // Records the change and takes the target alpha at once, as animateFrame does.
    void animateAlpha(double to, double duration);

    // Layout runs at the end of the run loop's pass.
    void setNeedsLayout();
    virtual void layoutSubviews() {}

    // Records the move and takes the target frame at once; nothing is animated on screen.
    void animateFrame(const Rect& to, double duration);

    virtual void touchesBegan(const std::vector<Touch>& touches) { (void)touches; }
    virtual void touchesMoved(const std::vector<Touch>& touches) { (void)touches; }
    virtual void touchesEnded(const std::vector<Touch>& touches) { (void)touches; }
    virtual void touchesCancelled(const std::vector<Touch>& touches) { (void)touches; }
    virtual void didMoveToWindow() {}

    // The topmost visible, interaction-enabled view under a point in this view's points.
    View* hitTest(const Point& point);

    // A number of its own for every view, never reused (what a drawer keys its textures by).
    uint64_t identity() const { return _identity; }

protected:
    // Asked before the view becomes or resigns first responder (a text control asks its
    // delegate); no stops it. Told after it did.
    virtual bool shouldBecomeFirstResponder() { return true; }
    virtual bool shouldResignFirstResponder() { return true; }
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}

private:
    void notifyWindowChange();

    Kind _kind;
    uint64_t _identity;
    Rect _frame;
    double _contentScale = 1;
    View* _superview = nullptr;
    std::vector<View*> _subviews;
    ContentImage _contentImage;
};

// The sink of text input: the first responder, when it is one.
struct InputSink {
    virtual ~InputSink() = default;
    virtual void insertText(const std::string& utf8) = 0;
    virtual void deleteBackward() = 0;
    virtual void setMarkedText(const std::string& utf8) = 0;
    virtual void unmarkText() = 0;
};

// Keyboard notifications and their information keys (frames in screen points, seconds).
extern const char* const kKeyboardWillShow;
extern const char* const kKeyboardDidShow;
extern const char* const kKeyboardWillHide;
extern const char* const kKeyboardDidHide;
extern const char* const kKeyboardFrameBegin;
extern const char* const kKeyboardFrameEnd;
extern const char* const kKeyboardAnimationDuration;

// ---- touch input ----------------------------------------------------------------------------
// Raw finger events in window pixels (origin top left) from SDL, the script or a test. They
// are turned into reports at the next pass of the run loop: hit-tested at began (then kept
// with that view), consecutive events of one phase for one view batched into one report,
// moves of one finger coalesced.
void queueTouch(Phase phase, intptr_t identity, double xPx, double yPx, double force = 0, double maxForce = 0);
void deliverQueuedTouches();
// Cancels every touch in progress (alerts, resigning active).
void cancelActiveTouches();
size_t activeTouchCount();

// Text input from the keyboard, for the first responder.
void deliverText(const std::string& utf8);
void deliverComposition(const std::string& utf8);
void deliverBackspace();

// The back key, which the phone does not have: only tests and scripts press it (no keyboard key
// is turned into it). The GL surface installs the handler that passes it to the engine.
void setBackKeyHandler(std::function<void()> handler);
void deliverBackKey();

} // namespace host::ui
