#pragma once

// The web engine behind host::ui::WebView (host-internal: it names GTK and WebKit types).
#include <webkit2/webkit2.h>

#include <string>

namespace host::web {

// Once per process, on the main thread, after SDL's video: the web process's environment, a
// private Xvfb when there is no display, GTK on X11 without its locale switch, and the one web
// context (its data under Library/, loopback-only under HOST_NET=loopback). False, with one log
// line naming the cause, when GTK cannot start; later calls answer the same at once.
bool start();
// Why start() failed ("" when it did not).
const std::string& failure();
WebKitWebContext* context();

// Whether a network address may be loaded under HOST_NET (file:, data:, about: and loopback
// hosts always may).
bool addressAllowed(const std::string& url);

// The CA named by HOST_TLS_CA_FILE, or null.
GTlsCertificate* extraCA();

} // namespace host::web
