#include "host/display/WindowSystem.h"

#include "host/app/App.h"
#include "host/app/AppSettings.h"
#include "host/app/Device.h"
#include "host/app/Log.h"
#include "host/app/RunLoop.h"
#include "host/display/View.h"
#include "host/display/Window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <utility>

namespace host::ui {

namespace {

SDL_Window* s_window = nullptr;
bool s_videoReady = false;
bool s_mouseDown = false;
Uint32 s_wakeEvent = 0;

constexpr intptr_t kMouseIdentity = 1;
constexpr intptr_t kFingerIdentityBase = 0x1000;

// Where the X server put the last button press or release in the window. SDL reports a button
// at the last place its own motion events left the pointer, and it drops the motion that brings
// the pointer out of a child window (the native web view) when nothing else moves it: a click
// on a button just below the page would land where the pointer went into the page.
struct ButtonPlace {
    bool known = false;
    int x = 0;
    int y = 0;
};
ButtonPlace s_buttonPlace;

class SdlEventSource : public RunLoop::EventSource {
public:
    void waitFor(double seconds) override
    {
        const int ms = seconds > 1 ? 1000 : static_cast<int>(seconds * 1000);
        // Waits without taking the event off the queue; the pump takes it.
        SDL_WaitEventTimeout(nullptr, ms > 0 ? ms : 1);
    }
    void wake() override
    {
        SDL_Event event{};
        event.type = s_wakeEvent;
        SDL_PushEvent(&event);
    }
};

void layoutRootViews()
{
    if (Window* window = Window::keyWindow()) {
        for (View* view : window->subviews()) {
            view->setNeedsLayout();
        }
    }
}

void handleWindowEvent(const SDL_WindowEvent& event)
{
    if (event.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        layoutRootViews();
        return;
    }
    // Closing the game window ends the game whatever SDL makes of it: SDL adds SDL_QUIT only for
    // its last window, and not at all when SDL_QUIT_ON_LAST_WINDOW_CLOSE=0 is in the environment.
    if (event.event == SDL_WINDOWEVENT_CLOSE && s_window && event.windowID == SDL_GetWindowID(s_window)) {
        app::quit();
    }
    if (!settingFlag("HOST_WINDOW_LIFECYCLE", !isHeadless())) {
        return;
    }
    switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_LOST: app::resignActive(); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: app::becomeActive(); break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN: app::enterBackground(); break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN: app::enterForeground(); break;
    default: break;
    }
}

void handleFinger(const SDL_TouchFingerEvent& event, Phase phase)
{
    const device::Screen screen = device::mainScreen();
    queueTouch(phase, kFingerIdentityBase + static_cast<intptr_t>(event.fingerId),
               event.x * screen.widthPx, event.y * screen.heightPx, event.pressure, 1);
}

void noteButtonPlace(const SDL_SysWMmsg* message)
{
#ifdef SDL_VIDEO_DRIVER_X11
    if (message && message->subsystem == SDL_SYSWM_X11) {
        const XEvent& x = message->msg.x11.event;
        if (x.type == ButtonPress || x.type == ButtonRelease) {
            s_buttonPlace = ButtonPlace{true, x.xbutton.x, x.xbutton.y};
        }
    }
#else
    (void)message;
#endif
}

// The button event's place: the X server's, which comes just before it, where there is one.
std::pair<double, double> buttonPlace(const SDL_MouseButtonEvent& event)
{
    const ButtonPlace place = s_buttonPlace;
    s_buttonPlace.known = false;
    if (place.known) {
        return {place.x, place.y};
    }
    return {event.x, event.y};
}

void handleEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_SYSWMEVENT: noteButtonPlace(event.syswm.msg); break;
    case SDL_QUIT: app::quit();
    case SDL_WINDOWEVENT: handleWindowEvent(event.window); break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.which != SDL_TOUCH_MOUSEID && event.button.button == SDL_BUTTON_LEFT) {
            s_mouseDown = true;
            const auto [x, y] = buttonPlace(event.button);
            queueTouch(Phase::Began, kMouseIdentity, x, y);
        }
        break;
    case SDL_MOUSEMOTION:
        if (event.motion.which != SDL_TOUCH_MOUSEID && s_mouseDown) {
            queueTouch(Phase::Moved, kMouseIdentity, event.motion.x, event.motion.y);
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.which != SDL_TOUCH_MOUSEID && event.button.button == SDL_BUTTON_LEFT && s_mouseDown) {
            s_mouseDown = false;
            const auto [x, y] = buttonPlace(event.button);
            queueTouch(Phase::Ended, kMouseIdentity, x, y);
        }
        break;
    case SDL_FINGERDOWN: handleFinger(event.tfinger, Phase::Began); break;
    case SDL_FINGERMOTION: handleFinger(event.tfinger, Phase::Moved); break;
    case SDL_FINGERUP: handleFinger(event.tfinger, Phase::Ended); break;
    case SDL_TEXTINPUT: deliverText(event.text.text); break;
    case SDL_TEXTEDITING: deliverComposition(event.edit.text); break;
    case SDL_KEYDOWN:
        // The phone sends no key events; only the text keys reach the first responder.
        if (SDL_IsTextInputActive()) {
            if (event.key.keysym.sym == SDLK_BACKSPACE) {
                deliverBackspace();
            } else if (event.key.keysym.sym == SDLK_RETURN) {
                deliverText("\n");
            }
        }
        break;
    default: break;
    }
}

void pumpEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        handleEvent(event);
    }
}

} // namespace

bool initVideo()
{
    if (s_videoReady) {
        return true;
    }
    const std::string driver = videoDriver();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        log("host: cannot start video on \"%s\": %s", driver.c_str(), SDL_GetError());
        return false;
    }
    SDL_StopTextInput();
    if (driver == "x11") {
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE); // the X server's button places
    }
    s_wakeEvent = SDL_RegisterEvents(1);
    static SdlEventSource* source = new SdlEventSource; // immortal, like the run loop
    RunLoop::main().setEventSource(source);
    RunLoop::main().addInputPump(pumpEvents);
    s_videoReady = true;
    return true;
}

bool videoReady()
{
    return s_videoReady;
}

void* nativeWindow()
{
    if (s_window || !initVideo()) {
        return s_window;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    // A surface over the whole window draws straight into it, with the depth and stencil the
    // game's surface asks for.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    const device::Screen screen = device::mainScreen();
    const auto create = [&screen] {
        return SDL_CreateWindow("Kite", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screen.widthPx, screen.heightPx,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    };
    s_window = create();
    if (!s_window) {
        // A display without such buffers still gets a window; surfaces then draw into their own.
        log("host: no window with depth and stencil buffers (%s); trying without", SDL_GetError());
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        s_window = create();
    }
    if (!s_window) {
        log("host: cannot create the window: %s", SDL_GetError());
    }
    return s_window;
}

void showNativeWindow()
{
    if (s_window) {
        SDL_ShowWindow(s_window);
    }
}

void startTextInput()
{
    if (s_videoReady) {
        SDL_StartTextInput();
    }
}

void stopTextInput()
{
    if (s_videoReady) {
        SDL_StopTextInput();
    }
}

} // namespace host::ui
