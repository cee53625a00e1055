/*
 * Passes a view's requests to the driver's page object and turns the page's answers into
 * callbacks, records and pictures. A view begins without a page: loads and awaited scripts queue
 * in the engine object and are replayed in order once the page has been made in a later pass of
 * the main loop. A composited page reaches the screen as snapshots, numbered so that a stale one
 * is recognised, while a native one sits in the X11 window and is snapshotted only under an alert.
 * The clock is held while a load, an awaited script or a picture is outstanding, so code that
 * changes one of these recomputes the hold. Callbacks may let the view go; a weak token tells
 * queued work when that has happened.
 */
#include "host/media/WebView.h"

#include "host/app/AppDiagnostics.h"
#include "host/app/AppSettings.h"
#include "host/app/Device.h"
#include "host/app/Log.h"
#include "host/app/RunLoop.h"
#include "host/display/AlertView.h"
#include "host/display/GLContext.h"
#include "host/display/Window.h"
#include "host/display/WindowSystem.h"
#include "host/media/WebEngine.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xutil.h>
#include <glib.h>

#include <algorithm>
#include <cmath>

namespace host::ui {

namespace {

// Puts the engine's GL context back after each call into WebKit.
struct GLGuard {
    // The destructor covers early returns too, so a caller only has to declare the guard before it
    // calls the page.
    ~GLGuard() { GLContext::restoreCurrent(); }
};

// Two fixed decimals, so 0.5 is recorded as "0.50".
std::string fmt(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

std::vector<WebView*>& liveViews()
{
    // The vector is never freed, so a view destroyed during static destruction can still take
    // itself out of it.
    static auto* views = new std::vector<WebView*>;
    return *views;
}

void everyPass();

// One hook serves all views. It stays installed when the last view goes and then finds an empty
// list.
void installPassHook()
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        RunLoop::main().addEndOfPass(everyPass);
    }
}

} // namespace

// The page keeps a pointer to this object as its PageEvents, so the page has to go before the
// object does.
struct WebView::Engine : web::PageEvents {
    // The engine's list owns it and the program's close function holds it weakly. `open` drops at
    // the first close, which makes a second one do nothing.
    struct Dialog {
        std::function<void()> close;
        bool open = true;
    };

    WebView* owner = nullptr;
    std::unique_ptr<web::Page> page;
    bool native = false;
    bool movedAside = false; // native, but composited while a host alert is up
    // Only its lifetime counts, the value is never read: queued blocks keep a weak pointer and
    // find it expired once the engine goes.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // The load in progress.
    std::string loadURL;
    bool loading = false;
    // Set from the request until the commit. loadFailed reports a failure only while it is set.
    bool provisional = false;
    bool failed = false; // this load has reported its failure: its FINISHED is not reported
    // Set before a load is refused or stopped, so that loadFailed reports this cause instead of
    // WebKit's message.
    std::string failReason;
    bool tlsRetried = false;
    std::string tlsRetryURL; // the load made again, already decided once
    // The GLib source's id, 0 when no timer runs.
    guint timeout = 0;

    // Until the page is made and has taken what was asked of the view meanwhile: the page is
    // made in a pass of its own once the engine has started, and the requests are done in the
    // next, in order (or fail, when the engine does not start). Each is long for one frame.
    bool awaitingEngine = true;
    std::vector<std::function<void()>> deferred;
    uint64_t loadSerial = 0; // a deferred load that another has replaced is dropped

    // The composited picture.
    bool composited() const { return !native || movedAside; }
    // Starts ahead of shownSerial, so a new page counts as not yet shown. If damage raises it to 3
    // while a snapshot numbered 2 is under way, that arrival sets shownSerial to 2 and the picture
    // is still out of date.
    uint64_t pageSerial = 1;
    uint64_t shownSerial = 0;
    bool snapshotInFlight = false;
    bool snapshotAgain = false;

    // Counts only scripts that have a completion, queued ones included.
    int evaluations = 0;
    int hold = 0;
    bool transparent = false;
    // In window points, with a zero size while the view is not visible. Setting it to -1 values
    // forces the next place() through.
    Rect placed; // the native window's last frame
    std::vector<std::shared_ptr<Dialog>> dialogs;

