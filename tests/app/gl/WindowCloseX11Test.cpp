// The game closed as a window manager closes a window (WM_DELETE_WINDOW to a window that asks
// for it), at each moment a player can close it, and at each window of the program's a tool
// looking the game up finds: the built program ends through the game's terminate path every time.
// Runs the programs in windows under a private Xvfb.
#include "host/ProgramRun.h"
#include "host/ScratchDir.h"
#include "host/XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#ifdef KITE_RESOURCE_BUNDLE

namespace {

long windowPid(Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &left, &data) == Success &&
        data && count == 1) {
        pid = *reinterpret_cast<long*>(data);
    }
    if (data) {
        XFree(data);
    }
    return pid;
}

bool takesDeleteWindow(Display* display, Window window)
{
    Atom* protocols = nullptr;
    int count = 0;
    bool takes = false;
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        for (int i = 0; i < count; ++i) {
            takes = takes || protocols[i] == deleteWindow;
        }
        XFree(protocols);
    }
    return takes;
}

bool isMapped(Display* display, Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state != IsUnmapped;
}

// Where a close meant for the game can land: the game window, which a window manager closes, and
// the windows of the program's that a tool looking the game up by name or process finds beside
// it, which also say they take WM_DELETE_WINDOW.
enum class Target {
    GameWindow,    // the mapped top-level window
    GtkLeader,     // GTK's unmapped top-level window, once the web view has started
    WebViewWindow, // the web view's own window, inside the game window
};

// The program's window of that kind (searched as a tool searches, through the whole tree); 0
// while there is none.
Window closableWindow(Display* display, Window under, pid_t pid, Target target, bool topLevel = true)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, under, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            const Window window = children[i];
            if (windowPid(display, window) == pid && takesDeleteWindow(display, window)) {
                const bool mapped = isMapped(display, window);
                if ((target == Target::GameWindow && topLevel && mapped) ||
                    (target == Target::GtkLeader && topLevel && !mapped) ||
                    (target == Target::WebViewWindow && !topLevel && mapped)) {
                    found = window;
                }
            }
            if (!found) {
                found = closableWindow(display, window, pid, target, false);
            }
        }
        XFree(children);
    }
    return found;
}

void sendClose(Display* display, Window window)
{
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XSync(display, False);
}

bool hasEnded(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

bool recorded(const std::string& record, const std::string& event)
{
    for (const RecordLine& line : RecordFile::readRecord(record)) {
        if (line.event == event) {
            return true;
        }
    }
    return false;
}

// Waits for the sign (the record line, then the window) while the program lives; false when it
// ended first or hangs.
Window waitForMoment(Display* display, const StartedProgram& started, const std::string& sign, Target target)
{
    const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    Window window = 0;
    while (!hasEnded(started.pid) && std::chrono::steady_clock::now() < hang) {
        if (sign.empty() || recorded(started.record, sign)) {
            window = closableWindow(display, DefaultRootWindow(display), started.pid, target);
            if (window) {
                return window;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// Silences X errors: a window of the program's may go while the test looks at it.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

TEST(WindowClose, EndsTheGameThroughItsTerminatePathAtEveryMoment)
{
    XvfbServer server;
    ASSERT_TRUE(server.running()) << "Xvfb is needed for the game window";
    Display* display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(ignoreXError);

    struct Moment {
        const char* name;
        std::map<std::string, std::string> settings;
        const char* script;
        const char* sign; // "" for as soon as the window is there
        Target target = Target::GameWindow;
    };
    // 180 x 360 at scale 1 is device class 4: the home screen's play button is at (90, 169). The
    // splash's 4 s are counted on the virtual clock, so the tap comes after it however busy the
    // machine is.
    const std::vector<Moment> moments = {
        {"as soon as the window is there", {}, "", ""},
        {"on a puzzle", {{"HOST_TIME", "virtual"}}, "after \"gl.firstPresent\" +4.5 tap 90 169\n", "ads.loadBanner"},
        {"inactive", {}, "after \"gl.firstPresent\" resign\n", "app.willResignActive"},
        {"in the background", {}, "after \"gl.firstPresent\" background\n", "app.didEnterBackground"},
        {"under a rewarded video", {},
         "after \"gl.firstPresent\" +1 ads show rewarded 10_MORE_COINS\n", "ads.rewardedOpened"},
        {"over the privacy page's web view", {{"HOST_REGION", "DE"}, {"HOST_PRIVACY_HOST", "https://127.0.0.1:9"}}, "",
         "web.load"},
        {"at GTK's hidden leader window", {{"HOST_REGION", "DE"}, {"HOST_PRIVACY_HOST", "https://127.0.0.1:9"}}, "",
         "web.load", Target::GtkLeader},
        {"at the web view's own window", {{"HOST_REGION", "DE"}, {"HOST_PRIVACY_HOST", "https://127.0.0.1:9"}}, "",
         "web.load", Target::WebViewWindow},
        {"with SDL told not to quit when its last window closes", {{"SDL_QUIT_ON_LAST_WINDOW_CLOSE", "0"}}, "",
         "gl.firstPresent"},
    };
    // All at once, as on a busy machine.
    ScratchDir dir;
    std::vector<StartedProgram> runs;
    for (size_t i = 0; i < moments.size(); ++i) {
        const Moment& moment = moments[i];
        std::map<std::string, std::string> settings = moment.settings;
        settings["SDL_VIDEODRIVER"] = "x11";
        settings["DISPLAY"] = server.display();
        settings["HOST_HOME"] = dir.str() + "/home-" + std::to_string(i);
        // Each newly shown window takes the focus from the others, which would leave them
        // inactive and without frames; the inactive moment is made by the script.
        settings["HOST_WINDOW_LIFECYCLE"] = "0";
        if (*moment.script) {
            const std::string script = dir.str() + "/moment-" + std::to_string(i) + ".script";
            std::ofstream(script) << moment.script;
            settings["HOST_SCRIPT"] = script;
        }
        runs.push_back(startBuiltProgram(KITE_APP_PROGRAM, dir.str(), settings));
    }
    for (size_t i = 0; i < moments.size(); ++i) {
        SCOPED_TRACE(moments[i].name);
        const Window window = waitForMoment(display, runs[i], moments[i].sign, moments[i].target);
        EXPECT_NE(window, 0u) << "the moment never came; see " << runs[i].log;
        if (window) {
            sendClose(display, window);
        }
    }
    for (size_t i = 0; i < moments.size(); ++i) {
        SCOPED_TRACE(moments[i].name);
        const ProgramRun run = finishBuiltProgram(runs[i], 60);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.events("app.willTerminate").size(), 1u) << "see " << runs[i].log;
    }
    XCloseDisplay(display);
}

#endif
