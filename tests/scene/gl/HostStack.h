#pragma once

// The phone's whole stack for tests on Mesa: the host on SDL's offscreen driver with the
// virtual clock, a window whose root view is the engine's native GL surface, the GL view over
// it, and (started by the test's application object) the display-link frame driver. Touches
// come from host::test scripts in drawable pixels; frames are captured by the host.

#include "host/app/App.h"
#include "host/app/RunLoop.h"
#include "host/display/GLContext.h"
#include "host/display/Window.h"
#include "host/main/AppScript.h"
#include "platform/Application.h"
#include "platform/ios/GLViewImpl.h"
#include "platform/ios/KTEAGLView.h"
#include "scene/director/Director.h"

#include <cstdint>
#include <cstdlib>

namespace kite_test {

// The screen "WxH@scale" in drawable pixels. The host reads it once per process, so a test
// program calls this before anything asks for the screen.
inline void startHostHeadless(const char* screen)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("HOST_SCREEN", screen, 1);
    host::setVirtualClock(true);
    host::app::launch(nullptr);
}

// A window of that size in points whose root view controller shows the engine's GL surface
// (RGBA8 with a packed depth-stencil buffer), and the GL view over the surface once the first
// layout pass has made its drawable. Both stay for the rest of the process: the director
// holds on to the view until the engine ends.
inline kite::GLViewImpl* openGLSurfaceWindow(float widthPoints, float heightPoints)
{
    class SurfaceController : public host::ui::ViewController {
    public:
        SurfaceController(float w, float h) : _w(w), _h(h) {}

    protected:
        host::ui::View* loadView() override
        {
            return KTEAGLView::viewWithFrame(host::ui::Rect{0, 0, _w, _h},
                                                   host::ui::GLSurface::kColorFormatRGBA8, 0x88F0, false, nullptr,
                                                   false, 0);
        }

    private:
        float _w;
        float _h;
    };
    auto* window = new host::ui::Window(host::ui::Rect{0, 0, widthPoints, heightPoints});
    auto* controller = new SurfaceController(widthPoints, heightPoints);
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    auto* surface = static_cast<KTEAGLView*>(controller->view());
    if (!surface) {
        return nullptr;
    }
    kite::GLViewImpl* glView = kite::GLViewImpl::createWithEAGLView(surface);
    host::test::advance(0);
    return glView;
}

// The director on the GL view with a design size stretched over it, and an application object
// that does nothing run once, which starts the display-link frame driver.
inline kite::Director* runEngineOn(kite::GLViewImpl* glView, float designWidth, float designHeight)
{
    class QuietApp : public kite::Application {
    public:
        bool applicationDidFinishLaunching() override { return true; }
        void applicationDidEnterBackground() override {}
        void applicationWillEnterForeground() override {}
    };
    kite::Director* director = kite::Director::getInstance();
    director->setOpenGLView(glView);
    glView->setDesignResolutionSize(designWidth, designHeight, kite::ResolutionPolicy::STRETCH);
    static QuietApp app;
    app.run();
    return director;
}

// RGBA of a pixel of the last captured frame, top row first.
inline const uint8_t* framePixel(int x, int y)
{
    const host::test::Frame& f = host::test::lastFrame();
    return &f.rgba[(static_cast<size_t>(y) * static_cast<size_t>(f.width) + static_cast<size_t>(x)) * 4];
}

} // namespace kite_test
