// The private X server as games started side by side start it: each on a display of its own,
// waited for however busy the machine is, and started again when one ends before naming its
// display.
#include "host/display/Xvfb.h"

#include "host/EnvOverride.h"
#include "host/ScratchDir.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// One line from the descriptor, without its newline ("" at its end).
std::string readLine(int fd)
{
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

// In its own process, as a game would: the display it got and could connect to, or why not.
// The server stays up until `hold` closes, so that every start has run side by side.
[[noreturn]] void startOneAndHold(int report, int hold)
{
    host::Xvfb server;
    std::string answer;
    if (!server.start("64x64", true)) {
        answer = "failed: " + server.error();
    } else if (Display* display = XOpenDisplay(server.display().c_str())) {
        XCloseDisplay(display);
        answer = server.display();
    } else {
        answer = "no server on " + server.display();
    }
    answer += "\n";
    (void)!write(report, answer.data(), answer.size());
    readLine(hold);
    server.stop();
    _exit(0);
}

} // namespace

// Each of ten servers started at once takes seconds on a busy machine; none may be given up.
TEST(Xvfb, TenStartedAtOnceEachServeADisplayOfTheirOwn)
{
    int hold[2];
    ASSERT_EQ(pipe(hold), 0);
    std::vector<std::pair<pid_t, int>> starts;
    for (int i = 0; i < 10; ++i) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(report[0]);
            close(hold[1]);
            startOneAndHold(report[1], hold[0]);
        }
        ASSERT_GT(child, 0);
        close(report[1]);
        starts.emplace_back(child, report[0]);
    }
    close(hold[0]);
    std::set<std::string> displays;
    for (const auto& [child, report] : starts) {
        const std::string answer = readLine(report);
        close(report);
        EXPECT_EQ(answer.rfind(':', 0), 0u) << answer;
        displays.insert(answer);
    }
    close(hold[1]);
    for (const auto& [child, report] : starts) {
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
    }
    EXPECT_EQ(displays.size(), 10u) << "two starts shared a display";
}

// Stand-ins for the server on PATH: one that ends before naming its display (as one that lost
// its display to another start does) is started again, a few times at most.
TEST(Xvfb, AServerThatEndsBeforeNamingItsDisplayIsStartedAgain)
{
    struct Case {
        const char* name;
        const char* script; // the stand-in's body; $n is its run, 1 first
        bool started;
        int runs;
        const char* error;
    };
    const char* const endsOnce = "[ $n -eq 1 ] && { echo 'Fatal server error: display in use' >&2; exit 1; }\n"
                                 "eval \"echo 7 >&$2\"\nexec sleep 600\n";
    const char* const alwaysEnds = "echo 'Fatal server error: display in use' >&2\nexit 1\n";
    for (const Case& c : {Case{"ends once", endsOnce, true, 2, ""},
                          Case{"always ends", alwaysEnds, false, 3, "Xvfb did not start"},
                          Case{"not installed", nullptr, false, 0, "Xvfb is not installed"}}) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::filesystem::path runs = dir.path() / "runs";
        if (c.script) {
            const std::filesystem::path standIn = dir.path() / "Xvfb";
            std::ofstream(standIn) << "#!/bin/sh\necho run >> '" << runs.string() << "'\nn=$(wc -l < '"
                                   << runs.string() << "')\n"
                                   << c.script;
            std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
        }
        EnvOverride env;
        env.set("PATH", c.script ? dir.str() + ":/usr/bin:/bin" : dir.str());
        host::Xvfb server;
        EXPECT_EQ(server.start("64x64", false), c.started);
        EXPECT_EQ(server.error(), c.error);
        EXPECT_EQ(server.display(), c.started ? ":7" : "");
        std::ifstream counted(runs);
        int lines = 0;
        for (std::string line; std::getline(counted, line);) {
            ++lines;
        }
        EXPECT_EQ(lines, c.runs);
        server.stop();
    }
}
