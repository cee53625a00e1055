#pragma once

#include "host/display/View.h"

namespace host::ui {

// Owns the view it loads; loadView runs on the first call of view().
class ViewController {
public:
    ViewController() = default;
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    View* view();
    bool isViewLoaded() const { return _view != nullptr; }

protected:
    // The default is a plain view over the main screen.
    virtual View* loadView();

private:
    View* _view = nullptr;
};

// The one window over the main screen. Making it key and visible loads the root view
// controller's view, shows the native window and schedules the first layout pass.
class Window : public View {
public:
    explicit Window(const Rect& bounds);
    ~Window() override;

    void setRootViewController(ViewController* controller);
    ViewController* rootViewController() const { return _root; }
    void makeKeyAndVisible();

    static Window* keyWindow();

private:
    ViewController* _root = nullptr;
};

} // namespace host::ui
