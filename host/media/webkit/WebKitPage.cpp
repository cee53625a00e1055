/*
 * Wraps one WebKitGTK view as a Page: calls go down to the view, and the view's signals come back
 * as PageEvents calls. The page passes itself as user data to those signals, so its destructor
 * disconnects them before anything else can fire. The view sits in a GTK window, either a popup
 * that place() puts under another X11 window or an offscreen one. Script results and snapshots
 * arrive later, through callbacks kept on the heap until WebKit finishes. Open alerts are shared
 * between the page and the closer from keepOpen(), so whichever acts first closes them.
 */
#include "host/media/webkit/WebKitDriver.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <memory>

namespace host::web::webkit {

namespace {

// Holds the events object by plain pointer and does not delete it, so that object must outlive the
// page. The view belongs to _window as its child widget, which is why the destructor destroys the
// window alone.
class WebKitPage : public Page {
public:
    WebKitPage(PageEvents* events, bool native, double zoom);
    ~WebKitPage() override;

    void loadURL(const std::string& url, bool ignoreCache) override;
    void loadHTML(const std::string& html, const std::string& baseURL) override;
    void loadBytes(const std::vector<uint8_t>& bytes, const std::string& mimeType, const std::string& encoding,
                   const std::string& baseURL) override;
    void stop() override { webkit_web_view_stop_loading(_view); }
    void reload() override { webkit_web_view_reload(_view); }
    void goBack() override { webkit_web_view_go_back(_view); }
    void goForward() override { webkit_web_view_go_forward(_view); }
    bool canGoBack() const override { return webkit_web_view_can_go_back(_view); }
    bool canGoForward() const override { return webkit_web_view_can_go_forward(_view); }
    std::string url() const override;
    void evaluate(const std::string& script,
                  std::function<void(bool ok, const std::string& text, bool errored)> done) override;
    void snapshot(bool transparentBackground,
                  std::function<void(bool, int, int, std::vector<uint8_t>, const std::string&)> done) override;
    void place(int width, int height, bool shown, unsigned long parent, int x, int y) override;
    void setTransparentBackground(bool transparent) override;
    void terminateProcess() override { webkit_web_view_terminate_web_process(_view); }
    void pointer(Pointer kind, double x, double y) override;

    PageEvents* events() const { return _events; }
    // Keeps an alert open until its close, which the page's end also makes.
    std::function<void()> keepOpen(WebKitScriptDialog* dialog);

private:
    PageEvents* _events;
    // Fixed at construction: true for the X11 popup, false for the offscreen window. place()
    // branches on it.
    bool _native;
    GtkWidget* _window = nullptr;
    WebKitWebView* _view = nullptr;
    // Ids of the handlers on _view. The one on _window is kept apart, because an id can be
    // disconnected only from the object it was connected to.
    std::vector<gulong> _handlers;
    gulong _damageHandler = 0;
    // Made by the first snapshot and shared by later ones, so a single cancel in the destructor
    // reaches all that are still pending.
    GCancellable* _cancellable = nullptr;
    // One holder for each alert. Its inner pointer becomes null when the alert is closed, so a
    // second close finds nothing to do.
    std::vector<std::shared_ptr<WebKitScriptDialog*>> _dialogs;
};

WebKitPage* pageOf(gpointer data)
{
    return static_cast<WebKitPage*>(data);
}

// Turns null into an empty string, because constructing a std::string from a null pointer is
// undefined and a view without an address returns null.
std::string text(const char* value)
{
    return value ? value : "";
}

// Asks the events object whether a navigation or a main-frame response may go on. Responses for
// subresources and inner frames are used without asking. Navigation and new-window decisions share
// the other branch, since both arrive as navigation policy decisions.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    PageEvents* events = pageOf(data)->events();
    bool use = true;
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Without this test the page's status would be reported once for every image, script and
        // frame it loads.
        if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
            WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
            use = events->responded(static_cast<int>(webkit_uri_response_get_status_code(answer)),
                                    text(webkit_uri_response_get_uri(answer)),
                                    webkit_response_policy_decision_is_mime_type_supported(response));
        }
    } else {
        auto* action = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* navigation = webkit_navigation_policy_decision_get_navigation_action(action);
        use = events->navigating(text(webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation))));
    }
    // The decision is settled before returning, and TRUE keeps WebKit's default handler from
    // deciding a second time.
    if (use) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    // Indexed by WebKitLoadEvent, whose values run from 0 for started to 3 for finished, so the
    // order here must match that enum.
    static const LoadEvent events[] = {LoadEvent::Started, LoadEvent::Redirected, LoadEvent::Committed,
                                       LoadEvent::Finished};
    pageOf(data)->events()->loadChanged(events[event], text(webkit_web_view_get_uri(view)));
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data)
{
    pageOf(data)->events()->loadFailed(text(uri), error ? error->message : "failed");
    return TRUE; // no error page of WebKit's own
}

