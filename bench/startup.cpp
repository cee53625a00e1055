#include "BenchGL.h"
#include "PeerTiming.h"

#if defined(KITE_TLS_DIR) && defined(KITE_CONTENT_SERVER)
#include <cstdio>
#define KITE_CONTENT_SERVER_PROBLEM(message) std::fprintf(stderr, "content server: %s\n", std::string(message).c_str())
#include "../tests/host/ContentServer.h"
#include "host/display/Xvfb.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A child's end: whether it exited with status 0, and its peak resident set.
struct Ended {
    bool ok = false;
    double peakMiB = 0;
};

// Starts `argv` with this process's environment changed by `settings` (an empty value unsets);
// -1 when it cannot start. posix_spawn, so that no copy of this process counts in the child's
// peak.
pid_t spawnWith(const std::vector<std::string>& argv, const std::map<std::string, std::string>& settings)
{
    std::vector<std::string> texts;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (!settings.count(text.substr(0, text.find('=')))) {
            texts.push_back(text);
        }
    }
    for (const auto& [name, value] : settings) {
        if (!value.empty()) {
            texts.push_back(name + "=" + value);
        }
    }
    std::vector<char*> envp;
    for (std::string& text : texts) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& arg : args) {
        argp.push_back(arg.data());
    }
    argp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int failed = posix_spawnp(&child, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : child;
}

// The child's end if it has ended (at once with WNOHANG in `options`), else nothing.
std::optional<Ended> reap(pid_t child, int options)
{
    int status = 0;
    rusage usage{};
    const pid_t done = child > 0 ? wait4(child, &status, options, &usage) : -1;
    if (done == 0) {
        return std::nullopt;
    }
    Ended ended;
    if (done == child) {
        ended.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        ended.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024; // kB
    }
    return ended;
}

Ended waitFor(pid_t child)
{
    return *reap(child, 0);
}

#ifdef KITE_APP_PROGRAM
// The program headless until its first presented frame, then its exit.
std::map<std::string, std::string> firstFrameSettings(const fs::path& home, bool services)
{
    return {{"SDL_VIDEODRIVER", "offscreen"},  {"HOST_QUIT_AFTER_FRAMES", "1"}, {"HOST_HOME", home.string()},
            {"HOST_SERVICES", services ? "on" : "none"}, {"HOST_RECORD", ""},        {"HOST_SCRIPT", ""}};
}

bool runToFirstFrame(const fs::path& home, bool services)
{
    return waitFor(spawnWith({KITE_APP_PROGRAM}, firstFrameSettings(home, services))).ok;
}

// Start-up: from spawning the program to its exit at the first presented frame, with the
// simulated outside services and, as the lower bound in the same run, with HOST_SERVICES=none.
void BM_StartUpToFirstFrame(benchmark::State& state)
{
    const fs::path home = benchgl::scratchFolder("startup");
    runToFirstFrame(home, true); // the first launch writes the services' state; later ones read it
    std::vector<double> withServices;
    std::vector<double> without;
    auto timedRun = [&](bool services, std::vector<double>& times) {
        const auto start = peertiming::Clock::now();
        const bool ok = runToFirstFrame(home, services);
        times.push_back(peertiming::secondsSince(start));
        if (!ok) {
            state.SkipWithError(services ? "the program did not exit cleanly"
                                         : "the program did not exit cleanly with HOST_SERVICES=none");
        }
        return ok;
    };
    const peertiming::Totals totals = peertiming::alternateWithPeer(
        state, [&] { return timedRun(true, withServices); }, [&] { return timedRun(false, without); });
    if (!totals.completed) {
        return;
    }
    const double ours = peertiming::median(withServices);
    const double peer = peertiming::median(without);
    state.counters["median_ms"] = ours * 1000;
    state.counters["median_ms_no_services"] = peer * 1000;
    state.counters["x_no_services"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_StartUpToFirstFrame)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

// The screen of every run compared with LOVE or in a window: LOVE's window (startup-love/conf.lua)
// is as large.
constexpr const char* kLoveScreen = "750x1334@2";

// A record line's time (host-clock seconds since launch) and event.
struct RecordEvent {
    double t = 0;
    std::string event;
};

std::vector<RecordEvent> readRecord(const fs::path& file)
{
    std::vector<RecordEvent> events;
    std::ifstream record(file);
    for (std::string line; std::getline(record, line);) {
        std::istringstream fields(line);
        RecordEvent event;
        if (fields >> event.t >> event.event) {
            events.push_back(event);
        }
    }
    return events;
}

// The time of the first event named `name` at or after `from`; -1 for none.
double firstEvent(const std::vector<RecordEvent>& events, const std::string& name, double from = 0)
{
    for (const RecordEvent& event : events) {
        if (event.event == name && event.t >= from) {
            return event.t;
        }
    }
    return -1;
}

#ifdef KITE_LOVE_PEER_DIR
// The pictures a process opens from below a folder while it runs, as inotify sees them.
class OpenedPictures {
public:
    explicit OpenedPictures(const fs::path& root) : _fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        std::error_code error;
        watch(root);
        for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
            if (it->is_directory()) {
                watch(it->path());
            }
        }
    }
    ~OpenedPictures() { close(_fd); }

    Ended waitFor(pid_t child)
    {
        for (;;) {
            pollfd ready{_fd, POLLIN, 0};
            poll(&ready, 1, 50);
            take();
            if (const std::optional<Ended> ended = reap(child, WNOHANG)) {
                take();
                return *ended;
            }
        }
    }
    const std::set<std::string>& files() const { return _files; }

