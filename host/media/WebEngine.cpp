#include "host/media/WebEngine.h"

#include "host/app/App.h"
#include "host/app/AppSettings.h"
#include "host/app/Log.h"
#include "host/app/RunLoop.h"
#include "host/display/TextRenderer.h"
#include "host/display/WindowSystem.h"
#include "host/display/Xvfb.h"
#include "host/media/GLibLoop.h"
#include "host/storage/Directories.h"

#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace host::web {

namespace {

bool s_tried = false;
State s_state = State::Starting;
std::vector<std::function<void()>> s_waiting;
std::string s_failure;
WebKitWebContext* s_context = nullptr;
Xvfb* s_xvfb = nullptr;
int s_startHold = 0; // the virtual clock's, while the private X server starts

void defaultEnvironment(const char* key, const char* value)
{
    if (!std::getenv(key)) {
        setEnvironment(key, value);
    }
}

// A loopback port nothing listens on: bound, read back and closed again.
int closedLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 9;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

// GTK's windows carry the game's name and process id and say they take WM_DELETE_WINDOW: its
// hidden leader window and each web view's own window, inside the game window. A close meant for
// the game can reach one of them instead of the game window; it ends the game as that one does,
// where GTK would drop it or take the page away. Every other event goes to GTK as before.
void handleGdkEvent(GdkEvent* event, gpointer)
{
    if (event->type == GDK_DELETE) {
        dispatchMain([] { app::quit(); });
        return;
    }
    gtk_main_do_event(event);
}

bool loopbackOnly()
{
    return setting("HOST_NET") == "loopback";
}

void setEnvironmentForWebProcess()
{
    // The web process draws with Mesa's software rasteriser, as the rest of the system does;
    // there is no render node for the DMA-BUF renderer in a container.
    defaultEnvironment("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    defaultEnvironment("LIBGL_ALWAYS_SOFTWARE", "1");
    if (setting("HOST_WEB_SANDBOX") == "off") {
        setEnvironment("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1");
    }
}

bool startGtk()
{
    gdk_set_allowed_backends("x11");
    // GTK would switch the process to the user's locale, and every number the engine prints or
    // parses could get a decimal comma.
    gtk_disable_setlocale();
    text::keepFontconfigAtExit();
    if (!gtk_init_check(nullptr, nullptr)) {
        s_failure = "GTK does not start on display " + setting("DISPLAY");
        return false;
    }
    gdk_event_handler_set(handleGdkEvent, nullptr, nullptr);
    return true;
}

void makeContext()
{
    const std::string library = libraryDirectory();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", (library + "/WebKit").c_str(), "base-cache-directory",
        (library + "/Caches/WebKit").c_str(), nullptr);
    if (loopbackOnly()) {
        // Every other address fails at once, and nothing leaves the machine.
        static const char* const exempt[] = {"127.0.0.1", "localhost", "::1", nullptr};
        const std::string proxy = "http://127.0.0.1:" + std::to_string(closedLoopbackPort());
        WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), exempt);
        webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
        webkit_network_proxy_settings_free(settings);
    }
    s_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(s_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

void settle()
{
    if (s_startHold) {
        releaseClock(s_startHold);
        s_startHold = 0;
    }
    s_state = s_context ? State::Ready : State::Failed;
    if (!s_context) {
        log("host: the web view cannot start: %s", s_failure.c_str());
    }
    std::vector<std::function<void()>> waiting;
    waiting.swap(s_waiting);
    for (auto& block : waiting) {
        block();
    }
}

void startOnDisplay()
{
    if (startGtk()) {
        makeContext();
    }
    settle();
}

} // namespace

State start()
{
    if (s_tried) {
        return s_state;
    }
    s_tried = true;
    if (!ui::initVideo()) {
        s_failure = "no video";
        settle();
        return s_state;
    }
    setEnvironmentForWebProcess();
    // GLib's loop turns from now on: the web views' load time-outs run while the engine starts.
    glib::attach();
    // GTK needs an X display even for offscreen windows. A private server can take many seconds
    // to come up on a busy machine; the game goes on meanwhile.
    if (setting("DISPLAY").empty()) {
        s_xvfb = new Xvfb;
        // Headless runs on the virtual clock stay where they are until the engine is up (or given
        // up), however long the server takes, as when the wait held the main thread; the loop
        // goes on turning meanwhile.
        s_startHold = holdClock("the web engine's X server", 0, Xvfb::longestStart() + 10);
        s_xvfb->startInBackground("1280x1024", true, [] {
            if (!s_xvfb->running()) {
                s_failure = "no display for the web engine (" + s_xvfb->error() + ")";
                settle();
                return;
            }
            setEnvironment("DISPLAY", s_xvfb->display());
            startOnDisplay();
        });
        return s_state;
    }
    startOnDisplay();
    return s_state;
}

void whenSettled(std::function<void()> block)
{
    if (s_tried && s_state == State::Starting) {
        s_waiting.push_back(std::move(block));
    } else {
        block();
    }
}

const std::string& failure()
{
    return s_failure;
}

WebKitWebContext* context()
{
    return s_context;
}

bool addressAllowed(const std::string& url)
{
    if (!loopbackOnly()) {
        return true;
    }
    GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) {
        return false;
    }
    const std::string scheme = g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "";
    const std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
    g_uri_unref(parsed);
    if (scheme != "http" && scheme != "https") {
        return true;
    }
    return host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]";
}

GTlsCertificate* extraCA()
{
    static std::string loadedFrom;
    static GTlsCertificate* ca = nullptr;
    const std::string file = setting("HOST_TLS_CA_FILE");
    if (file != loadedFrom) {
        loadedFrom = file;
        if (ca) {
            g_object_unref(ca);
            ca = nullptr;
        }
        GError* error = nullptr;
        ca = file.empty() ? nullptr : g_tls_certificate_new_from_file(file.c_str(), &error);
        if (error) {
            log("host: cannot read the CA %s: %s", file.c_str(), error->message);
            g_error_free(error);
        }
    }
    return ca;
}

} // namespace host::web
