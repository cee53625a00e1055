/*
 * Checks the main run loop's queue, timers and clocks, and the test scripts that run on top of
 * them. Tests start on the virtual clock, where advancing moves time and runs what falls due, so
 * delays can be compared almost exactly. The script tests either check only whether a text is
 * accepted, or let its lines run and compare the moments they took effect.
 */
#include "host/app/AppDiagnostics.h"
#include "host/app/RunLoop.h"
#include "host/display/View.h"
#include "host/main/AppScript.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

using namespace host;
using host::test::advance;

namespace {
class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override { setVirtualClock(true); }
};
} // namespace

// One pass runs just the blocks queued when it began. A block that keeps posting itself therefore
// cannot hold the loop in a single pass.
TEST_F(RunLoopTest, QueuedBlocksRunInOrderAndABlockPostedByABlockWaitsForTheNextPass)
{
    std::vector<std::string> order;
    dispatchMain([&] {
        order.push_back("a");
        dispatchMain([&] { order.push_back("posted by a"); });
    });
    dispatchMain([&] { order.push_back("b"); });
    RunLoop::main().runOnce();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    RunLoop::main().runOnce();
    EXPECT_EQ(order.back(), "posted by a");
}

TEST_F(RunLoopTest, DelayedBlocksRunInDueOrderNeverEarlyAndCancelledOnesNever)
{
    std::vector<std::pair<std::string, double>> ran;
    const double start = secondsSinceLaunch();
    // Makes a block that logs its name and the time it ran. The name and start are copied into it
    // because it runs after this lambda has returned.
    auto stamp = [&](const char* name) { return [&ran, name, start] { ran.emplace_back(name, secondsSinceLaunch() - start); }; };
    dispatchMainAfter(1.0, stamp("one"));
    dispatchMainAfter(0.5, stamp("half"));
    dispatchMainAfter(0.5, stamp("half again"));
    const int cancelled = dispatchMainAfter(0.7, stamp("cancelled"));
    cancelTimer(cancelled);

    advance(0.499);
    EXPECT_TRUE(ran.empty());
    // Now 1.099 s after the start, past every due time. Blocks due at the same moment keep the
    // order they were posted in.
    advance(0.6);
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[0].first, "half");
    EXPECT_EQ(ran[1].first, "half again");
    EXPECT_EQ(ran[2].first, "one");
    // Each block sees the clock at its own due time, not at the 1.099 s where the advance ends.
    EXPECT_NEAR(ran[0].second, 0.5, 1e-9);
    EXPECT_NEAR(ran[2].second, 1.0, 1e-9);
}

TEST_F(RunLoopTest, VirtualClockMovesExactlyByTheAdvance)
{
    const uint64_t before = machAbsoluteTime();
    advance(2.25);
    // The clock counts nanoseconds, so 2.25 s is 2,250,000,000 units, and the timebase of 1/1
    // below says no conversion is needed.
    EXPECT_EQ(machAbsoluteTime() - before, 2250000000ull);
    uint32_t n = 0;
    uint32_t d = 0;
    machTimebase(&n, &d);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(d, 1u);
}

TEST_F(RunLoopTest, RealClockDelayIsNeverEarlyAndLeavingVirtualTimeNeverGoesBack)
{
    advance(5); // virtual time runs ahead of the monotonic clock
    const uint64_t virtualNow = machAbsoluteTime();
    setVirtualClock(false);
    // Switching clocks must not make time run backwards, even though the virtual clock is ahead by
    // the 5 s just advanced.
    EXPECT_GE(machAbsoluteTime(), virtualNow);

    bool ran = false;
    const uint64_t posted = machAbsoluteTime();
    uint64_t ranAt = 0;
    dispatchMainAfter(0.03, [&] {
        ran = true;
        ranAt = machAbsoluteTime();
    });
    advance(0.2);
    EXPECT_TRUE(ran);
    // 0.03 s in nanoseconds. Only the lower bound is checked, since a real timer may fire late.
    EXPECT_GE(ranAt - posted, 30000000ull);
    setVirtualClock(true);
}

