#include "host/media/WebEngine.h"

#include "host/app/App.h"
#include "host/app/AppSettings.h"
#include "host/app/Log.h"
#include "host/app/RunLoop.h"
#include "host/display/GLContext.h"
#include "host/display/TextRenderer.h"
#include "host/display/WindowSystem.h"
#include "host/display/Xvfb.h"
#include "host/media/GLibLoop.h"
#include "host/storage/Directories.h"

#include <dlfcn.h>
#include <glib.h>
#include <gmodule.h>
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
Driver* s_driver = nullptr; // once the module has loaded
bool s_started = false;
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

// Where the loader would take the module from: the first folder on the program's library path
// (LD_LIBRARY_PATH, then the folder its build gives it) that has it.
std::string modulePath()
{
    void* program = dlopen(nullptr, RTLD_LAZY);
    Dl_serinfo size;
    if (!program || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0) {
        return kDriverModule;
    }
    std::vector<char> buffer(size.dls_size);
    auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
    *info = size;
    if (dlinfo(program, RTLD_DI_SERINFO, info) != 0) {
        return kDriverModule;
    }
    for (unsigned i = 0; i < info->dls_cnt; ++i) {
        const std::string path = std::string(info->dls_serpath[i].dls_name) + "/" + kDriverModule;
        if (access(path.c_str(), F_OK) == 0) {
            return path;
        }
    }
    return kDriverModule;
}

// Opened through GModule, as GStreamer and GIO open theirs: a library the module brings in opens
// GModule while it loads (libsoup does), and a plain dlopen would take the loader's lock before
// GModule's, the other way round from a thread loading a GStreamer plugin at the time. Never
// closed, as GTK never ends.
bool loadDriver()
{
    GModule* module = g_module_open(modulePath().c_str(), G_MODULE_BIND_LOCAL);
    gpointer entry = nullptr;
    if (!module || !g_module_symbol(module, kDriverEntry, &entry) || !entry) {
        const char* why = g_module_error();
        s_failure = std::string("the web engine does not load (") + (why ? why : kDriverEntry) + ")";
        return false;
    }
    g_module_make_resident(module);
    Host calls;
    calls.log = [](const std::string& line) { log("%s", line.c_str()); };
    calls.setting = [](const char* name) { return setting(name); };
    calls.quit = [] { dispatchMain([] { app::quit(); }); };
    calls.restoreGL = [] { GLContext::restoreCurrent(); };
    s_driver = reinterpret_cast<DriverEntry>(entry)(calls);
    return true;
}

bool startDriver()
{
    text::keepFontconfigAtExit();
    const std::string library = libraryDirectory();
    Settings settings;
    settings.dataDirectory = library + "/WebKit";
    settings.cacheDirectory = library + "/Caches/WebKit";
    if (loopbackOnly()) {
        // Every other address fails at once, and nothing leaves the machine.
        settings.proxy = "http://127.0.0.1:" + std::to_string(closedLoopbackPort());
    }
    if (!s_driver->start(settings)) {
        s_failure = "GTK does not start on display " + setting("DISPLAY");
        return false;
    }
    return true;
}

void settle()
{
    if (s_startHold) {
        releaseClock(s_startHold);
        s_startHold = 0;
    }
    s_state = s_started ? State::Ready : State::Failed;
    if (!s_started) {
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
    s_started = startDriver();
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
    if (!loadDriver()) {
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

Driver* driver()
{
    return s_started ? s_driver : nullptr;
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

} // namespace host::web