    ~Engine() override;
    void create(web::Driver* driver);
    void place();
    // The number goes up even when no snapshot can be taken now, so an old picture does not pass
    // for a current one later.
    void changed() { ++pageSerial; requestSnapshot(); }
    void requestSnapshot();
    void snapshotArrived(bool taken, int width, int height, std::vector<uint8_t> rgba, uint64_t serial);
    bool imageCurrent() const;
    bool visibleOnScreen() const;
    void updateHold();
    void startTimeout();
    void stopTimeout();
    void fail(const std::string& url, const std::string& reason);
    // A load asked for: pending (and timed) until WebKit commits or fails it.
    void begin(const std::string& url);
    // Starts a load through `start`, the page's call, or keeps it for when the engine has started.
    void load(const std::string& url, std::function<void()> start);
    void finish();
    void sendPointer(web::Pointer kind, const Touch& touch);

    // What the page tells.
    bool responded(int status, const std::string& url, bool typeShown) override;
    bool navigating(const std::string& url) override;
    void loadChanged(web::LoadEvent event, const std::string& url) override;
    void loadFailed(const std::string& url, const std::string& message) override;
    bool certificateRefused(const std::string& url, bool trusted) override;
    bool alert(const std::string& message, std::function<void()> close) override;
    void processEnded(int reason) override;
    void damaged() override { changed(); }
};

namespace {

WebView::Engine* engineOf(gpointer data)
{
    return static_cast<WebView::Engine*>(data);
}

gboolean onTimeout(gpointer data)
{
    WebView::Engine* e = engineOf(data);
    // Cleared first: the source ends through the return value below, and stopTimeout must not
    // remove the same id again.
    e->timeout = 0;
    if (e->loading && !e->failed) {
        const std::string url = e->loadURL;
        // Set before the stop, so that a failure the page reports because of it is recorded as
        // "timeout".
        e->failReason = "timeout";
        if (e->page) {
            GLGuard gl;
            e->page->stop();
        }
        if (!e->failed) {
            e->fail(url, "timeout");
        }
    }
    return G_SOURCE_REMOVE;
}

// Besides moving native pages aside for an alert, this recomputes the holds for changes that call
// nothing here, such as a view joining a window or a script alert being closed.
void everyPass()
{
    const bool alertUp = visibleAlert() != nullptr;
    for (WebView* view : liveViews()) {
        WebView::Engine* e = view->engine();
        if (!e || !e->page) {
            continue;
        }
        if (e->native && alertUp != e->movedAside) {
            // The alert is drawn in GL, under any X child window: the page goes through the
            // composited path while it is up.
            e->movedAside = alertUp;
            // The frame itself has not changed, only movedAside, and place() would otherwise
            // return early.
            e->placed = Rect{-1, -1, -1, -1};
            e->place();
            if (alertUp) {
                e->changed();
            } else {
                // The X window shows the page again, so the composited picture is emptied.
                view->setContentImage(0, 0, {});
            }
        }
        e->updateHold();
    }
}

} // namespace

// ---- Engine ---------------------------------------------------------------------------------

void WebView::Engine::create(web::Driver* driver)
{
    GLGuard gl;
    // Only the x11 video driver gives a window to put the page in; under any other the page is
    // offscreen and drawn from snapshots. Views count in points and pages in pixels, so the
    // screen's scale is the page's zoom: at scale 2 a view 320 points wide gets a page of 640
    // pixels laid out as 320.
    native = videoDriver() == "x11";
    page.reset(driver->createPage(this, native, device::mainScreen().scale));
    placed = Rect{-1, -1, -1, -1};
    place();
}

// The order matters. The token goes first, so blocks that run while the page closes find the
// engine gone; the timer holds a raw pointer to this object and must be removed; a hold left
// behind would keep the clock stopped. The guard is declared first and so restores the GL context
// after the page has gone.
WebView::Engine::~Engine()
{
    GLGuard gl;
    alive.reset();
    stopTimeout();
    if (hold) {
        releaseClock(hold);
    }
    // The page closes its open alerts: a page blocked in one goes on (and ends) rather than
    // waiting for ever.
    page.reset();
}

