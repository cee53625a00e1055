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
#include <gdk/gdkx.h>
#include <X11/Xutil.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace host::ui {

namespace {

// Puts the engine's GL context back after each call into WebKit.
struct GLGuard {
    ~GLGuard() { GLContext::restoreCurrent(); }
};

std::string fmt(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

std::vector<WebView*>& liveViews()
{
    static auto* views = new std::vector<WebView*>;
    return *views;
}

void everyPass();

void installPassHook()
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        RunLoop::main().addEndOfPass(everyPass);
    }
}

} // namespace

struct WebView::Engine {
    struct Dialog {
        WebKitScriptDialog* dialog = nullptr;
    };

    WebView* owner = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool native = false;
    bool movedAside = false; // native, but composited while a host alert is up
    std::vector<gulong> handlers;
    gulong damageHandler = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // The load in progress.
    std::string loadURL;
    bool loading = false;
    bool provisional = false;
    bool failed = false; // this load has reported its failure: its FINISHED is not reported
    std::string failReason;
    bool tlsRetried = false;
    std::string tlsRetryURL; // the load made again, already decided once
    guint timeout = 0;

    // While the web engine starts: the view is made once it has, and what was asked of it
    // meanwhile is done then, in order (or fails, when the engine does not start).
    bool awaitingEngine = false;
    std::vector<std::function<void()>> deferred;
    uint64_t loadSerial = 0; // a deferred load that another has replaced is dropped

    // The composited picture.
    bool composited() const { return !native || movedAside; }
    uint64_t pageSerial = 1;
    uint64_t shownSerial = 0;
    bool snapshotInFlight = false;
    bool snapshotAgain = false;
    GCancellable* cancellable = nullptr;

    int evaluations = 0;
    int hold = 0;
    bool transparent = false;
    Rect placed; // the native window's last frame
    std::vector<std::shared_ptr<Dialog>> dialogs;

    ~Engine();
    void create();
    void place();
    void changed() { ++pageSerial; requestSnapshot(); }
    void requestSnapshot();
    void snapshotArrived(cairo_surface_t* surface, uint64_t serial);
    bool imageCurrent() const;
    bool visibleOnScreen() const;
    void updateHold();
    void startTimeout();
    void stopTimeout();
    void fail(const std::string& url, const std::string& reason);
    // A load asked for: pending (and timed) until WebKit commits or fails it.
    void begin(const std::string& url);
    // Starts a load through `start`, the WebKit call, or keeps it for when the engine has started.
    void load(const std::string& url, std::function<void()> start);
    void finish();
    void sendButton(GdkEventType type, const Touch& touch);
};