private:
    void watch(const fs::path& dir)
    {
        const int wd = inotify_add_watch(_fd, dir.c_str(), IN_OPEN);
        if (wd >= 0) {
            _dirs[wd] = dir;
        }
    }
    void take()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t got; (got = read(_fd, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                at += sizeof(inotify_event) + event->len;
                const fs::path name = event->len ? fs::path(event->name) : fs::path();
                const std::string extension = name.extension().string();
                if (_dirs.count(event->wd) && (extension == ".png" || extension == ".jpg" || extension == ".webp")) {
                    _files.insert((_dirs[event->wd] / name).string());
                }
            }
        }
    }

    int _fd;
    std::map<int, fs::path> _dirs;
    std::set<std::string> _files;
};

// A first launch outside the consent region, headless on the virtual clock at 750 x 1334
// (scale 2: design 640 x 1136, the play button at pixel (375, 627)): the splash, the home
// screen, a tap on play and 3 s on the first puzzle, whose pictures are up after 1.5 s.
std::map<std::string, std::string> gameplaySettings(const fs::path& dir)
{
    const fs::path script = dir / "gameplay.script";
    std::ofstream(script) << "after \"gl.firstPresent\" +4.5 tap 375 627\nafter 3 quit\n";
    std::error_code ignored;
    fs::remove_all(dir / "home", ignored);
    fs::create_directories(dir / "home");
    return {{"SDL_VIDEODRIVER", "offscreen"}, {"HOST_TIME", "virtual"},          {"HOST_SCREEN", kLoveScreen},
            {"HOST_REGION", "US"},            {"HOST_HOME", (dir / "home").string()},
            {"HOST_SCRIPT", script.string()}, {"HOST_RECORD", (dir / "home" / "record.txt").string()},
            {"HOST_QUIT_AFTER", ""},          {"HOST_QUIT_AFTER_FRAMES", ""}};
}

bool reachedThePuzzle(const fs::path& dir)
{
    // Only the gameplay screen asks for a banner.
    return firstEvent(readRecord(dir / "home" / "record.txt"), "ads.loadBanner") >= 0;
}

// LOVE loading the pictures, drawing them in one presented frame and keeping them `holdSeconds`.
Ended runLove(const std::set<std::string>& pictures, double holdSeconds)
{
    std::vector<std::string> argv = {"love", KITE_LOVE_PEER_DIR, std::to_string(holdSeconds)};
    argv.insert(argv.end(), pictures.begin(), pictures.end());
    return waitFor(spawnWith(argv, {{"SDL_VIDEODRIVER", "offscreen"}, {"LOVE_GRAPHICS_USE_OPENGLES", "1"}}));
}