// ---- What the page tells --------------------------------------------------------------------

bool WebView::Engine::responded(int status, const std::string& url, bool typeShown)
{
    // The reason waits for loadFailed: a 404 becomes "http-404", and a type the page cannot show
    // becomes "unsupported".
    if (status >= 400 || !typeShown) {
        // Failed loading, and neither the server's error body nor a download.
        failReason = status >= 400 ? "http-" + std::to_string(status) : "unsupported";
        loadURL = url.empty() ? loadURL : url;
        return false;
    }
    return true;
}

bool WebView::Engine::navigating(const std::string& url)
{
    // The program has already decided on this address, so the second attempt is let through
    // unasked. Clearing it makes a later navigation there ask again.
    if (!tlsRetryURL.empty() && url == tlsRetryURL) {
        tlsRetryURL.clear();
        return true;
    }
    WebView::Navigation answer = WebView::Navigation::Allow;
    std::weak_ptr<bool> guard = alive;
    if (owner->decideNavigation) {
        // Called through a copy, because the callback may replace the handler or destroy the view
        // that owns it.
        auto decide = owner->decideNavigation;
        answer = decide(url);
    }
    static const char* const names[] = {"allow", "cancel", "js"};
    record("web.decide", {{"url", url}, {"result", names[static_cast<int>(answer)]}});
    // The view went during the callback, so no member may be touched from here on.
    if (guard.expired()) {
        return false;
    }
    if (answer == WebView::Navigation::Allow) {
        return true;
    }
    // A link refused on a page that has already committed fails this test and leaves the load
    // state alone.
    if (loading && provisional && url == loadURL) {
        // The load asked for never starts: nothing is pending any more.
        loading = false;
        stopTimeout();
        updateHold();
    }
    return false;
}

// Loads the page begins by itself, from a link, a reload or the history, come in through Started
// without begin(), which is why Started sets the same state again.
void WebView::Engine::loadChanged(web::LoadEvent event, const std::string& url)
{
    switch (event) {
    case web::LoadEvent::Started:
        loading = true;
        provisional = true;
        // Also ends the silence that certificateRefused puts on the refused attempt, so the second
        // attempt can report its end.
        failed = false;
        failReason.clear();
        if (!url.empty()) {
            loadURL = url;
        }
        startTimeout();
        break;
    case web::LoadEvent::Redirected:
        if (!url.empty()) {
            loadURL = url;
        }
        break;
    case web::LoadEvent::Committed:
        provisional = false;
        // The time limit covers the wait for the commit only; a body that arrives slowly is not
        // timed.
        stopTimeout();
        changed();
        break;
    case web::LoadEvent::Finished:
        loading = false;
        stopTimeout();
        if (!failed) {
            changed();
            finish();
            return; // the view may be gone
        }
        break;
    }
    updateHold();
}

void WebView::Engine::loadFailed(const std::string& url, const std::string& message)
{
    stopTimeout();
    // Either the failure is already reported or the page has committed. Setting `failed` keeps the
    // coming Finished from calling didFinish and lets the load's share of the hold go, though
    // `loading` stays set until then.
    if (failed || !provisional) {
        failed = true; // a failure after the commit is not reported
        updateHold();
        return;
    }
    fail(url.empty() ? loadURL : url, failReason.empty() ? message : failReason);
}

bool WebView::Engine::certificateRefused(const std::string& url, bool trusted)
{
    // loadRequest alone clears tlsRetried, so a requested load gets one second attempt and a
    // further refusal fails it with "tls".
    if (!trusted || tlsRetried) {
        failReason = "tls";
        return false; // load-failed follows
    }
    // A certificate of the development CA: allowed for its host, and the load goes again once.
    tlsRetried = true;
    // Silences the refused attempt: a loadFailed or Finished that still comes for it reports
    // nothing.
    failed = true;
    tlsRetryURL = url;
    std::weak_ptr<bool> guard = alive;
    // Loads again from the main loop rather than from inside the page's own callback, by which
    // time the view may have gone.
    dispatchMain([this, guard, url] {
        if (!guard.expired()) {
            GLGuard gl;
            page->loadURL(url, false);
        }
    });
    return true;
}

