#include "host/media/webkit/WebKitDriver.h"

#include <gtk/gtk.h>

namespace host::web::webkit {

namespace {

Host s_host;
WebKitWebContext* s_context = nullptr;

// GTK's windows carry the game's name and process id and say they take WM_DELETE_WINDOW: its
// hidden leader window and each web view's own window, inside the game window. A close meant for
// the game can reach one of them instead of the game window; it ends the game as that one does,
// where GTK would drop it or take the page away. Every other event goes to GTK as before.
void handleGdkEvent(GdkEvent* event, gpointer)
{
    if (event->type == GDK_DELETE) {
        s_host.quit();
        return;
    }
    gtk_main_do_event(event);
}

void createContext(const Settings& settings)
{
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", settings.dataDirectory.c_str(), "base-cache-directory",
                                        settings.cacheDirectory.c_str(), nullptr);
    if (!settings.proxy.empty()) {
        static const char* const exempt[] = {"127.0.0.1", "localhost", "::1", nullptr};
        WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(settings.proxy.c_str(), exempt);
        webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
        webkit_network_proxy_settings_free(proxy);
    }
    s_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(s_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

class WebKitDriver : public Driver {
public:
    bool startToolkit() override
    {
        gdk_set_allowed_backends("x11");
        // GTK would switch the process to the user's locale, and every number the engine prints
        // or parses could get a decimal comma.
        gtk_disable_setlocale();
        if (!gtk_init_check(nullptr, nullptr)) {
            return false;
        }
        gdk_event_handler_set(handleGdkEvent, nullptr, nullptr);
        return true;
    }

    void loadTheme() override { gtk_settings_get_default(); }

    void makeContext(const Settings& settings) override { createContext(settings); }

    Page* createPage(PageEvents* events, bool native, double zoom) override
    {
        return webkit::createPage(events, native, zoom);
    }

    void syncDisplay() override
    {
        if (GdkDisplay* display = gdk_display_get_default()) {
            gdk_display_sync(display);
        }
    }
};

} // namespace

const Host& host()
{
    return s_host;
}

WebKitWebContext* context()
{
    return s_context;
}

GTlsCertificate* extraCA()
{
    static std::string loadedFrom;
    static GTlsCertificate* ca = nullptr;
    const std::string file = s_host.setting("HOST_TLS_CA_FILE");
    if (file != loadedFrom) {
        loadedFrom = file;
        if (ca) {
            g_object_unref(ca);
            ca = nullptr;
        }
        GError* error = nullptr;
        ca = file.empty() ? nullptr : g_tls_certificate_new_from_file(file.c_str(), &error);
        if (error) {
            s_host.log("host: cannot read the CA " + file + ": " + error->message);
            g_error_free(error);
        }
    }
    return ca;
}

} // namespace host::web::webkit

extern "C" __attribute__((visibility("default"))) host::web::Driver* kite_web_engine_driver(const host::web::Host& host)
{
    static auto* driver = new host::web::webkit::WebKitDriver; // lives as long as GTK
    host::web::webkit::s_host = host;
    return driver;
}