// The pictures the game opens from its bundle over a run with `settings`, and its end.
Ended recordPictures(const std::map<std::string, std::string>& settings, std::set<std::string>* pictures)
{
    OpenedPictures opened(fs::canonical(fs::path(KITE_APP_PROGRAM).parent_path() / "Resources"));
    const Ended ended = opened.waitFor(spawnWith({KITE_APP_PROGRAM}, settings));
    *pictures = opened.files();
    return ended;
}

// Memory on the gameplay screen: the game's peak resident set over a first launch to its first
// puzzle (splash, home, a tap on play, the puzzle shown and held), against LOVE over the same
// span with the pictures the game opened on the way (which it still holds there): loaded, drawn
// once and held, in a window of the same size. Beside it, the time from spawning to the exit at
// the first presented frame at that size: the game's (its splash) against LOVE loading the
// pictures the game opened up to then and drawing them once. Each run goes to its end in the
// same run; peak_over_love is the ratio of median peaks, first_frame_over_love of median times.
void BM_GameplayPeakMemoryAgainstLove(benchmark::State& state)
{
    if (std::system("command -v love > /dev/null 2>&1") != 0) {
        state.SkipWithError("love is not installed (tools/setup.sh installs it)");
        return;
    }
    const fs::path dir = benchgl::scratchFolder("gameplay-memory");
    std::map<std::string, std::string> firstFrame = firstFrameSettings(dir / "home", true);
    firstFrame["HOST_SCREEN"] = kLoveScreen;
    std::set<std::string> pictures, firstPictures;
    const bool reached = recordPictures(gameplaySettings(dir), &pictures).ok && reachedThePuzzle(dir);
    if (!reached || pictures.empty() || !recordPictures(firstFrame, &firstPictures).ok || firstPictures.empty()) {
        state.SkipWithError("the game did not reach its first puzzle, or did not show its first frame");
        return;
    }
    std::vector<double> peaks, lovePeaks, firstFrames, loveFirstFrames;
    const peertiming::Totals totals = peertiming::alternateWithPeer(
        state,
        [&] {
            const Ended run = waitFor(spawnWith({KITE_APP_PROGRAM}, gameplaySettings(dir)));
            peaks.push_back(run.peakMiB);
            const auto start = peertiming::Clock::now();
            const bool first = waitFor(spawnWith({KITE_APP_PROGRAM}, firstFrame)).ok;
            firstFrames.push_back(peertiming::secondsSince(start));
            if (!run.ok || !reachedThePuzzle(dir) || !first) {
                state.SkipWithError("the game did not reach its first puzzle, or did not exit cleanly");
                return false;
            }
            return true;
        },
        [&] {
            const Ended held = runLove(pictures, 1);
            lovePeaks.push_back(held.peakMiB);
            const auto start = peertiming::Clock::now();
            const bool first = runLove(firstPictures, 0).ok;
            loveFirstFrames.push_back(peertiming::secondsSince(start));
            if (!held.ok || !first) {
                state.SkipWithError("love did not exit cleanly");
                return false;
            }
            return true;
        });
    if (!totals.completed) {
        return;
    }
    const double peak = peertiming::median(peaks);
    const double lovePeak = peertiming::median(lovePeaks);
    const double firstFrameTime = peertiming::median(firstFrames);
    const double loveFirstFrame = peertiming::median(loveFirstFrames);
    state.counters["pictures"] = static_cast<double>(pictures.size());
    state.counters["first_frame_pictures"] = static_cast<double>(firstPictures.size());
    state.counters["peak_mib"] = peak;
    state.counters["love_peak_mib"] = lovePeak;
    state.counters["peak_over_love"] = lovePeak > 0 ? peak / lovePeak : 0;
    state.counters["first_frame_ms"] = firstFrameTime * 1000;
    state.counters["love_first_frame_ms"] = loveFirstFrame * 1000;
    state.counters["first_frame_over_love"] = loveFirstFrame > 0 ? firstFrameTime / loveFirstFrame : 0;
    state.SetLabel("peer: LOVE loading the game's pictures, drawing once and holding them");
}
BENCHMARK(BM_GameplayPeakMemoryAgainstLove)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
#endif