// Checks a certificate that WebKit rejected against the extra CA, then lets the events object
// decide with that result in hand. A yes makes WebKit accept this one certificate for this one
// host in the shared context, so other pages of the context are affected too.
gboolean onTLSErrors(WebKitWebView*, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags, gpointer data)
{
    GTlsCertificate* ca = extraCA();
    // The identity carries the host name that the certificate must match; 443 applies when the
    // address names no port. A null uri or one that does not parse leaves it null, and then the
    // check counts as failed.
    GSocketConnectable* identity = uri ? g_network_address_parse_uri(uri, 443, nullptr) : nullptr;
    // Zero means that no verification flag was raised, so chain, dates and host name all passed
    // against the extra CA.
    const bool trusted = ca && identity && g_tls_certificate_verify(certificate, identity, ca) == 0;
    // Copied before the unref below, because the returned name belongs to the identity object.
    const std::string hostName = identity ? text(g_network_address_get_hostname(G_NETWORK_ADDRESS(identity))) : "";
    if (identity) {
        g_object_unref(identity);
    }
    if (pageOf(data)->events()->certificateRefused(text(uri), trusted)) {
        webkit_web_context_allow_tls_certificate_for_host(context(), certificate, hostName.c_str());
        return TRUE;
    }
    return FALSE; // load-failed follows
}

// Returning TRUE stops WebKit from showing a dialog of its own. An alert may outlast this handler:
// keepOpen() takes a reference, and the script stays blocked until the closer runs.
gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT) {
        // Confirm, prompt and leave-page dialogs get their default answers at once.
        webkit_script_dialog_close(dialog);
        return TRUE;
    }
    WebKitPage* page = pageOf(data);
    std::function<void()> close = page->keepOpen(dialog);
    // A false answer means that nobody will show the alert, so it is closed here. Should the
    // closer have been called already, this call does nothing.
    if (!page->events()->alert(text(webkit_script_dialog_get_message(dialog)), close)) {
        close();
    }
    return TRUE;
}

void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    pageOf(data)->events()->processEnded(static_cast<int>(reason));
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr; // no new windows
}

// The offscreen window emits this after its content is redrawn. FALSE lets other handlers see the
// event too.
gboolean onDamage(GtkWidget*, GdkEventExpose*, gpointer data)
{
    pageOf(data)->events()->damaged();
    return FALSE;
}

