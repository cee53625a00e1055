#pragma once

#include "host/app/Device.h"
#include "host/app/NotificationCenter.h"
#include "host/display/GLSurface.h"

#include <optional>
#include <string>

namespace host {
class GLContext;
}
class KTES2Renderer;
class KTInputView;

// The native GL surface: a view backed by the GL-drawable layer. It owns the context through
// its renderer, lays the drawable out, presents frames, forwards touches to the director's GL
// view, shows and hides the keyboard through its text-input view and forwards keyboard
// notifications to the input-method dispatcher. Main thread only.
class KTEAGLView : public host::ui::GLSurface {
public:
    // Null on failure. The caller owns the view. The shorter forms take RGB565, no depth, no
    // preserved back buffer, no share group and no multisampling.
    static KTEAGLView* viewWithFrame(const host::ui::Rect& frame);
    static KTEAGLView* viewWithFrame(const host::ui::Rect& frame, const std::string& pixelFormat);
    static KTEAGLView* viewWithFrame(const host::ui::Rect& frame, const std::string& pixelFormat,
                                     unsigned int depthFormat);
    static KTEAGLView* viewWithFrame(const host::ui::Rect& frame, const std::string& pixelFormat,
                                     unsigned int depthFormat, bool preserveBackbuffer, host::GLContext* sharegroup,
                                     bool multiSampling, unsigned int numberOfSamples);
    ~KTEAGLView() override;

    // Bounds in points, truncated, times the content scale, truncated: the GL view's frame size.
    int getWidth() const;
    int getHeight() const;

    void swapBuffers();
    void showKeyboard();
    void hideKeyboard();

    // Moves the frame, from the one it had at creation, away from the keyboard by `distance`
    // design units (converted to points) over `duration`.
    void doAnimationWhenKeyboardMove(float duration, float distance);
    // Posts the kept keyboard-show notification again, for an edit box that takes focus.
    void doAnimationWhenAnotherEditBeClicked();

    host::ui::Point convertPointFromViewToSurface(const host::ui::Point& point) const;
    host::ui::Rect convertRectFromViewToSurface(const host::ui::Rect& rect) const;

    host::device::Insets safeAreaInsets() const;

    struct KeyboardNotification {
        std::string name;
        host::NotificationInfo info;
    };

    // Whether a layout has given the renderer its buffers yet.
    bool isLaidOut() const { return _laidOut; }
    double surfaceWidth() const { return _sizeWidth; }
    double surfaceHeight() const { return _sizeHeight; }
    const std::string& pixelFormat() const { return _pixelformat; }
    unsigned int depthFormat() const { return _depthFormat; }
    host::GLContext* context() const { return _context; }
    KTES2Renderer* renderer() const { return _renderer; }
    bool multiSampling() const { return _multiSampling; }
    void setMultiSampling(bool on) { _multiSampling = on; }
    const std::optional<KeyboardNotification>& keyboardShowNotification() const { return _keyboardShowNotification; }
    void setKeyboardShowNotification(const std::optional<KeyboardNotification>& n) { _keyboardShowNotification = n; }
    bool isKeyboardShown() const { return _isKeyboardShown; }
    void setKeyboardShown(bool shown) { _isKeyboardShown = shown; }
    const host::ui::Rect& originalRect() const { return _originalRect; }
    void setOriginalRect(const host::ui::Rect& rect) { _originalRect = rect; }
    KTInputView* textInputView() const { return _textInputView; }

    // A new frame is laid out again: whether the drawable lies over the whole window decides
    // where it is drawn.
    void setFrame(const host::ui::Rect& frame) override;
    void layoutSubviews() override;
    void didMoveToWindow() override;
    void touchesBegan(const std::vector<host::ui::Touch>& touches) override;
    void touchesMoved(const std::vector<host::ui::Touch>& touches) override;
    void touchesEnded(const std::vector<host::ui::Touch>& touches) override;
    void touchesCancelled(const std::vector<host::ui::Touch>& touches) override;

private:
    KTEAGLView() = default;
    bool initWithFrame(const host::ui::Rect& frame, const std::string& pixelFormat, unsigned int depthFormat,
                       bool preserveBackbuffer, host::GLContext* sharegroup, bool multiSampling,
                       unsigned int numberOfSamples);
    bool setupSurfaceWithSharegroup(host::GLContext* sharegroup);
    void handleTouchesAfterKeyboardShow();
    void onKeyboardNotification(const std::string& name, const host::NotificationInfo& info);
    int orientation() const;

    KTES2Renderer* _renderer = nullptr;
    bool _preserveBackbuffer = false;
    bool _discardFramebufferSupported = false;
    unsigned int _requestedSamples = 0;
    bool _multiSampling = false;
    bool _isKeyboardShown = false;
    unsigned int _depthFormat = 0;
    std::string _pixelformat;
    host::GLContext* _context = nullptr;
    std::optional<KeyboardNotification> _keyboardShowNotification;
    KTInputView* _textInputView = nullptr;
    bool _laidOut = false;
    double _sizeWidth = 0;
    double _sizeHeight = 0;
    host::ui::Rect _originalRect;
    std::vector<int> _keyboardObservers;
};