#if defined(KITE_TLS_DIR) && defined(KITE_CONTENT_SERVER)
// The child's end, or a kill once `limitSeconds` have passed (a hang), which ends not ok.
Ended waitFor(pid_t child, double limitSeconds)
{
    const auto start = peertiming::Clock::now();
    for (;;) {
        if (const std::optional<Ended> ended = reap(child, WNOHANG)) {
            return *ended;
        }
        if (peertiming::secondsSince(start) > limitSeconds) {
            ::kill(child, SIGKILL);
            Ended killed = waitFor(child);
            killed.ok = false;
            return killed;
        }
        ::usleep(20 * 1000);
    }
}

// The longest time between two presented frames (HOST_RECORD_PRESENTS) that has any part within
// [from, to], in milliseconds; -1 when no two frames were presented there.
double longestGapMs(const std::vector<RecordEvent>& events, double from, double to)
{
    double longest = -1;
    double last = -1;
    for (const RecordEvent& event : events) {
        if (event.event != "gl.firstPresent" && event.event != "gl.present") {
            continue;
        }
        if (last >= 0 && event.t > from && last < to) {
            longest = std::max(longest, (event.t - last) * 1000);
        }
        last = event.t;
    }
    return longest;
}

// A launch in a window on the X server, on the real clock at 750 x 1334 (scale 2: design
// 640 x 1136), every presented frame recorded, the privacy pages served by the content server;
// no interstitial comes between the script's taps.
struct WindowLaunch {
    std::string display;
    std::string pageHost;

    // Runs the script's lines with the home and region; the record, or nothing when the game did
    // not end cleanly within its bound.
    std::optional<std::vector<RecordEvent>> run(const fs::path& dir, const std::string& name, const fs::path& home,
                                                const std::string& region, const std::string& script) const
    {
        const fs::path scriptFile = dir / (name + ".script");
        const fs::path record = dir / (name + ".record");
        std::ofstream(scriptFile) << script;
        fs::remove(record);
        fs::create_directories(home);
        const Ended ended = waitFor(spawnWith({KITE_APP_PROGRAM},
                                              {{"SDL_VIDEODRIVER", "x11"},
                                               {"DISPLAY", display},
                                               {"HOST_SCREEN", kLoveScreen},
                                               {"HOST_REGION", region},
                                               {"HOST_HOME", home.string()},
                                               {"HOST_PRIVACY_HOST", pageHost},
                                               {"HOST_TLS_CA_FILE", std::string(KITE_TLS_DIR) + "/ca.pem"},
                                               {"HOST_NET", "loopback"},
                                               {"HOST_WEB_SANDBOX", "off"},
                                               {"HOST_ADS", "interstitial=none"},
                                               {"HOST_RECORD", record.string()},
                                               {"HOST_RECORD_PRESENTS", "1"},
                                               {"HOST_SCRIPT", scriptFile.string()},
                                               {"HOST_TIME", ""},
                                               {"HOST_SERVICES", ""},
                                               {"HOST_QUIT_AFTER", ""},
                                               {"HOST_QUIT_AFTER_FRAMES", ""}}),
                                    300);
        if (!ended.ok) {
            return std::nullopt;
        }
        return readRecord(record);
    }
};

// The privacy pages' accept button (design 0.72 w, 0.055 h), each page's load ended.
const char* const kConsentRegionLaunch = "after \"web.fi|web.fa\" +1 tap 540 1260\n"
                                         "after \"web.fi|web.fa\" +1 tap 540 1260\n"
                                         "after 2 quit\n";
// Play on the home screen, the gameplay screen's menu button, the menu's data entry, then
// "Change Consent" on the data settings; each tap once the one before has been answered.
const char* const kChangeConsentLaunch = "after \"gl.firstPresent\" +5 tap 375 627\n"
                                         "after \"ads.loadBanner\" +3 tap 680 70\n"
                                         "after \"haptic\" +1 tap 328 638\n"
                                         "after \"haptic\" +2 tap 375 800\n"
                                         "after \"web.fi|web.fa\" +1 quit\n";
const char* const kNoWebViewLaunch = "after \"gl.firstPresent\" +6 quit\n";

