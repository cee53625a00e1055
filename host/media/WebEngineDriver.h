#pragma once

// Between host::ui::WebView and the web engine's driver, host/media/webkit: a module of its own
// over WebKitGTK, which WebEngine opens when the first web view starts, so that a game that shows
// no page never maps WebKit, GTK, libsoup or JavaScriptCore. The web view keeps the loads, holds
// and callbacks; the driver makes the WebKit and GTK calls and tells what WebKit answers. No
// WebKit or GTK type crosses here, and the module calls nothing of the host but what `Host` gives
// it. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host::web {

enum class LoadEvent { Started, Redirected, Committed, Finished };
enum class Pointer { Motion, Press, Release };

// What a page tells the web view that owns it. A call may let the view, and so the page, go.
class PageEvents {
public:
    virtual ~PageEvents() = default;
    // The answer for the main resource; false refuses it (neither an error body nor a download).
    virtual bool responded(int status, const std::string& url, bool typeShown) = 0;
    // A navigation or a new-window request; false refuses it.
    virtual bool navigating(const std::string& url) = 0;
    virtual void loadChanged(LoadEvent event, const std::string& url) = 0;
    // `message` is WebKit's ("failed" without one).
    virtual void loadFailed(const std::string& url, const std::string& message) = 0;
    // A certificate WebKit refuses, `trusted` when the CA of HOST_TLS_CA_FILE vouches for it.
    // True: it is allowed for its host, and the web view loads the page again.
    virtual bool certificateRefused(const std::string& url, bool trusted) = 0;
    // A page's alert; `close` lets the page go on (call it once; after the page has gone it does
    // nothing). False: the alert is closed at once.
    virtual bool alert(const std::string& message, std::function<void()> close) = 0;
    virtual void processEnded(int reason) = 0;
    virtual void damaged() = 0;
};

// One WebKit view in a GTK window: an offscreen one, or under X11 a popup put inside the game
// window. Sizes and points are pixels.
class Page {
public:
    // Stops the load and closes the page's open alerts; the window is destroyed from the loop.
    virtual ~Page() = default;
    virtual void loadURL(const std::string& url, bool ignoreCache) = 0;
    virtual void loadHTML(const std::string& html, const std::string& baseURL) = 0;
    virtual void loadBytes(const std::vector<uint8_t>& bytes, const std::string& mimeType,
                           const std::string& encoding, const std::string& baseURL) = 0;
    virtual void stop() = 0;
    virtual void reload() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual std::string url() const = 0;
    // `done` gets the result as text, or false and the error's message (`errored`).
    virtual void evaluate(const std::string& script,
                          std::function<void(bool ok, const std::string& text, bool errored)> done) = 0;
    // The visible region, straight RGBA top row first (empty when WebKit's picture is not an
    // image); `taken` false when there is no picture, with WebKit's error unless it was cancelled.
    // `done` runs even after the page has gone.
    virtual void snapshot(bool transparentBackground,
                          std::function<void(bool taken, int width, int height, std::vector<uint8_t> rgba,
                                             const std::string& error)> done) = 0;
    // Native: shown inside the X window `parent` at (x, y), or hidden.
    virtual void place(int width, int height, bool shown, unsigned long parent, int x, int y) = 0;
    virtual void setTransparentBackground(bool transparent) = 0;
    virtual void terminateProcess() = 0;
    virtual void pointer(Pointer kind, double x, double y) = 0;
};

// What the driver may call of the host.
struct Host {
    std::function<void(const std::string& line)> log;
    std::function<std::string(const char* name)> setting;
    // A close meant for the game reached one of GTK's windows.
    std::function<void()> quit;
    // Puts the engine's GL context back after a call into GTK from the loop.
    std::function<void()> restoreGL;
};

struct Settings {
    std::string dataDirectory;
    std::string cacheDirectory;
    std::string proxy; // every load goes through it, loopback hosts excepted; empty: none
};

class Driver {
public:
    virtual ~Driver() = default;
    // The start, in calls that each fit a frame. GTK on the X display DISPLAY names; false when
    // it does not start.
    virtual bool startToolkit() = 0;
    // GTK's settings and its theme, which the first page would otherwise read.
    virtual void loadTheme() = 0;
    // The one web context.
    virtual void makeContext(const Settings& settings) = 0;
    virtual Page* createPage(PageEvents* events, bool native, double zoom) = 0;
    // Waits until the X server has done what GTK asked of it.
    virtual void syncDisplay() = 0;
};

// The module, found on the program's library path (the build puts its folder there), and its one
// entry: the driver, made once.
constexpr const char* kDriverModule = "libkite_webengine.so";
constexpr const char* kDriverEntry = "kite_web_engine_driver";
using DriverEntry = Driver* (*)(const Host& host);

} // namespace host::web
