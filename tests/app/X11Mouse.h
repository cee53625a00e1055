#pragma once

// A mouse on the test's own connection to the X server (its test extension), moving and clicking
// in the game window as a player's mouse does.
#include "host/display/WindowSystem.h"

#include "app/ScreenSession.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <functional>

namespace screens_test {

class X11Mouse {
public:
    X11Mouse() : _display(XOpenDisplay(nullptr))
    {
        auto* sdl = static_cast<SDL_Window*>(host::ui::nativeWindow());
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (sdl && SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11) {
            _window = info.info.x11.window;
        }
    }
    ~X11Mouse()
    {
        if (_display) {
            XCloseDisplay(_display);
        }
    }
    X11Mouse(const X11Mouse&) = delete;
    X11Mouse& operator=(const X11Mouse&) = delete;
    bool ready() const { return _display && _window; }

    // To the design point (x, y up from the bottom).
    void moveTo(const kite::Vec2& point)
    {
        const auto [x, y] = toPixels(point.x, point.y);
        moveToPixel(static_cast<int>(x), static_cast<int>(y));
    }
    // Where the pointer is; the X server has the events on return.
    void click()
    {
        XTestFakeButtonEvent(_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(_display, 1, False, CurrentTime);
        XSync(_display, False);
    }
    void click(const kite::Vec2& point)
    {
        moveTo(point);
        click();
    }
    // Moves the pointer on by a pixel and tells when the game has seen it there: the X server
    // sends in order, so by then the game has taken in everything sent before (a click).
    std::function<bool()> markSeen()
    {
        int knownX = 0;
        int knownY = 0;
        SDL_GetMouseState(&knownX, &knownY);
        const int x = knownX == _x + 1 && knownY == _y ? _x - 1 : _x + 1; // a place the game has not seen
        const int y = _y;
        moveToPixel(x, y);
        return [x, y] {
            int seenX = -1;
            int seenY = -1;
            SDL_GetMouseState(&seenX, &seenY); // as of the game's last pump
            return seenX == x && seenY == y;
        };
    }
    // Whether the pointer is over a child window of the game window (a web page).
    bool overChildWindow()
    {
        Window root = 0;
        Window child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        return XQueryPointer(_display, _window, &root, &child, &rx, &ry, &wx, &wy, &mask) && child != 0;
    }

private:
    void moveToPixel(int x, int y)
    {
        _x = x;
        _y = y;
        int rootX = 0;
        int rootY = 0;
        Window child = 0;
        XTranslateCoordinates(_display, _window, DefaultRootWindow(_display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(_display, -1, rootX, rootY, CurrentTime);
        XSync(_display, False);
    }

    Display* _display;
    Window _window = 0;
    int _x = 0;
    int _y = 0;
};

} // namespace screens_test