bool WebView::Engine::alert(const std::string& message, std::function<void()> close)
{
    if (!owner->showScriptAlert) {
        return false;
    }
    record("web.alert", {{"message", message}});
    auto slot = std::make_shared<Dialog>();
    slot->close = std::move(close);
    dialogs.push_back(slot);
    std::weak_ptr<Dialog> weak = slot;
    // May be called late or twice: after the engine has gone the weak pointer is empty, and `open`
    // is cleared before the page is let on. The hold is not touched here; the end of the pass
    // takes it up again.
    auto done = [weak] {
        std::shared_ptr<Dialog> open = weak.lock();
        if (open && open->open) {
            open->open = false;
            GLGuard gl;
            open->close();
        }
    };
    // Done before the handler runs, since the handler may destroy the view.
    updateHold();
    auto show = owner->showScriptAlert;
    show(message, done);
    return true;
}

void WebView::Engine::processEnded(int reason)
{
    record("web.process-ended", {{"reason", std::to_string(reason)}});
    // Outside a load the end is only recorded. During one it is reported even after the commit,
    // unlike what loadFailed does.
    if (loading && !failed) {
        log("host: the web process ended during the load of %s", loadURL.c_str());
        loading = false;
        stopTimeout();
        fail(loadURL, "process-ended");
    }
}

// ---- Placing and drawing --------------------------------------------------------------------

bool WebView::Engine::visibleOnScreen() const
{
    return !owner->hidden && owner->window() && owner->frame().width > 0 && owner->frame().height > 0;
}

