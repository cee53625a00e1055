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
// under Library/, loopback-only under HOST_NET=loopback); later calls answer at once. The private
// Xvfb is waited for off the main thread, so the first call may answer Starting: the engine
// becomes Ready or Failed once the server has named its display or failed, and whenSettled's
// blocks run then. Failed comes with one log line naming the cause.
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
