// The application shell as far as the platform goes today: launch, the window with its root
// view controller and GL surface, the GL view and the frame driver. Until the director arrives
// each frame is a cleared one.
#include "foundation/AutoreleasePool.h"
#include "foundation/Log.h"
#include "host/App.h"
#include "host/Device.h"
#include "host/Window.h"
#include "platform/Application.h"
#include "platform/DirectorHooks.h"
#include "platform/GLView.h"
#include "platform/ios/GLViewImpl.h"
#include "platform/ios/KTEAGLView.h"

#include <GLES2/gl2.h>

#include <cstdlib>

namespace {

class ShellApplication : public kite::Application {
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
    void initGLContextAttrs() override
    {
        kite::GLContextAttrs attrs = {8, 8, 8, 8, 24, 8, 0};
        kite::GLView::setGLContextAttrs(attrs);
    }
};

// Built before main, as the game's application object will be.
ShellApplication s_application;

class RootViewController : public host::ui::ViewController {
protected:
    host::ui::View* loadView() override
    {
        const host::device::Screen screen = host::device::mainScreen();
        KTEAGLView* view = KTEAGLView::viewWithFrame(host::ui::Rect{0, 0, screen.widthPt, screen.heightPt},
                                                     kite::GLViewImpl::_pixelFormat, kite::GLViewImpl::_depthFormat,
                                                     false, nullptr, false, 0);
        if (view) {
            view->multipleTouch = true;
        }
        return view;
    }
};

void drawClearedFrame(kite::GLView* view)
{
    glClearColor(0.16f, 0.42f, 0.72f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    view->swapBuffers();
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
}

class AppController : public host::app::Delegate {
public:
    bool didFinishLaunching() override
    {
        kite::Application::getInstance()->initGLContextAttrs();
        kite::GLViewImpl::convertAttrs();
        const host::device::Screen screen = host::device::mainScreen();
        _window = new host::ui::Window(host::ui::Rect{0, 0, screen.widthPt, screen.heightPt});
        _controller = new RootViewController;
        _window->setRootViewController(_controller);
        _window->makeKeyAndVisible();
        auto* surface = static_cast<KTEAGLView*>(_controller->view());
        _glView = surface ? kite::GLViewImpl::createWithEAGLView(surface) : nullptr;
        if (!_glView) {
            kite::log("kite: no GL surface, nothing to show");
            std::exit(1);
        }
        _glView->retain();
        kite::DirectorHooks& hooks = kite::directorHooks();
        hooks.openGLView = [this] { return _glView; };
        hooks.drawScene = [this] { drawClearedFrame(_glView); };
        hooks.mainLoop = [this](float) { drawClearedFrame(_glView); };
        kite::log("kite: %dx%d pixels, showing a cleared frame", surface->getWidth(), surface->getHeight());
        kite::Application::getInstance()->run();
        return true;
    }
    void didEnterBackground() override { kite::Application::getInstance()->applicationDidEnterBackground(); }
    void willEnterForeground() override { kite::Application::getInstance()->applicationWillEnterForeground(); }

private:
    host::ui::Window* _window = nullptr;
    host::ui::ViewController* _controller = nullptr;
    kite::GLView* _glView = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    return host::app::main(argc, argv, [] { return new AppController; });
}