namespace {

WebView::Engine* engineOf(gpointer data)
{
    return static_cast<WebView::Engine*>(data);
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    WebView::Engine* e = engineOf(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
        const guint status = webkit_uri_response_get_status_code(answer);
        const char* uri = webkit_uri_response_get_uri(answer);
        if (status >= 400 || !webkit_response_policy_decision_is_mime_type_supported(response)) {
            // Failed loading, and neither the server's error body nor a download.
            e->failReason = status >= 400 ? "http-" + std::to_string(status) : "unsupported";
            e->loadURL = uri ? uri : e->loadURL;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    auto* action = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* navigation = webkit_navigation_policy_decision_get_navigation_action(action);
    WebKitURIRequest* request = webkit_navigation_action_get_request(navigation);
    const std::string url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    if (!e->tlsRetryURL.empty() && url == e->tlsRetryURL) {
        e->tlsRetryURL.clear();
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    WebView::Navigation answer = WebView::Navigation::Allow;
    std::weak_ptr<bool> alive = e->alive;
    if (e->owner->decideNavigation) {
        auto decide = e->owner->decideNavigation;
        answer = decide(url);
    }
    static const char* const names[] = {"allow", "cancel", "js"};
    record("web.decide", {{"url", url}, {"result", names[static_cast<int>(answer)]}});
    if (answer == WebView::Navigation::Allow && !alive.expired()) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (!alive.expired() && e->loading && e->provisional && url == e->loadURL) {
        // The load asked for never starts: nothing is pending any more.
        e->loading = false;
        e->stopTimeout();
        e->updateHold();
    }
    return TRUE;
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    WebView::Engine* e = engineOf(data);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        e->loading = true;
        e->provisional = true;
        e->failed = false;
        e->failReason.clear();
        if (const char* uri = webkit_web_view_get_uri(view)) {
            e->loadURL = uri;
        }
        e->startTimeout();
        break;
    case WEBKIT_LOAD_REDIRECTED:
        if (const char* uri = webkit_web_view_get_uri(view)) {
            e->loadURL = uri;
        }
        break;
    case WEBKIT_LOAD_COMMITTED:
        e->provisional = false;
        e->stopTimeout();
        e->changed();
        break;
    case WEBKIT_LOAD_FINISHED:
        e->loading = false;
        e->stopTimeout();
        if (!e->failed) {
            e->changed();
            e->finish();
            return; // the view may be gone
        }
        break;
    }
    e->updateHold();
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data)
{
    WebView::Engine* e = engineOf(data);
    e->stopTimeout();
    if (e->failed || !e->provisional) {
        e->failed = true; // a failure after the commit is not reported
        e->updateHold();
        return TRUE;
    }
    std::string reason = e->failReason;
    if (reason.empty()) {
        reason = error ? error->message : "failed";
    }
    e->fail(uri && *uri ? uri : e->loadURL, reason);
    return TRUE; // no error page of WebKit's own
}

gboolean onTLSErrors(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags, gpointer data)
{
    WebView::Engine* e = engineOf(data);
    GTlsCertificate* ca = web::extraCA();
    GSocketConnectable* identity = uri ? g_network_address_parse_uri(uri, 443, nullptr) : nullptr;
    const bool trusted = ca && identity && g_tls_certificate_verify(certificate, identity, ca) == 0;
    if (trusted && !e->tlsRetried) {
        // A certificate of the development CA: allowed for its host, and the load goes again once.
        e->tlsRetried = true;
        webkit_web_context_allow_tls_certificate_for_host(web::context(), certificate,
                                                          g_network_address_get_hostname(G_NETWORK_ADDRESS(identity)));
        e->failed = true;
        const std::string again = uri;
        e->tlsRetryURL = again;
        std::weak_ptr<bool> alive = e->alive;
        g_object_unref(identity);
        dispatchMain([alive, view, again] {
            if (!alive.expired()) {
                GLGuard gl;
                webkit_web_view_load_uri(view, again.c_str());
            }
        });
        return TRUE;
    }
    if (identity) {
        g_object_unref(identity);
    }
    e->failReason = "tls";
    return FALSE; // load-failed follows
}

gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    WebView::Engine* e = engineOf(data);
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT || !e->owner->showScriptAlert) {
        // Confirm, prompt and leave-page dialogs get their default answers at once.
        webkit_script_dialog_close(dialog);
        return TRUE;
    }
    const std::string message = webkit_script_dialog_get_message(dialog);
    record("web.alert", {{"message", message}});
    auto slot = std::make_shared<WebView::Engine::Dialog>();
    slot->dialog = webkit_script_dialog_ref(dialog);
    e->dialogs.push_back(slot);
    std::weak_ptr<WebView::Engine::Dialog> weak = slot;
    auto done = [weak] {
        std::shared_ptr<WebView::Engine::Dialog> open = weak.lock();
        if (open && open->dialog) {
            GLGuard gl;
            webkit_script_dialog_close(open->dialog);
            webkit_script_dialog_unref(open->dialog);
            open->dialog = nullptr;
        }
    };
    e->updateHold();
    auto show = e->owner->showScriptAlert;
    show(message, done);
    return TRUE;
}

void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    WebView::Engine* e = engineOf(data);
    record("web.process-ended", {{"reason", std::to_string(static_cast<int>(reason))}});
    if (e->loading && !e->failed) {
        log("host: the web process ended during the load of %s", e->loadURL.c_str());
        e->loading = false;
        e->stopTimeout();
        e->fail(e->loadURL, "process-ended");
    }
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr; // no new windows
}

gboolean onDamage(GtkWidget*, GdkEventExpose*, gpointer data)
{
    engineOf(data)->changed();
    return FALSE;
}

gboolean onTimeout(gpointer data)
{
    WebView::Engine* e = engineOf(data);
    e->timeout = 0;
    if (e->loading && !e->failed) {
        const std::string url = e->loadURL;
        e->failReason = "timeout";
        if (e->view) {
            GLGuard gl;
            webkit_web_view_stop_loading(e->view);
        }
        if (!e->failed) {
            e->fail(url, "timeout");
        }
    }
    return G_SOURCE_REMOVE;
}

