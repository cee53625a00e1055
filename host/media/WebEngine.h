#pragma once

// The web engine behind host::ui::WebView (host-internal).
#include "host/media/WebEngineDriver.h"

#include <functional>
#include <string>

namespace host::web {

enum class State { Starting, Ready, Failed };
// Once per process, on the main thread, after SDL's video: the web engine's module (WebKitGTK and
// GTK are mapped from then on, never before), the web process's environment, a private Xvfb when
// there is no display, GTK on X11 without its locale switch, and the one web context (its data
// under Library/, loopback-only under HOST_NET=loopback); later calls answer at once. None of it
// holds a frame. The module is opened on a thread of its own once the next frame has been shown
// (or half a second has passed without one): while a module loads, glibc holds the locks that
// every dlopen (Mesa's shader compiler opens the program at each compile), every new thread and
// a thread's first use of a library's TLS take, and what was built for that frame has compiled
// its shaders by then. The server is waited for off the main thread, and GTK's start and the
// context's are steps of their own on the main thread. So the first call answers Starting
// (Failed without video): the engine becomes Ready or Failed later, and whenSettled's blocks run
// then, in a pass of their own. Failed comes with one log line naming the cause.
State start();
// Runs the block on the main thread once the engine is no longer Starting (at once if it is not).
void whenSettled(std::function<void()> block);
// Why start() failed ("" when it did not).
const std::string& failure();
// The started engine's driver, or null.
Driver* driver();

// Whether a network address may be loaded under HOST_NET (file:, data:, about: and loopback
// hosts always may).
bool addressAllowed(const std::string& url);

} // namespace host::web
