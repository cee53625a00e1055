#include "host/media/GLibLoop.h"

#include "host/app/AppSettings.h"
#include "host/app/RunLoop.h"
#include "host/display/GLContext.h"
#include "host/display/WindowSystem.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace host::glib {

namespace {

constexpr int kMaxDispatchesPerPass = 64;
// Once a pass has dispatched this long, what is still ready waits for the next one, so a frame
// is drawn between long dispatches (a page's first paint comes in several).
constexpr std::chrono::milliseconds kPassBudget(8);
bool s_attached = false;
std::chrono::steady_clock::duration s_waitDispatched{}; // by the wait before this pass

// SDL's X connection, when SDL runs on X11: its events must wake the poll too.
int sdlConnection()
{
    if (!ui::videoReady() || videoDriver() != "x11") {
        return -1;
    }
    auto* window = static_cast<SDL_Window*>(ui::nativeWindow());
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return -1;
    }
    return XConnectionNumber(info.info.x11.display);
}

class GLibEventSource : public RunLoop::EventSource {
public:
    explicit GLibEventSource(RunLoop::EventSource* inner) : _inner(inner) {}

    void waitFor(double seconds) override
    {
        if (ui::videoReady()) {
            SDL_PumpEvents();
            if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
                return;
            }
        }
        GMainContext* context = g_main_context_default();
        if (!g_main_context_acquire(context)) {
            return;
        }
        gint priority = 0;
        g_main_context_prepare(context, &priority);
        gint timeout = -1;
        _fds.resize(std::max<size_t>(_fds.size(), 16));
        gint count = 0;
        for (;;) {
            count = g_main_context_query(context, priority, &timeout, _fds.data(), static_cast<gint>(_fds.size() - 1));
            if (count < static_cast<gint>(_fds.size())) {
                break;
            }
            _fds.resize(static_cast<size_t>(count) + 1);
        }
        const int limit = static_cast<int>(std::min(1.0, std::max(0.0, seconds)) * 1000);
        timeout = timeout < 0 ? limit : std::min(timeout, limit);
        const int x = sdlConnection();
        if (x >= 0) {
            _fds[static_cast<size_t>(count)] = GPollFD{x, G_IO_IN, 0};
        }
        g_poll(_fds.data(), static_cast<guint>(count + (x >= 0 ? 1 : 0)), std::max(timeout, 0));
        if (g_main_context_check(context, priority, _fds.data(), count)) {
            const auto began = std::chrono::steady_clock::now();
            g_main_context_dispatch(context);
            s_waitDispatched += std::chrono::steady_clock::now() - began;
        }
        g_main_context_release(context);
        GLContext::restoreCurrent();
    }

    void wake() override
    {
        g_main_context_wakeup(g_main_context_default());
        if (_inner) {
            _inner->wake();
        }
    }

private:
    RunLoop::EventSource* _inner;
    std::vector<GPollFD> _fds;
};

} // namespace

void dispatchPending()
{
    GMainContext* context = g_main_context_default();
    const auto began = std::chrono::steady_clock::now() - s_waitDispatched;
    s_waitDispatched = {};
    for (int i = 0; i < kMaxDispatchesPerPass && std::chrono::steady_clock::now() - began < kPassBudget &&
                    g_main_context_iteration(context, FALSE);
         ++i) {
    }
    GLContext::restoreCurrent();
}

void attach()
{
    if (s_attached) {
        return;
    }
    s_attached = true;
    ui::initVideo(); // SDL's event source first, so that ours wraps it
    g_main_context_acquire(g_main_context_default()); // the main thread owns it from now on
    RunLoop& loop = RunLoop::main();
    static GLibEventSource* source = new GLibEventSource(loop.eventSource()); // immortal, like the loop
    loop.setEventSource(source);
    loop.addInputPump(dispatchPending);
}

bool attached()
{
    return s_attached;
}

} // namespace host::glib