void onSnapshot(GObject* source, GAsyncResult* result, gpointer data)
{
    struct Request {
        std::weak_ptr<bool> alive;
        WebView::Engine* engine;
        uint64_t serial;
    };
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    GLContext::restoreCurrent();
    if (request->alive.expired()) {
        if (surface) {
            cairo_surface_destroy(surface);
        }
        if (error) {
            g_error_free(error);
        }
        return;
    }
    if (error) {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            log("host: no snapshot of the web view: %s", error->message);
        }
        g_error_free(error);
    }
    request->engine->snapshotArrived(surface, request->serial);
    if (surface) {
        cairo_surface_destroy(surface);
    }
}

void everyPass()
{
    const bool alertUp = visibleAlert() != nullptr;
    for (WebView* view : liveViews()) {
        WebView::Engine* e = view->engine();
        if (!e || !e->view) {
            continue;
        }
        if (e->native && alertUp != e->movedAside) {
            // The alert is drawn in GL, under any X child window: the page goes through the
            // composited path while it is up.
            e->movedAside = alertUp;
            e->placed = Rect{-1, -1, -1, -1};
            e->place();
            if (alertUp) {
                e->changed();
            } else {
                view->setContentImage(0, 0, {});
            }
        }
        e->updateHold();
    }
}

} // namespace

// ---- Engine ---------------------------------------------------------------------------------

void WebView::Engine::create()
{
    GLGuard gl;
    view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(web::context()));
    native = videoDriver() == "x11";
    if (native) {
        window = gtk_window_new(GTK_WINDOW_POPUP);
    } else {
        window = gtk_offscreen_window_new();
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_set_zoom_level(view, device::mainScreen().scale);
    handlers.push_back(g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this));
    handlers.push_back(g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this));
    handlers.push_back(g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this));
    handlers.push_back(g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(onTLSErrors), this));
    handlers.push_back(g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), this));
    handlers.push_back(g_signal_connect(view, "web-process-terminated", G_CALLBACK(onProcessTerminated), this));
    handlers.push_back(g_signal_connect(view, "create", G_CALLBACK(onCreate), this));
    damageHandler = g_signal_connect(window, "damage-event", G_CALLBACK(onDamage), this);
    gtk_widget_set_size_request(GTK_WIDGET(view), 1, 1);
    if (native) {
        gtk_widget_realize(window);
    }
    gtk_widget_show_all(window);
    placed = Rect{-1, -1, -1, -1};
    place();
}

WebView::Engine::~Engine()
{
    GLGuard gl;
    alive.reset();
    stopTimeout();
    if (cancellable) {
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
    }
    if (hold) {
        releaseClock(hold);
    }
    if (!view) {
        return;
    }
    for (gulong id : handlers) {
        g_signal_handler_disconnect(view, id);
    }
    g_signal_handler_disconnect(window, damageHandler);
    // A page blocked in an alert goes on (and ends) rather than waiting for ever.
    for (auto& slot : dialogs) {
        if (slot->dialog) {
            webkit_script_dialog_close(slot->dialog);
            webkit_script_dialog_unref(slot->dialog);
            slot->dialog = nullptr;
        }
    }
    webkit_web_view_stop_loading(view);
    gtk_widget_hide(window);
    // Destroyed from the loop, never inside one of its own signals.
    GtkWidget* gone = window;
    g_idle_add(
        [](gpointer w) -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(w));
            GLContext::restoreCurrent();
            return G_SOURCE_REMOVE;
        },
        gone);
}

bool WebView::Engine::visibleOnScreen() const
{
    return !owner->hidden && owner->window() && owner->frame().width > 0 && owner->frame().height > 0;
}

void WebView::Engine::place()
{
    const double scale = device::mainScreen().scale;
    const Rect at = owner->frameInWindow();
    const int w = std::max(1, static_cast<int>(std::lround(at.width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(at.height * scale)));
    const bool shown = visibleOnScreen();
    Rect wanted{at.x, at.y, shown ? at.width : 0, shown ? at.height : 0};
    if (wanted == placed) {
        return;
    }
    placed = wanted;
    GLGuard gl;
    gtk_widget_set_size_request(GTK_WIDGET(view), w, h);
    if (!native) {
        gtk_window_resize(GTK_WINDOW(window), w, h);
        return;
    }
    GdkWindow* own = gtk_widget_get_window(window);
    if (!shown) {
        gtk_widget_hide(window);
        return;
    }
    auto* sdl = static_cast<SDL_Window*>(nativeWindow());
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl && SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11 && own) {
        GdkDisplay* display = gdk_display_get_default();
        GdkWindow* parent = gdk_x11_window_foreign_new_for_display(display, info.info.x11.window);
        const int x = movedAside ? -(w + 100) : static_cast<int>(std::lround(at.x * scale));
        const int y = static_cast<int>(std::lround(at.y * scale));
        if (parent && gdk_window_get_parent(own) != parent) {
            gdk_window_reparent(own, parent, x, y);
        }
        if (parent) {
            g_object_unref(parent);
        }
        gtk_widget_show_all(window);
        gdk_window_move_resize(own, x, y, w, h);
        gdk_display_flush(display);
    }
}