// Tells the page its pixel size and position, but only when the frame or the visibility has
// changed since the last call.
void WebView::Engine::place()
{
    const double scale = device::mainScreen().scale;
    const Rect at = owner->frameInWindow();
    // An X window cannot have a zero size, so an empty frame still asks for one pixel.
    const int w = std::max(1, static_cast<int>(std::lround(at.width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(at.height * scale)));
    const bool shown = visibleOnScreen();
    // Hiding counts as a change of size to zero, so showing the view again at the same frame is
    // not taken for no change.
    Rect wanted{at.x, at.y, shown ? at.width : 0, shown ? at.height : 0};
    if (wanted == placed) {
        return;
    }
    placed = wanted;
    unsigned long parent = 0;
    auto* sdl = static_cast<SDL_Window*>(nativeWindow());
    SDL_SysWMinfo info;
    // SDL fills in the window information only when the version has been set beforehand.
    SDL_VERSION(&info.version);
    if (native && shown && sdl && SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11) {
        parent = info.info.x11.window;
    }
    // A page moved aside stays shown but lies left of the game window: one 400 pixels wide goes to
    // x = -500 and ends at -100.
    const int x = movedAside ? -(w + 100) : static_cast<int>(std::lround(at.x * scale));
    const int y = static_cast<int>(std::lround(at.y * scale));
    GLGuard gl;
    page->place(w, h, shown, parent, x, y);
}

void WebView::Engine::requestSnapshot()
{
    if (!page || !composited() || !visibleOnScreen()) {
        return;
    }
    // At most one snapshot runs at a time. Any number of changes during it lead to a single
    // further one when it arrives.
    if (snapshotInFlight) {
        snapshotAgain = true;
        return;
    }
    snapshotInFlight = true;
    snapshotAgain = false;
    std::weak_ptr<bool> guard = alive;
    // Numbered when asked for, not when it arrives, so a change in between leaves the picture
    // marked as old.
    const uint64_t serial = pageSerial;
    GLGuard gl;
    page->snapshot(transparent, [this, guard, serial](bool taken, int width, int height, std::vector<uint8_t> rgba,
                                                     const std::string& error) {
        // Comes before the test of the token, because the engine's GL context has to be put back
        // even when the view has gone.
        GLContext::restoreCurrent();
        if (guard.expired()) {
            return;
        }
        if (!error.empty()) {
            log("host: no snapshot of the web view: %s", error.c_str());
        }
        snapshotArrived(taken, width, height, std::move(rgba), serial);
    });
    updateHold();
}

void WebView::Engine::snapshotArrived(bool taken, int width, int height, std::vector<uint8_t> rgba, uint64_t serial)
{
    snapshotInFlight = false;
    // A picture that arrives after a native page has returned to its own window is dropped; it
    // would otherwise fill the view again after everyPass emptied it.
    if (taken && composited()) {
        if (!rgba.empty()) {
            owner->setContentImage(width, height, std::move(rgba));
            shownSerial = std::max(shownSerial, serial);
        }
    } else if (!taken) {
        shownSerial = std::max(shownSerial, serial); // nothing better will come for this page
    }
    if (snapshotAgain) {
        requestSnapshot();
    }
    updateHold();
}

// A page that is missing, native or not visible counts as current, so the clock does not wait for
// a picture that nobody will ask for.
bool WebView::Engine::imageCurrent() const
{
    return !page || !composited() || !visibleOnScreen() || (shownSerial >= pageSerial && !snapshotInFlight);
}

// Works out the hold from the state as it stands and keeps at most one, so repeated calls change
// nothing.
void WebView::Engine::updateHold()
{
    // A page blocked in its alert waits for the program, not the other way round.
    const bool alertUp = std::any_of(dialogs.begin(), dialogs.end(), [](const auto& d) { return d->open; });
    // While the engine starts, its start holds the clock; the view's own wait begins after.
    const bool wait =
        !awaitingEngine && !alertUp && ((loading && !failed) || evaluations > 0 || !imageCurrent());
    if (wait && !hold) {
        hold = holdClock("the web view");
    } else if (!wait && hold) {
        releaseClock(hold);
        hold = 0;
    }
}

void WebView::Engine::startTimeout()
{
    stopTimeout();
    const double seconds = settingNumber("HOST_NET_TIMEOUT", 60);
    // The limit is in real seconds with a floor: the default 60 gives 60000 ms, and 0.01 gives 50
    // ms. The timer holds a raw pointer to this object.
    timeout = g_timeout_add(static_cast<guint>(std::max(0.05, seconds) * 1000), onTimeout, this);
}

void WebView::Engine::begin(const std::string& url)
{
    loadURL = url;
    loading = true;
    provisional = true;
    failed = false;
    failReason.clear();
    // Runs even while the engine is starting, so a queued load can time out before there is a
    // page.
    startTimeout();
    updateHold();
}

void WebView::Engine::load(const std::string& url, std::function<void()> start)
{
    if (!awaitingEngine) {
        // The page is called first, so whatever it reports from inside the call still meets the
        // previous load's state, which begin() then replaces.
        start();
        begin(url);
        return;
    }
    begin(url);
    // With two loads queued, the first keeps serial 1 while loadSerial has reached 2, so only the
    // second is started.
    const uint64_t serial = ++loadSerial;
    deferred.push_back([this, serial, start = std::move(start)] {
        if (serial != loadSerial || !loading || failed) {
            return; // replaced, stopped or timed out while the engine started
        }
        if (page) {
            start();
        } else {
            fail(loadURL, "no-engine");
        }
    });
}

void WebView::Engine::stopTimeout()
{
    if (timeout) {
        g_source_remove(timeout);
        timeout = 0;
    }
}

// State and hold are settled before the callback, which may start another load or destroy the
// view; nothing may follow it.
void WebView::Engine::fail(const std::string& url, const std::string& reason)
{
    failed = true;
    loading = false;
    record("web.fail", {{"url", url}, {"reason", reason}});
    updateHold();
    if (owner->didFailProvisional) {
        auto callback = owner->didFailProvisional;
        callback(url);
    }
}

// The hold is recomputed after the callback, so a load or awaited script begun in didFinish is
// counted before the clock is let go.
void WebView::Engine::finish()
{
    const std::string url = page->url();
    record("web.finish", {{"url", url}});
    std::weak_ptr<bool> guard = alive;
    if (owner->didFinish) {
        auto callback = owner->didFinish;
        callback(url);
    }
    if (!guard.expired()) {
        updateHold();
    }
}

void WebView::Engine::sendPointer(web::Pointer kind, const Touch& touch)
{
    const double scale = device::mainScreen().scale;
    GLGuard gl;
    page->pointer(kind, touch.x * scale, touch.y * scale);
}

// ---- WebView --------------------------------------------------------------------------------

WebView::WebView() : View(Kind::Web), _engine(std::make_unique<Engine>())
{
    _engine->owner = this;
    liveViews().push_back(this);
    installPassHook();
    // With the wait over at once, later loads go through ready() and fail there instead of queuing
    // for ever.
    if (web::start() == web::State::Failed) {
        _engine->awaitingEngine = false;
        return;
    }
    std::weak_ptr<bool> alive = _engine->alive;
    // The block may run inside this constructor or long after the view has gone. The inner
    // dispatch gives the page a pass of its own in either case.
    web::whenSettled([this, alive] {
        dispatchMain([this, alive] {
            if (!alive.expired()) {
                makePage();
            }
        });
    });
}

void WebView::startEngine()
{
    web::start();
}

// Without a driver no page is made, but the queue is still taken, so that waiting loads and
// scripts get their failure. awaitingEngine stays set until then, which keeps requests made
// between the two passes behind the earlier ones.
void WebView::makePage()
{
    if (web::Driver* driver = web::driver()) {
        _engine->create(driver);
        // Asked for before there was a page to tell.
        if (_engine->transparent) {
            setTransparentBackground(true);
        }
        setAlpha(alpha);
    }
    std::weak_ptr<bool> alive = _engine->alive;
    dispatchMain([this, alive] {
        if (!alive.expired()) {
            takeDeferred();
        }
    });
}

void WebView::takeDeferred()
{
    // Cleared before the blocks run: a queued script calls evaluateJavaScript again, which would
    // otherwise put it back in the queue.
    _engine->awaitingEngine = false;
    std::weak_ptr<bool> alive = _engine->alive;
    std::vector<std::function<void()>> deferred;
    // The blocks move to a local list, which outlives the view if one of them lets it go.
    deferred.swap(_engine->deferred);
    for (auto& block : deferred) {
        if (alive.expired()) {
            return; // a callback let the view go
        }
        block();
    }
    if (!alive.expired()) {
        _engine->updateHold();
    }
}

WebView::~WebView()
{
    auto& views = liveViews();
    // Leaves the list before the engine closes its page, so a pass never meets a half-destroyed
    // view.
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    _engine.reset();
}

// True also while the engine is starting, since load() can queue. Otherwise the failure is
// dispatched, so the caller returns before didFailProvisional runs.
bool WebView::ready(const std::string& forURL)
{
    if (_engine->page || _engine->awaitingEngine) {
        return true;
    }
    // No engine: the load fails on the next pass, as a failed connection would.
    std::weak_ptr<bool> alive = _engine->alive;
    dispatchMain([this, alive, forURL] {
        if (!alive.expired()) {
            _engine->fail(forURL, "no-engine");
        }
    });
    return false;
}

void WebView::loadRequest(const std::string& url, bool ignoreCache)
{
    record("web.load", {{"url", url}, {"nocache", ignoreCache ? "1" : "0"}});
    // An address that does not parse is only logged; no failure callback follows.
    if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        log("host: the web view loads nothing for \"%s\", which is no URL", url.c_str());
        return;
    }
    if (!ready(url)) {
        return;
    }
    _engine->load(url, [this, url, ignoreCache] {
        // Part of the queued block, so the certificate state is reset when this load really goes
        // out.
        _engine->tlsRetried = false;
        _engine->tlsRetryURL.clear();
        GLGuard gl;
        _engine->page->loadURL(url, ignoreCache);
    });
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL)
{
    // The base address stands for the document's own in the records, the load state and the
    // failure callback.
    record("web.load", {{"url", baseURL}, {"html", std::to_string(html.size())}});
    if (!ready(baseURL)) {
        return;
    }
    _engine->load(baseURL, [this, html, baseURL] {
        GLGuard gl;
        _engine->page->loadHTML(html, baseURL);
    });
}