// Cairo's ARGB32 is premultiplied, in native-endian words: B, G, R, A in memory here.
std::vector<uint8_t> rgbaOf(cairo_surface_t* surface, int* width, int* height)
{
    std::vector<uint8_t> rgba;
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
        // An empty result leaves *width and *height untouched, so the caller has to initialise
        // them.
        return rgba;
    }
    // Drawing still pending must reach memory before the pixels are read directly.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (w <= 0 || h <= 0 || !data) {
        return rgba;
    }
    rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y) {
        // Rows are stepped by stride, which may be larger than w * 4 because of padding; the
        // output rows are packed tightly.
        const unsigned char* row = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
        uint8_t* out = &rgba[static_cast<size_t>(y) * static_cast<size_t>(w) * 4];
        for (int x = 0; x < w; ++x) {
            // Reading a whole word makes the shifts independent of byte order. For example
            // 0x80402010 gives R 0x40, G 0x20, B 0x10, A 0x80. The colours are copied as they are,
            // so the result is still premultiplied by alpha.
            const uint32_t pixel = reinterpret_cast<const uint32_t*>(row)[x];
            out[x * 4 + 0] = static_cast<uint8_t>(pixel >> 16);
            out[x * 4 + 1] = static_cast<uint8_t>(pixel >> 8);
            out[x * 4 + 2] = static_cast<uint8_t>(pixel);
            out[x * 4 + 3] = static_cast<uint8_t>(pixel >> 24);
        }
    }
    *width = w;
    *height = h;
    return rgba;
}

// Builds the window and view, connects the signals and shows the result at once. The handlers are
// connected before any load can begin, so no early event is missed.
WebKitPage::WebKitPage(PageEvents* events, bool native, double zoom) : _events(events), _native(native)
{
    _view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context()));
    // A popup bypasses the window manager, which suits a window that is later moved under a
    // foreign parent. The offscreen window draws into memory and has no place on the screen.
    _window = native ? gtk_window_new(GTK_WINDOW_POPUP) : gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(_window), GTK_WIDGET(_view));
    webkit_web_view_set_zoom_level(_view, zoom);
    _handlers.push_back(g_signal_connect(_view, "decide-policy", G_CALLBACK(onDecidePolicy), this));
    _handlers.push_back(g_signal_connect(_view, "load-changed", G_CALLBACK(onLoadChanged), this));
    _handlers.push_back(g_signal_connect(_view, "load-failed", G_CALLBACK(onLoadFailed), this));
    _handlers.push_back(g_signal_connect(_view, "load-failed-with-tls-errors", G_CALLBACK(onTLSErrors), this));
    _handlers.push_back(g_signal_connect(_view, "script-dialog", G_CALLBACK(onScriptDialog), this));
    _handlers.push_back(g_signal_connect(_view, "web-process-terminated", G_CALLBACK(onProcessTerminated), this));
    _handlers.push_back(g_signal_connect(_view, "create", G_CALLBACK(onCreate), this));
    _damageHandler = g_signal_connect(_window, "damage-event", G_CALLBACK(onDamage), this);
    // A minimal size until place() gives the real one.
    gtk_widget_set_size_request(GTK_WIDGET(_view), 1, 1);
    if (native) {
        // Realizing creates the GdkWindow that place() needs for reparenting.
        gtk_widget_realize(_window);
    }
    gtk_widget_show_all(_window);
}

// The order matters: cancel snapshots, cut the signals, release alerts, and only then stop the
// load. Stopping first could send a load-failed signal into a page that is half destroyed.
WebKitPage::~WebKitPage()
{
    if (_cancellable) {
        // The pending snapshot callbacks still run afterwards and report a failure with an empty
        // reason. They hold no pointer to the page, so they may come after its end.
        g_cancellable_cancel(_cancellable);
        g_object_unref(_cancellable);
    }
    for (gulong id : _handlers) {
        g_signal_handler_disconnect(_view, id);
    }
    g_signal_handler_disconnect(_window, _damageHandler);
    // A page blocked in an alert goes on (and ends) rather than waiting for ever.
    for (auto& open : _dialogs) {
        // Entries already closed by their closer are null and are skipped. Closing and
        // unreferencing one twice would release a reference that the page no longer holds.
        if (*open) {
            webkit_script_dialog_close(*open);
            webkit_script_dialog_unref(*open);
            *open = nullptr;
        }
    }
    webkit_web_view_stop_loading(_view);
    gtk_widget_hide(_window);
    // Destroyed from the loop, never inside one of its own signals.
    g_idle_add(
        [](gpointer window) -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(window));
            host().restoreGL();
            return G_SOURCE_REMOVE;
        },
        _window);
}