void WebView::Engine::requestSnapshot()
{
    if (!view || !composited() || !visibleOnScreen()) {
        return;
    }
    if (snapshotInFlight) {
        snapshotAgain = true;
        return;
    }
    snapshotInFlight = true;
    snapshotAgain = false;
    if (!cancellable) {
        cancellable = g_cancellable_new();
    }
    struct Request {
        std::weak_ptr<bool> alive;
        WebView::Engine* engine;
        uint64_t serial;
    };
    auto* request = new Request{alive, this, pageSerial};
    GLGuard gl;
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 transparent ? WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND
                                             : WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 cancellable, onSnapshot, request);
    updateHold();
}

void WebView::Engine::snapshotArrived(cairo_surface_t* surface, uint64_t serial)
{
    snapshotInFlight = false;
    if (surface && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE && composited()) {
        cairo_surface_flush(surface);
        const int w = cairo_image_surface_get_width(surface);
        const int h = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        if (w > 0 && h > 0 && data) {
            // Cairo's ARGB32 is premultiplied, in native-endian words: B, G, R, A in memory here.
            std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
            for (int y = 0; y < h; ++y) {
                const unsigned char* row = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
                uint8_t* out = &rgba[static_cast<size_t>(y) * static_cast<size_t>(w) * 4];
                for (int x = 0; x < w; ++x) {
                    const uint32_t pixel = reinterpret_cast<const uint32_t*>(row)[x];
                    out[x * 4 + 0] = static_cast<uint8_t>(pixel >> 16);
                    out[x * 4 + 1] = static_cast<uint8_t>(pixel >> 8);
                    out[x * 4 + 2] = static_cast<uint8_t>(pixel);
                    out[x * 4 + 3] = static_cast<uint8_t>(pixel >> 24);
                }
            }
            owner->setContentImage(w, h, std::move(rgba));
            shownSerial = std::max(shownSerial, serial);
        }
    } else if (!surface) {
        shownSerial = std::max(shownSerial, serial); // nothing better will come for this page
    }
    if (snapshotAgain) {
        requestSnapshot();
    }
    updateHold();
}

bool WebView::Engine::imageCurrent() const
{
    return !view || !composited() || !visibleOnScreen() || (shownSerial >= pageSerial && !snapshotInFlight);
}

void WebView::Engine::updateHold()
{
    // A page blocked in its alert waits for the program, not the other way round.
    const bool alertUp = std::any_of(dialogs.begin(), dialogs.end(), [](const auto& d) { return d->dialog; });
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
    timeout = g_timeout_add(static_cast<guint>(std::max(0.05, seconds) * 1000), onTimeout, this);
}

void WebView::Engine::begin(const std::string& url)
{
    loadURL = url;
    loading = true;
    provisional = true;
    failed = false;
    failReason.clear();
    startTimeout();
    updateHold();
}

