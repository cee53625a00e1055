// The private X server started without waiting on the main thread: the main loop turns while the
// server is silent, and the answer comes on the main thread, after the same tries as a start that
// waits.
#include "host/app/RunLoop.h"
#include "host/display/Xvfb.h"

#include "host/EnvOverride.h"
#include "host/ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

int linesIn(const std::filesystem::path& file)
{
    std::ifstream in(file);
    int lines = 0;
    for (std::string line; std::getline(in, line);) {
        ++lines;
    }
    return lines;
}

// Main-loop passes until the predicate holds; false after a minute (a hang).
bool turnUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        host::RunLoop::main().runFor(0.005);
    }
    return true;
}

} // namespace

// Stand-ins for the server on PATH. The late one names its display only once the test lets it,
// after the main loop has turned while it was silent.
TEST(XvfbBackground, TheMainLoopTurnsWhileTheServerIsSilentAndTheAnswerComesOnTheMainThread)
{
    struct Case {
        const char* name;
        const char* script; // the stand-in's body; $n is its run, 1 first, $go the test's sign
        bool started;
        int runs;
        const char* error;
    };
    const char* const late = "while [ ! -e \"$go\" ]; do sleep 0.02; done\neval \"echo 7 >&$2\"\nexec sleep 600\n";
    const char* const alwaysEnds = "echo 'Fatal server error: display in use' >&2\nexit 1\n";
    for (const Case& c : {Case{"names its display late", late, true, 1, ""},
                          Case{"always ends", alwaysEnds, false, 3, "Xvfb did not start"},
                          Case{"not installed", nullptr, false, 0, "Xvfb is not installed"}}) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::filesystem::path runs = dir.path() / "runs";
        const std::filesystem::path go = dir.path() / "go";
        if (c.script) {
            const std::filesystem::path standIn = dir.path() / "Xvfb";
            std::ofstream(standIn) << "#!/bin/sh\ngo='" << go.string() << "'\necho run >> '" << runs.string()
                                   << "'\nn=$(wc -l < '" << runs.string() << "')\n"
                                   << c.script;
            std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
        }
        EnvOverride env;
        env.set("PATH", c.script ? dir.str() + ":/usr/bin:/bin" : dir.str());
        host::Xvfb server;
        bool done = false;
        bool onMain = false;
        server.startInBackground("64x64", false, [&] {
            done = true;
            onMain = host::isMainThread();
        });
        if (c.started) {
            int passes = 0;
            ASSERT_TRUE(turnUntil([&] { return std::filesystem::exists(runs) && ++passes > 20; }));
            EXPECT_FALSE(done) << "the answer came before the server named its display";
            std::ofstream(go).flush();
        }
        ASSERT_TRUE(turnUntil([&] { return done; }));
        EXPECT_TRUE(onMain);
        EXPECT_EQ(server.running(), c.started);
        EXPECT_EQ(server.error(), c.error);
        EXPECT_EQ(server.display(), c.started ? ":7" : "");
        EXPECT_EQ(linesIn(runs), c.runs);
        server.stop();
    }
}