void WebView::loadData(const std::vector<uint8_t>& bytes, const std::string& mimeType, const std::string& encoding,
                       const std::string& baseURL)
{
    record("web.load", {{"url", baseURL}, {"data", std::to_string(bytes.size())}, {"mime", mimeType}});
    if (!ready(baseURL)) {
        return;
    }
    _engine->load(baseURL, [this, bytes, mimeType, encoding, baseURL] {
        GLGuard gl;
        _engine->page->loadBytes(bytes, mimeType, encoding, baseURL);
    });
}

void WebView::stopLoading()
{
    // With a page in use, its events end the load. Between the page's making and the queue's
    // replay the page knows of no load, so the state is cleared here and the queued block then
    // drops itself.
    if (_engine->page && !_engine->awaitingEngine) {
        GLGuard gl;
        _engine->page->stop();
    } else if (_engine->loading) {
        // A load still waiting for the page is dropped.
        _engine->loading = false;
        _engine->stopTimeout();
        _engine->updateHold();
    }
}

void WebView::reload()
{
    // Ignored until there is a page, as are goBack and goForward; only loads and scripts are
    // queued.
    if (_engine->page) {
        GLGuard gl;
        _engine->page->reload();
    }
}

void WebView::goBack()
{
    if (_engine->page) {
        GLGuard gl;
        _engine->page->goBack();
    }
}