// Takes a reference on the dialog and returns a closer that can be called at any time and more
// than once. The closer holds the entry weakly: after the page's end the lock fails, and after a
// first close the inner pointer is null, so either way nothing happens.
std::function<void()> WebKitPage::keepOpen(WebKitScriptDialog* dialog)
{
    auto open = std::make_shared<WebKitScriptDialog*>(webkit_script_dialog_ref(dialog));
    _dialogs.push_back(open);
    std::weak_ptr<WebKitScriptDialog*> weak = open;
    return [weak] {
        std::shared_ptr<WebKitScriptDialog*> held = weak.lock();
        if (held && *held) {
            webkit_script_dialog_close(*held);
            webkit_script_dialog_unref(*held);
            *held = nullptr;
        }
    };
}

void WebKitPage::loadURL(const std::string& url, bool ignoreCache)
{
    WebKitURIRequest* request = webkit_uri_request_new(url.c_str());
    if (ignoreCache) {
        if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
            soup_message_headers_replace(headers, "Cache-Control", "no-cache");
            soup_message_headers_replace(headers, "Pragma", "no-cache");
        }
    }
    webkit_web_view_load_request(_view, request);
    // The view keeps its own reference during the load, so this one can be dropped.
    g_object_unref(request);
}

void WebKitPage::loadHTML(const std::string& html, const std::string& baseURL)
{
    // An empty base address is passed as null, which WebKit treats as about:blank instead of
    // trying to parse an empty string.
    webkit_web_view_load_html(_view, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
}

void WebKitPage::loadBytes(const std::vector<uint8_t>& bytes, const std::string& mimeType,
                           const std::string& encoding, const std::string& baseURL)
{
    // Copies the bytes, so the caller's vector may change or go away while the view is still
    // loading.
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    webkit_web_view_load_bytes(_view, data, mimeType.empty() ? nullptr : mimeType.c_str(),
                               encoding.empty() ? nullptr : encoding.c_str(),
                               baseURL.empty() ? nullptr : baseURL.c_str());
    g_bytes_unref(data);
}

std::string WebKitPage::url() const
{
    return text(webkit_web_view_get_uri(_view));
}

// Runs the script in the page's default world and later calls done with ok, the result as text or
// the error message, and whether an error occurred. No cancellable is given, so the destructor
// does not cancel a pending call.
void WebKitPage::evaluate(const std::string& script, std::function<void(bool, const std::string&, bool)> done)
{
    // A C callback cannot capture, so the function moves to the heap and travels as user data. The
    // unique_ptr in the callback takes it back and frees it after the call.
    auto* call = new std::function<void(bool, const std::string&, bool)>(std::move(done));
    // The explicit length lets the script contain a NUL character without being cut there.
    webkit_web_view_evaluate_javascript(
        _view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(bool, const std::string&, bool)>> finished(
                static_cast<std::function<void(bool, const std::string&, bool)>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            std::string answer;
            const bool errored = error != nullptr;
            if (error) {
                answer = error->message;
                g_error_free(error);
            } else if (value) {
                // The value is converted as JavaScript's String() would do it, so the number 3
                // arrives as "3" and undefined as "undefined". The returned string is owned here
                // and has to be freed.
                char* string = jsc_value_to_string(value);
                answer = text(string);
                g_free(string);
            }
            const bool ok = value != nullptr;
            if (value) {
                g_object_unref(value);
            }
            (*finished)(ok, answer, errored);
        },
        call);
}

// Captures the visible region, not the whole document, and hands over RGBA pixels through done.
// Each call gets one answer, a cancelled one included.
void WebKitPage::snapshot(bool transparentBackground,
                          std::function<void(bool, int, int, std::vector<uint8_t>, const std::string&)> done)
{
    if (!_cancellable) {
        _cancellable = g_cancellable_new();
    }
    using Done = std::function<void(bool, int, int, std::vector<uint8_t>, const std::string&)>;
    webkit_web_view_get_snapshot(
        _view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
        transparentBackground ? WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND : WEBKIT_SNAPSHOT_OPTIONS_NONE,
        _cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> finished(static_cast<Done*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            std::string why;
            if (error) {
                // A cancellation leaves the reason empty, so the receiver can tell the page's end
                // from a real failure.
                if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                    why = error->message;
                }
                g_error_free(error);
            }
            int width = 0;
            int height = 0;
            std::vector<uint8_t> rgba = surface ? rgbaOf(surface, &width, &height) : std::vector<uint8_t>();
            if (surface) {
                cairo_surface_destroy(surface);
            }
            (*finished)(surface != nullptr, width, height, std::move(rgba), why);
        },
        new Done(std::move(done)));
}

