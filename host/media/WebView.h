#pragma once

#include "host/display/GLContext.h"
#include "host/display/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host::ui {

// The platform web view, over WebKitGTK. Under X11 it is a real native window inside the game
// window at the view's frame (the X server sends the mouse straight to the page); headless, and
// under X11 while a host alert is up, the page is drawn offscreen and its snapshots are
// composited at the frame with the view's alpha. A page lays out in CSS pixels equal to points.
// Touches the host's hit-test gives this view become the page's mouse events. Loads that cannot
// start (no display, no web process) report failed loading; nothing blocks. A view's page is made
// a few passes after the view, once the web engine has started (its module and its private X
// server can take many seconds), and shown then; the loads and scripts asked for meanwhile wait
// for it, a load timed as any load. While a load
// has not committed or failed, a script runs or a snapshot is due, the virtual clock waits.
// Main thread only.
class WebView : public View {
public:
    enum class Navigation { Allow, Cancel, Script }; // Script: taken by the page's script interface

    WebView();
    ~WebView() override;

    // Starts the web engine ahead of a view that is sure to come (the consent pages that follow
    // the splash of a first launch in the consent region), so that the view finds it started.
    static void startEngine();

    // A string that does not parse as a URL loads nothing (log line). With `ignoreCache` the
    // request carries no-cache headers. Every load fails after HOST_NET_TIMEOUT seconds
    // (default 60) without an answer.
    void loadRequest(const std::string& url, bool ignoreCache = false);
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    void loadData(const std::vector<uint8_t>& bytes, const std::string& mimeType, const std::string& encoding,
                  const std::string& baseURL);
    void stopLoading();
    void reload();
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const;
    std::string url() const;

    // The completion, when given, gets the result as text (false and the error on failure).
    void evaluateJavaScript(const std::string& script,
                            std::function<void(bool ok, const std::string& result)> completion = nullptr);

    void setFrame(const Rect& frame) override;
    void setHidden(bool hidden);
    void setAlpha(double alpha);
    // Shown headless; under X11 a native window cannot blend (one log line).
    void setTransparentBackground(bool transparent);
    // Stored and recorded: WebKitGTK has no bounce setting.
    void setBounces(bool bounces);
    bool bounces() const { return _bounces; }

    // Ends the web process (tests: a process that dies mid-load).
    void terminateWebProcess();

    // Whether the page shows natively (X11) rather than composited.
    bool isNative() const;
    // Whether the content image shows the current page (a screenshot may be taken).
    bool imageIsCurrent() const;

    // Navigation actions and new-window requests; empty allows.
    std::function<Navigation(const std::string& url)> decideNavigation;
    std::function<void(const std::string& url)> didFinish;
    // A load that failed before it committed, with the URL it went to.
    std::function<void(const std::string& url)> didFailProvisional;
    // A page's alert; `done` lets the page go on and must be called once (it may be called
    // after this view has gone). Without a handler the alert is closed at once.
    std::function<void(const std::string& message, std::function<void()> done)> showScriptAlert;

    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesCancelled(const std::vector<Touch>& touches) override;

    struct Engine;
    Engine* engine() const { return _engine.get(); } // host-internal

private:
    bool ready(const std::string& forURL);
    void makePage();
    void takeDeferred();

    std::unique_ptr<Engine> _engine;
    bool _bounces = true;
};

} // namespace host::ui

namespace host::test {

// Under X11: the game window as the X server shows it, native child windows included (what a
// person sees), top row first; an empty frame on any other video driver.
Frame captureGameWindow();

} // namespace host::test