void WebView::goForward()
{
    if (_engine->page) {
        GLGuard gl;
        _engine->page->goForward();
    }
}

bool WebView::canGoBack() const
{
    return _engine->page && _engine->page->canGoBack();
}

bool WebView::canGoForward() const
{
    return _engine->page && _engine->page->canGoForward();
}

bool WebView::isLoading() const
{
    return _engine->loading;
}

std::string WebView::url() const
{
    return _engine->page ? _engine->page->url() : "";
}

void WebView::evaluateJavaScript(const std::string& script, std::function<void(bool, const std::string&)> completion)
{
    if (!_engine->page || _engine->awaitingEngine) {
        if (_engine->awaitingEngine) {
            // Held like a running script; it runs (or fails) once the page has been made.
            const bool awaited = static_cast<bool>(completion);
            _engine->evaluations += awaited ? 1 : 0;
            _engine->updateHold();
            _engine->deferred.push_back([this, script, awaited, completion = std::move(completion)]() mutable {
                // Gives back the queued count, because the call below counts the script again: 1,
                // then 0, then 1.
                _engine->evaluations -= awaited ? 1 : 0;
                evaluateJavaScript(script, std::move(completion));
            });
        } else if (completion) {
            completion(false, web::failure());
        }
        return;
    }
    // The clock waits for results that someone reads; a script run for its effect (a navigation,
    // which has a hold of its own) may never answer.
    const bool awaited = static_cast<bool>(completion);
    if (awaited) {
        ++_engine->evaluations;
        _engine->updateHold();
    }
    std::weak_ptr<bool> alive = _engine->alive;
    Engine* engine = _engine.get();
    GLGuard gl;
    _engine->page->evaluate(script, [alive, engine, completion = std::move(completion)](
                                        bool ok, const std::string& text, bool errored) {
        GLContext::restoreCurrent();
        if (errored) {
            log("host: a script in the web view failed: %s", text.c_str());
        }
        // The completion is not called once the view has gone, and `engine` would dangle.
        if (alive.expired()) {
            return;
        }
        if (completion) {
            // Counted off before the completion runs, as that may destroy the view.
            --engine->evaluations;
            engine->updateHold();
            completion(ok, text);
        }
    });
}

void WebView::setFrame(const Rect& frame)
{
    const bool changed = frame != this->frame();
    View::setFrame(frame);
    if (!changed) {
        return;
    }
    record("web.frame", {{"x", fmt(frame.x)}, {"y", fmt(frame.y)}, {"w", fmt(frame.width)}, {"h", fmt(frame.height)}});
    if (_engine->page) {
        _engine->place();
        _engine->changed();
    }
}

void WebView::setHidden(bool hide)
{
    if (hide == hidden) {
        return;
    }
    hidden = hide;
    record("web.hidden", {{"value", hide ? "1" : "0"}});
    if (_engine->page) {
        _engine->place();
        // No snapshots are taken while hidden, so the picture has to be taken anew.
        if (!hide) {
            _engine->changed();
        }
        // Hiding ends the wait for a picture, which may release the clock.
        _engine->updateHold();
    }
}