// Sets the size and, for a native page, its parent, position and visibility. An offscreen page
// uses width and height alone and ignores the rest.
void WebKitPage::place(int width, int height, bool shown, unsigned long parent, int x, int y)
{
    gtk_widget_set_size_request(GTK_WIDGET(_view), width, height);
    if (!_native) {
        gtk_window_resize(GTK_WINDOW(_window), width, height);
        return;
    }
    GdkWindow* own = gtk_widget_get_window(_window);
    if (!shown) {
        gtk_widget_hide(_window);
        return;
    }
    // Without a parent there is nowhere to put the window, so it keeps its current state.
    if (!parent || !own) {
        return;
    }
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* game = gdk_x11_window_foreign_new_for_display(display, parent);
    // Reparenting is skipped when the parent is unchanged, which spares a needless unmap and remap
    // on repeated calls.
    if (game && gdk_window_get_parent(own) != game) {
        gdk_window_reparent(own, game, x, y);
    }
    if (game) {
        g_object_unref(game);
    }
    gtk_widget_show_all(_window);
    // Placed after showing, so that the requested rectangle has the last word over the size GTK
    // gives the window.
    gdk_window_move_resize(own, x, y, width, height);
    // Sends the buffered X requests now instead of waiting for the next pass of the GTK loop.
    gdk_display_flush(display);
}

void WebKitPage::setTransparentBackground(bool transparent)
{
    // Alpha 0 lets whatever lies behind the page show through; the other choice is opaque white.
    const GdkRGBA clear{0, 0, 0, 0};
    const GdkRGBA white{1, 1, 1, 1};
    webkit_web_view_set_background_color(_view, transparent ? &clear : &white);
}

// Builds a synthetic GDK event and gives it straight to the view, so the real mouse pointer does
// not move. Coordinates are relative to the view's own window. A view that is not realized has no
// window, and the event is dropped.
void WebKitPage::pointer(Pointer kind, double x, double y)
{
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(_view));
    if (!target) {
        return;
    }
    // Indexed by the numeric value of Pointer, so the two orders must stay the same: move, press,
    // release.
    static const GdkEventType types[] = {GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE};
    const GdkEventType type = types[static_cast<int>(kind)];
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
    GdkEvent* event = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
        // gdk_event_free() drops a reference on the window, so the event must be given one of its
        // own.
        event->motion.window = GDK_WINDOW(g_object_ref(target));
        event->motion.send_event = TRUE;
        event->motion.time = GDK_CURRENT_TIME;
        event->motion.x = x;
        event->motion.y = y;
        // Motion is sent as if button 1 were held, which makes a move count as a drag.
        event->motion.state = GDK_BUTTON1_MASK;
    } else {
        event->button.window = GDK_WINDOW(g_object_ref(target));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.button = 1;
        // The state describes the moment before the event: at a press the button was still up, at
        // a release it was down.
        event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    }
    // GTK expects pointer events to name a device, and an event built by hand has none.
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    gtk_widget_event(GTK_WIDGET(_view), event);
    gdk_event_free(event);
}

} // namespace

// The caller owns the returned page and ends it with delete.
Page* createPage(PageEvents* events, bool native, double zoom)
{
    return new WebKitPage(events, native, zoom);
}

} // namespace host::web::webkit