// The first web view on the frame, in a real window: the longest gap between presented frames
// from the splash to the terms page (a first launch in the consent region, whose pages follow
// the splash: from the first frame to a second after the page's load ended), and around
// "Change Consent" (a later launch outside the region, in the home the first one left after
// accepting both pages: from a second after the data settings came up to a second after the
// page's load ended), against a first launch outside the region, which makes no web view (from
// the first frame through the splash to 2 s on the home screen), each run to its end in the
// same run. Medians over the rounds; x_* are the gaps over the launch without a web view.
void BM_FrameGapsAroundTheFirstWebView(benchmark::State& state)
{
    host::Xvfb server;
    if (!server.start("800x1400", true)) {
        state.SkipWithError(("no X server: " + server.error()).c_str());
        return;
    }
    const fs::path dir = benchgl::scratchFolder("startup-web-view");
    fs::create_directories(dir / "pages");
    const ContentServer pages((dir / "pages").string());
    if (pages.port() == 0) {
        state.SkipWithError("the content server did not start");
        return;
    }
    const WindowLaunch launch{server.display(), pages.first()};
    std::vector<double> terms, changeConsent, noWebView;
    const auto fail = [&](const char* why) {
        state.SkipWithError(why);
        return false;
    };
    const peertiming::Totals totals = peertiming::alternateWithPeer(
        state,
        [&] {
            std::error_code ignored;
            fs::remove_all(dir / "consented", ignored);
            const auto first = launch.run(dir, "terms", dir / "consented", "DE", kConsentRegionLaunch);
            const double start = first ? firstEvent(*first, "gl.firstPresent") : -1;
            const double shown = first ? firstEvent(*first, "web.finish") : -1;
            if (start < 0 || shown < 0 || firstEvent(*first, "ads.setConsent") < 0) {
                return fail("the first launch in the consent region did not show both pages and go home");
            }
            terms.push_back(longestGapMs(*first, start, shown + 1));
            if (terms.back() < 0) {
                return fail("the game recorded no presented frames (HOST_RECORD_PRESENTS)");
            }
            const auto later = launch.run(dir, "change-consent", dir / "consented", "US", kChangeConsentLaunch);
            const double opened = later ? firstEvent(*later, "web.load") : -1;
            double settings = -1;
            for (const RecordEvent& event : later ? *later : std::vector<RecordEvent>()) {
                if (event.event == "haptic.impact" && event.t < opened) {
                    settings = event.t;
                }
            }
            const double loaded = later ? firstEvent(*later, "web.finish", opened) : -1;
            if (opened < 0 || settings < 0 || loaded < 0) {
                return fail("the later launch did not reach the page through Change Consent");
            }
            changeConsent.push_back(longestGapMs(*later, settings + 1, loaded + 1));
            return true;
        },
        [&] {
            std::error_code ignored;
            fs::remove_all(dir / "plain", ignored);
            const auto plain = launch.run(dir, "no-web-view", dir / "plain", "US", kNoWebViewLaunch);
            const double start = plain ? firstEvent(*plain, "gl.firstPresent") : -1;
            if (start < 0 || firstEvent(*plain, "web.load") >= 0) {
                return fail("the launch outside the consent region did not end cleanly, or made a web view");
            }
            noWebView.push_back(longestGapMs(*plain, start, start + 6));
            return true;
        });
    if (!totals.completed) {
        return;
    }
    const double plain = peertiming::median(noWebView);
    state.counters["terms_gap_ms"] = peertiming::median(terms);
    state.counters["change_consent_gap_ms"] = peertiming::median(changeConsent);
    state.counters["no_web_view_gap_ms"] = plain;
    state.counters["x_terms"] = plain > 0 ? peertiming::median(terms) / plain : 0;
    state.counters["x_change_consent"] = plain > 0 ? peertiming::median(changeConsent) / plain : 0;
    state.counters["goal_ms"] = 50;
    state.SetLabel("peer: a launch that makes no web view");
}
BENCHMARK(BM_FrameGapsAroundTheFirstWebView)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
#endif
#endif

} // namespace

BENCHMARK_MAIN();