namespace {

void sayNativeCannotBlend()
{
    static bool said = false;
    if (!said) {
        said = true;
        log("host: a native web view under X11 cannot show opacity below 1 or a transparent background");
    }
}

} // namespace

void WebView::setAlpha(double value)
{
    alpha = value;
    if (isNative() && value < 1) {
        sayNativeCannotBlend();
    }
}

void WebView::setTransparentBackground(bool transparent)
{
    // Kept even without a page; makePage applies it later.
    _engine->transparent = transparent;
    if (!_engine->page) {
        return;
    }
    if (isNative()) {
        sayNativeCannotBlend(); // the page keeps WebKit's opaque background
        return;
    }
    GLGuard gl;
    _engine->page->setTransparentBackground(transparent);
    _engine->changed();
}

void WebView::setBounces(bool bounces)
{
    _bounces = bounces;
    record("web.bounces", {{"value", bounces ? "1" : "0"}});
}

void WebView::terminateWebProcess()
{
    if (_engine->page) {
        GLGuard gl;
        _engine->page->terminateProcess();
    }
}

bool WebView::isNative() const
{
    // False until the page exists, and still true while a native page is moved aside for an alert.
    return _engine->page && _engine->native;
}

bool WebView::imageIsCurrent() const
{
    return _engine->imageCurrent();
}

void WebView::touchesBegan(const std::vector<Touch>& touches)
{
    if (_engine->page && !touches.empty()) {
        // Only the first touch drives the pointer. The motion puts it on the spot before the
        // button goes down there.
        _engine->sendPointer(web::Pointer::Motion, touches.front());
        _engine->sendPointer(web::Pointer::Press, touches.front());
    }
}

void WebView::touchesMoved(const std::vector<Touch>& touches)
{
    if (_engine->page && !touches.empty()) {
        _engine->sendPointer(web::Pointer::Motion, touches.front());
    }
}

void WebView::touchesEnded(const std::vector<Touch>& touches)
{
    if (_engine->page && !touches.empty()) {
        _engine->sendPointer(web::Pointer::Release, touches.front());
    }
}

void WebView::touchesCancelled(const std::vector<Touch>& touches)
{
    // Sent as a release, so the page's button does not stay down.
    touchesEnded(touches);
}

} // namespace host::ui

namespace host::test {

// Reads the window's pixels back from the X server, so native pages inside it are included. The
// frame comes back empty without an X11 window or when a read fails.
Frame captureGameWindow()
{
    Frame out;
    auto* sdl = static_cast<SDL_Window*>(ui::nativeWindow());
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) {
        return out;
    }
    // GTK draws over its own connection: let it finish before reading the screen.
    if (web::Driver* driver = web::driver()) {
        driver->syncDisplay();
    }
    Display* display = info.info.x11.display;
    // Waits for the game's own drawing requests; False leaves queued events in place.
    XSync(display, False);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, info.info.x11.window, &attributes)) {
        return out;
    }
    XImage* image = XGetImage(display, info.info.x11.window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) {
        return out;
    }
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        // An empty mask has no lowest bit, and the loop below would not end.
        if (!mask) {
            return uint8_t{0};
        }
        int shift = 0;
        while (!((mask >> shift) & 1)) {
            ++shift;
        }
        const unsigned long top = mask >> shift;
        // Scales the channel to 0 to 255 by its own width: with mask 0xF800 the shift is 11 and
        // `top` is 31, so pixel 0x8000 gives 16 * 255 / 31 = 131.
        return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / top);
    };
    out.width = attributes.width;
    out.height = attributes.height;
    out.rgba.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            uint8_t* p = &out.rgba[(static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)) * 4];
            p[0] = channel(pixel, image->red_mask);
            p[1] = channel(pixel, image->green_mask);
            p[2] = channel(pixel, image->blue_mask);
            p[3] = 255;
        }
    }
    // Frees the pixel data together with the image.
    XDestroyImage(image);
    return out;
}

} // namespace host::test