TEST_F(RunLoopTest, ScriptRejectsABadLineAndSchedulesNothing)
{
    // The first line is good, but one bad line makes the whole text fail. The next two lack a
    // start time and name an unknown kind of touch.
    EXPECT_FALSE(test::runScriptText("at 0.1 tap 10 20\nat 0.2 fly away\n"));
    EXPECT_FALSE(test::runScriptText("tap 10 20\n"));
    EXPECT_FALSE(test::runScriptText("at 0.1 touch sideways 1 2 3\n"));
    EXPECT_TRUE(test::runScriptText("# comment\n\nat 0 key text \"hi there\"\n"));
}

// A screenshot's path may have spaces when quoted; an open quote or an empty path is no path.
// (The lines are timed far ahead: they are only parsed here.)
TEST_F(RunLoopTest, ScriptScreenshotTakesABareOrAQuotedPath)
{
    struct Case {
        const char* line;
        bool understood;
    };
    for (const Case& c : {Case{"at 1e6 screenshot shot.png\n", true},
                          Case{"at 1e6 screenshot \"out put/shot.png\"\n", true},
                          Case{"after \"never\\.written\" +1 screenshot \"/a b/c d.png\"\n", true},
                          Case{"at 1e6 screenshot out put/shot.png\n", false},
                          Case{"at 1e6 screenshot \"out put/shot.png\n", false},
                          Case{"at 1e6 screenshot \"\"\n", false},
                          Case{"at 1e6 screenshot\n", false}}) {
        EXPECT_EQ(test::runScriptText(c.line), c.understood) << c.line;
    }
}

// "after" lines run in a chain: each waits, from the moment the line above has run, for its
// delay or for a record line its expression finds; "at" lines keep their own times.
TEST_F(RunLoopTest, ScriptAfterLinesWaitForTheLineAboveAndForRecordLines)
{
    // Holds the session time of each back key press, whichever script line caused it.
    std::vector<double> presses;
    const double t0 = secondsSinceLaunch();
    ui::setBackKeyHandler([&] { presses.push_back(secondsSinceLaunch() - t0); });
    // An "at" time counts from launch, so t0 is added to it, while "after" times are relative.
    const std::string script = "after 0.5 key back\n"
                               "after \"^probe\\.ready n=2\" key back\n"
                               "after \"probe.ready\" +0.25 key back\n"
                               "at " + std::to_string(t0 + 0.1) + " key back\n";
    ASSERT_TRUE(test::runScriptText(script));
    // The record at 0.2 matches the second line but comes before the first has run at 0.5, so it
    // does not count. The one at 1.0 has the wrong n, so the second line fires at 1.5. The third
    // then needs a new record, finds the one at 2.0 and fires 0.25 later, at 2.25.
    for (const auto& [t, n] : std::vector<std::pair<double, const char*>>{{0.2, "2"}, {1.0, "1"}, {1.5, "2"}, {2.0, "3"}}) {
        dispatchMainAfter(t0 + t - secondsSinceLaunch(), [n = std::string(n)] { record("probe.ready", {{"n", n}}); });
    }
    advance(3);
    // The handler refers to this test's locals, so it must not stay set after the test.
    ui::setBackKeyHandler(nullptr);
    ASSERT_EQ(presses.size(), 4u);
    const std::vector<double> expected = {0.1, 0.5, 1.5, 2.25};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(presses[i], expected[i], 0.002) << i;
    }

    // Refused in turn: an unclosed group, a negative delay, a delay that is not a number, and a
    // line with no command.
    EXPECT_FALSE(test::runScriptText("after \"(\" key back\n")) << "not an expression";
    EXPECT_FALSE(test::runScriptText("after -1 key back\n"));
    EXPECT_FALSE(test::runScriptText("after \"x\" +soon key back\n"));
    EXPECT_FALSE(test::runScriptText("after 1\n"));
}

// The kill lands at its moment on the timeline: what ran before it ran, nothing after it, and no
// exit handler either.
TEST_F(RunLoopTest, ScriptKillEndsTheProcessAtOnceWithSigkill)
{
    // Runs in a child process, with "alive" due at 0.1, the kill at 0.2 and "late" at 0.3. The
    // anchored pattern fails if the late block or the exit handler prints anything. The final exit
    // is reached only if the kill did not happen, and then the signal check fails.
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("exit handler\n", stderr); });
            dispatchMainAfter(0.1, [] { std::fputs("alive\n", stderr); });
            dispatchMainAfter(0.3, [] { std::fputs("late\n", stderr); });
            test::runScriptText("at " + std::to_string(secondsSinceLaunch() + 0.2) + " kill\n");
            advance(1);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "^alive\n$");
}