void WebView::Engine::load(const std::string& url, std::function<void()> start)
{
    if (view) {
        start();
        begin(url);
        return;
    }
    begin(url);
    const uint64_t serial = ++loadSerial;
    deferred.push_back([this, serial, start = std::move(start)] {
        if (serial != loadSerial || !loading || failed) {
            return; // replaced, stopped or timed out while the engine started
        }
        if (view) {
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

void WebView::Engine::finish()
{
    const std::string url = webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "";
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

void WebView::Engine::sendButton(GdkEventType type, const Touch& touch)
{
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view));
    if (!target) {
        return;
    }
    const double scale = device::mainScreen().scale;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
    GdkEvent* event = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
        event->motion.window = GDK_WINDOW(g_object_ref(target));
        event->motion.send_event = TRUE;
        event->motion.time = GDK_CURRENT_TIME;
        event->motion.x = touch.x * scale;
        event->motion.y = touch.y * scale;
        event->motion.state = GDK_BUTTON1_MASK;
    } else {
        event->button.window = GDK_WINDOW(g_object_ref(target));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = touch.x * scale;
        event->button.y = touch.y * scale;
        event->button.button = 1;
        event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    }
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    GLGuard gl;
    gtk_widget_event(GTK_WIDGET(view), event);
    gdk_event_free(event);
}

// ---- WebView --------------------------------------------------------------------------------

WebView::WebView() : View(Kind::Web), _engine(std::make_unique<Engine>())
{
    _engine->owner = this;
    liveViews().push_back(this);
    installPassHook();
    switch (web::start()) {
    case web::State::Ready:
        _engine->create();
        break;
    case web::State::Starting: {
        _engine->awaitingEngine = true;
        std::weak_ptr<bool> alive = _engine->alive;
        web::whenSettled([this, alive] {
            if (!alive.expired()) {
                engineSettled();
            }
        });
        break;
    }
    case web::State::Failed:
        break;
    }
}

void WebView::engineSettled()
{
    _engine->awaitingEngine = false;
    if (web::context()) {
        _engine->create();
        if (_engine->transparent) {
            setTransparentBackground(true);
        }
        setAlpha(alpha);
    }
    std::weak_ptr<bool> alive = _engine->alive;
    std::vector<std::function<void()>> deferred;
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
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    _engine.reset();
}

bool WebView::ready(const std::string& forURL)
{
    if (_engine->view || _engine->awaitingEngine) {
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
    if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        log("host: the web view loads nothing for \"%s\", which is no URL", url.c_str());
        return;
    }
    if (!ready(url)) {
        return;
    }
    _engine->load(url, [this, url, ignoreCache] {
        GLGuard gl;
        WebKitURIRequest* request = webkit_uri_request_new(url.c_str());
        if (ignoreCache) {
            SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
            if (headers) {
                soup_message_headers_replace(headers, "Cache-Control", "no-cache");
                soup_message_headers_replace(headers, "Pragma", "no-cache");
            }
        }
        _engine->tlsRetried = false;
        _engine->tlsRetryURL.clear();
        webkit_web_view_load_request(_engine->view, request);
        g_object_unref(request);
    });
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL)
{
    record("web.load", {{"url", baseURL}, {"html", std::to_string(html.size())}});
    if (!ready(baseURL)) {
        return;
    }
    _engine->load(baseURL, [this, html, baseURL] {
        GLGuard gl;
        webkit_web_view_load_html(_engine->view, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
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
        GBytes* data = g_bytes_new(bytes.data(), bytes.size());
        webkit_web_view_load_bytes(_engine->view, data, mimeType.empty() ? nullptr : mimeType.c_str(),
                                   encoding.empty() ? nullptr : encoding.c_str(),
                                   baseURL.empty() ? nullptr : baseURL.c_str());
        g_bytes_unref(data);
    });
}

void WebView::stopLoading()
{
    if (_engine->view) {
        GLGuard gl;
        webkit_web_view_stop_loading(_engine->view);
    } else if (_engine->loading) {
        // A load still waiting for the engine is dropped.
        _engine->loading = false;
        _engine->stopTimeout();
        _engine->updateHold();
    }
}

void WebView::reload()
{
    if (_engine->view) {
        GLGuard gl;
        webkit_web_view_reload(_engine->view);
    }
}

void WebView::goBack()
{
    if (_engine->view) {
        GLGuard gl;
        webkit_web_view_go_back(_engine->view);
    }
}

void WebView::goForward()
{
    if (_engine->view) {
        GLGuard gl;
        webkit_web_view_go_forward(_engine->view);
    }
}

bool WebView::canGoBack() const
{
    return _engine->view && webkit_web_view_can_go_back(_engine->view);
}

bool WebView::canGoForward() const
{
    return _engine->view && webkit_web_view_can_go_forward(_engine->view);
}

bool WebView::isLoading() const
{
    return _engine->loading;
}

std::string WebView::url() const
{
    const char* uri = _engine->view ? webkit_web_view_get_uri(_engine->view) : nullptr;
    return uri ? uri : "";
}

void WebView::evaluateJavaScript(const std::string& script, std::function<void(bool, const std::string&)> completion)
{
    if (!_engine->view) {
        if (_engine->awaitingEngine) {
            // Held like a running script; it runs (or fails) once the engine has started.
            const bool awaited = static_cast<bool>(completion);
            _engine->evaluations += awaited ? 1 : 0;
            _engine->updateHold();
            _engine->deferred.push_back([this, script, awaited, completion = std::move(completion)]() mutable {
                _engine->evaluations -= awaited ? 1 : 0;
                evaluateJavaScript(script, std::move(completion));
            });
        } else if (completion) {
            completion(false, web::failure());
        }
        return;
    }
    struct Call {
        std::weak_ptr<bool> alive;
        Engine* engine;
        std::function<void(bool, const std::string&)> completion;
    };
    // The clock waits for results that someone reads; a script run for its effect (a navigation,
    // which has a hold of its own) may never answer.
    const bool awaited = static_cast<bool>(completion);
    auto* call = new Call{_engine->alive, _engine.get(), std::move(completion)};
    if (awaited) {
        ++_engine->evaluations;
        _engine->updateHold();
    }
    GLGuard gl;
    webkit_web_view_evaluate_javascript(
        _engine->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> done(static_cast<Call*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            GLContext::restoreCurrent();
            bool ok = value != nullptr;
            std::string text;
            if (error) {
                log("host: a script in the web view failed: %s", error->message);
                text = error->message;
                g_error_free(error);
            } else if (value) {
                char* string = jsc_value_to_string(value);
                text = string ? string : "";
                g_free(string);
            }
            if (value) {
                g_object_unref(value);
            }
            if (done->alive.expired()) {
                return;
            }
            if (done->completion) {
                --done->engine->evaluations;
                done->engine->updateHold();
                done->completion(ok, text);
            }
        },
        call);
}

void WebView::setFrame(const Rect& frame)
{
    const bool changed = frame != this->frame();
    View::setFrame(frame);
    if (!changed) {
        return;
    }
    record("web.frame", {{"x", fmt(frame.x)}, {"y", fmt(frame.y)}, {"w", fmt(frame.width)}, {"h", fmt(frame.height)}});
    if (_engine->view) {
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
    if (_engine->view) {
        _engine->place();
        if (!hide) {
            _engine->changed();
        }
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
    _engine->transparent = transparent;
    if (!_engine->view) {
        return;
    }
    if (isNative()) {
        sayNativeCannotBlend(); // the page keeps WebKit's opaque background
        return;
    }
    GLGuard gl;
    const GdkRGBA clear{0, 0, 0, 0};
    const GdkRGBA white{1, 1, 1, 1};
    webkit_web_view_set_background_color(_engine->view, transparent ? &clear : &white);
    _engine->changed();
}

void WebView::setBounces(bool bounces)
{
    _bounces = bounces;
    record("web.bounces", {{"value", bounces ? "1" : "0"}});
}

void WebView::terminateWebProcess()
{
    if (_engine->view) {
        GLGuard gl;
        webkit_web_view_terminate_web_process(_engine->view);
    }
}

bool WebView::isNative() const
{
    return _engine->view && _engine->native;
}

bool WebView::imageIsCurrent() const
{
    return _engine->imageCurrent();
}

void WebView::touchesBegan(const std::vector<Touch>& touches)
{
    if (_engine->view && !touches.empty()) {
        _engine->sendButton(GDK_MOTION_NOTIFY, touches.front());
        _engine->sendButton(GDK_BUTTON_PRESS, touches.front());
    }
}

void WebView::touchesMoved(const std::vector<Touch>& touches)
{
    if (_engine->view && !touches.empty()) {
        _engine->sendButton(GDK_MOTION_NOTIFY, touches.front());
    }
}

void WebView::touchesEnded(const std::vector<Touch>& touches)
{
    if (_engine->view && !touches.empty()) {
        _engine->sendButton(GDK_BUTTON_RELEASE, touches.front());
    }
}

void WebView::touchesCancelled(const std::vector<Touch>& touches)
{
    touchesEnded(touches);
}

} // namespace host::ui

namespace host::test {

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
    if (GdkDisplay* gtkDisplay = gdk_display_get_default()) {
        gdk_display_sync(gtkDisplay);
    }
    Display* display = info.info.x11.display;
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
        if (!mask) {
            return uint8_t{0};
        }
        int shift = 0;
        while (!((mask >> shift) & 1)) {
            ++shift;
        }
        const unsigned long top = mask >> shift;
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
    XDestroyImage(image);
    return out;
}

} // namespace host::test
