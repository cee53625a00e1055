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
#include <memory>
#include <thread>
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
int s_startHold = 0; // the virtual clock's, while the engine starts
constexpr double kNoFrameWait = 0.5; // seconds the module waits for a frame to be shown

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
    // The pages reach the game through cairo: GTK needs no GL of its own, and its start would
    // otherwise set up Mesa's GLX on its display to choose visuals for it (20 ms and more).
    defaultEnvironment("GDK_GL", "disable");
    if (setting("HOST_WEB_SANDBOX") == "off") {
        setEnvironment("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1");
    }
    // Where there is no session bus to find, GLib and libdbus would each try to start one
    // (dbus-launch, after a fork of the whole game) for GTK's accessibility bridge, the first
    // page's portal and its first load's accessibility bus, in frames of their own. The bridge has
    // no bus to speak on then, and an address of no bus fails the others at once.
    const std::string runtime = setting("XDG_RUNTIME_DIR");
    const bool sessionBus = !setting("DBUS_SESSION_BUS_ADDRESS").empty() ||
                            (!runtime.empty() && access((runtime + "/bus").c_str(), F_OK) == 0);
    if (!sessionBus && setting("AT_SPI_BUS_ADDRESS").empty()) {
        setEnvironment("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        defaultEnvironment("NO_AT_BRIDGE", "1");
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

Host hostCalls()
{
    Host calls;
    calls.log = [](const std::string& line) { log("%s", line.c_str()); };
    calls.setting = [](const char* name) { return setting(name); };
    calls.quit = [] { dispatchMain([] { app::quit(); }); };
    calls.restoreGL = [] { GLContext::restoreCurrent(); };
    return calls;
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

void fail(const std::string& why)
{
    s_failure = why;
    settle();
}

// Each step on the main thread is one call into GTK or WebKit, and the next comes in a later pass
// of the loop, so a frame is drawn between them.
void makeContext()
{
    const std::string library = libraryDirectory();
    Settings settings;
    settings.dataDirectory = library + "/WebKit";
    settings.cacheDirectory = library + "/Caches/WebKit";
    if (loopbackOnly()) {
        // Every other address fails at once, and nothing leaves the machine.
        settings.proxy = "http://127.0.0.1:" + std::to_string(closedLoopbackPort());
    }
    s_driver->makeContext(settings);
    s_started = true;
    dispatchMain(settle); // the waiting views are made in a pass of their own
}

void loadTheme()
{
    s_driver->loadTheme();
    dispatchMain(makeContext);
}

void startToolkit()
{
    text::keepFontconfigAtExit();
    if (!s_driver->startToolkit()) {
        fail("GTK does not start on display " + setting("DISPLAY"));
        return;
    }
    dispatchMain(loadTheme);
}

// GTK needs an X display even for offscreen windows. A private server can take many seconds to
// come up on a busy machine; the game goes on meanwhile.
void startOnDisplay()
{
    if (!setting("DISPLAY").empty()) {
        dispatchMain(startToolkit);
        return;
    }
    s_xvfb = new Xvfb;
    s_xvfb->startInBackground("1280x1024", true, [] {
        if (!s_xvfb->running()) {
            fail("no display for the web engine (" + s_xvfb->error() + ")");
            return;
        }
        setEnvironment("DISPLAY", s_xvfb->display());
        startToolkit();
    });
}

void moduleLoaded(DriverEntry entry, const std::string& why)
{
    if (!entry) {
        fail("the web engine does not load (" + why + ")");
        return;
    }
    s_driver = entry(hostCalls());
    startOnDisplay();
}

// The module and the libraries it brings (WebKitGTK, GTK, libsoup, JavaScriptCore: a hundred
// and more, often longer than a frame to map and relocate) are opened on a thread of their own,
// through GModule, as GStreamer and GIO open theirs: libsoup opens GModule while it loads, inside
// the loader's lock, so a plain dlopen here would take the two locks in the other order from a
// GStreamer thread loading a plugin at the same time, and both would wait for ever. Never
// closed, as GTK never ends.
void loadModule()
{
    // Headless runs on the virtual clock stay where they are until the engine is up (or given
    // up), however long its module or its private X server takes, as when the start held the
    // main thread; the loop goes on turning meanwhile.
    const double limit = setting("DISPLAY").empty() ? Xvfb::longestStart() + 10 : 0;
    s_startHold = holdClock("the web engine's start", 0, limit);
    const std::string path = modulePath();
    std::thread([path] {
        GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
        gpointer entry = nullptr;
        std::string why;
        if (module && g_module_symbol(module, kDriverEntry, &entry) && entry) {
            g_module_make_resident(module);
        } else {
            const char* error = g_module_error();
            why = error ? error : kDriverEntry;
            entry = nullptr;
        }
        dispatchMain([entry, why] { moduleLoaded(reinterpret_cast<DriverEntry>(entry), why); });
    }).detach();
}

// What the start needs before its module loads; false when it cannot start.
bool begin()
{
    if (!ui::initVideo()) {
        fail("no video");
        return false;
    }
    // From here a module may be loading on another thread, and GTK is never taken down.
    app::keepLibrariesAtQuit();
    setEnvironmentForWebProcess();
    // GLib's loop turns from now on: the web views' load time-outs run while the engine starts.
    glib::attach();
    return true;
}

} // namespace

State start()
{
    if (!s_tried) {
        s_tried = true;
        if (begin()) {
            // A window that shows no frame (the game in the background) delays it only a while.
            auto loaded = std::make_shared<bool>(false);
            auto loadOnce = [loaded] {
                if (!*loaded) {
                    *loaded = true;
                    loadModule();
                }
            };
            GLContext::afterNextFrame(loadOnce);
            dispatchMainAfter(kNoFrameWait, loadOnce);
        }
    }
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
