/*
 * Ties a controller's lazily loaded view to the window that shows it. Setting a controller only
 * detaches the old one's view; the new view is loaded and attached when the window is made key.
 */
#include "host/display/Window.h"

#include "host/app/AppDiagnostics.h"
#include "host/app/Device.h"
#include "host/display/WindowSystem.h"

namespace host::ui {

namespace {
Window* s_keyWindow = nullptr;
} // namespace

ViewController::~ViewController()
{
    // The view's destructor also takes it out of the window's subviews.
    delete _view;
}

View* ViewController::view()
{
    if (!_view) {
        _view = loadView();
    }
    return _view;
}

View* ViewController::loadView()
{
    const device::Screen screen = device::mainScreen();
    View* plain = new View(View::Kind::Plain);
    plain->setFrame(Rect{0, 0, screen.widthPt, screen.heightPt});
    return plain;
}

Window::Window(const Rect& bounds) : View(Kind::Plain)
{
    setFrame(bounds);
    opaque = true;
}

Window::~Window()
{
    // The controller's view belongs to the controller; the view base lets go of it.
    if (s_keyWindow == this) {
        s_keyWindow = nullptr;
    }
}

void Window::setRootViewController(ViewController* controller)
{
    // The loaded check comes first because view() would otherwise load a view just to remove it.
    if (_root && _root->isViewLoaded() && _root->view()->superview() == this) {
        _root->view()->removeFromSuperview();
    }
    _root = controller;
}

void Window::makeKeyAndVisible()
{
    // Set before the root view loads, so code run by loading or attaching it already finds this
    // window.
    s_keyWindow = this;
    record("window.makeKeyAndVisible");
    if (_root) {
        View* root = _root->view();
        if (root && root->superview() != this) {
            root->setFrame(bounds());
            addSubview(root);
        }
        if (root) {
            root->setNeedsLayout();
        }
    }
    showNativeWindow();
}

Window* Window::keyWindow()
{
    return s_keyWindow;
}

} // namespace host::ui
