/*
 * Checks when display links tick, using the virtual clock so that seconds of frames pass without
 * waiting. Most of the timing checks go through one helper that runs a link for a given time and
 * returns its timestamps; the others drive links directly to test invalidation and interval
 * limits.
 */
#include "host/app/DisplayLink.h"
#include "host/app/RunLoop.h"
#include "host/main/AppScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace host;

namespace {
class DisplayLinkTest : public ::testing::Test {
protected:
    void SetUp() override { setVirtualClock(true); }
};

// The callback writes into a local vector, so the link is invalidated before returning; a later
// tick would write to a vector that is gone.
std::vector<double> ticksOver(int frameInterval, double seconds)
{
    std::vector<double> stamps;
    auto link = DisplayLink::create([&](DisplayLink& l) { stamps.push_back(l.timestamp()); });
    link->setFrameInterval(frameInterval);
    link->addToRunLoop(RunLoop::main());
    test::advance(seconds);
    link->invalidate();
    return stamps;
}
} // namespace

TEST_F(DisplayLinkTest, TickSpacingIsTheFrameIntervalOverTheRefreshRate)
{
    struct Case {
        int interval;
        double spacing;
    };
    for (const Case& c : {Case{1, 1.0 / 60}, Case{15, 0.25}, Case{2, 1.0 / 30}}) {
        SCOPED_TRACE(c.interval);
        const std::vector<double> stamps = ticksOver(c.interval, 2.0);
        // The slowest case sets this bound: 2 s at 0.25 s a tick is about 8 ticks, less one for
        // where the start falls on the grid.
        ASSERT_GE(stamps.size(), 7u);
        for (size_t i = 1; i < stamps.size(); ++i) {
            EXPECT_NEAR(stamps[i] - stamps[i - 1], c.spacing, 1e-8);
        }
    }
}

TEST_F(DisplayLinkTest, TimestampsSitOnTheRefreshGridOfTheHostClock)
{
    const std::vector<double> stamps = ticksOver(1, 0.1);
    ASSERT_FALSE(stamps.empty());
    const double launch = static_cast<double>(launchTime()) / 1e9;
    for (double stamp : stamps) {
        // A stamp 0.05 s after launch is refresh 3. The result must be whole to within rounding,
        // whatever moment the link was added.
        const double refreshes = (stamp - launch) * 60;
        EXPECT_NEAR(refreshes, std::round(refreshes), 1e-4);
    }
    // The last tick happened no later than now, on the same clock as machAbsoluteTime.
    EXPECT_LE(stamps.back(), static_cast<double>(machAbsoluteTime()) / 1e9 + 1e-9);
}

TEST_F(DisplayLinkTest, AnInvalidatedLinkNeverTicksAndATickMayReplaceItsOwnLink)
{
    int oldTicks = 0;
    int newTicks = 0;
    std::shared_ptr<DisplayLink> current;
    auto replacement = DisplayLink::create([&](DisplayLink&) { ++newTicks; });
    // The callback releases its own link while still running, then goes on using its captures, so
    // the link and its callback must outlive the tick.
    current = DisplayLink::create([&](DisplayLink& self) {
        ++oldTicks;
        self.invalidate();
        current = replacement; // drops the last owner of the ticking link
        current->addToRunLoop(RunLoop::main());
    });
    current->addToRunLoop(RunLoop::main());
    test::advance(0.1);
    EXPECT_EQ(oldTicks, 1);
    // 0.1 s holds about 6 refreshes: one goes to the old link, and the bound leaves slack for when
    // the replacement starts.
    EXPECT_GE(newTicks, 4);

    auto never = DisplayLink::create([&](DisplayLink&) { ADD_FAILURE() << "invalidated link ticked"; });
    never->addToRunLoop(RunLoop::main());
    never->invalidate();
    test::advance(0.1);
    replacement->invalidate();
}

TEST_F(DisplayLinkTest, FrameIntervalsBelowOneCountAsOne)
{
    auto link = DisplayLink::create([](DisplayLink&) {});
    link->setFrameInterval(0);
    EXPECT_EQ(link->frameInterval(), 1);
    link->setFrameInterval(-4);
    EXPECT_EQ(link->frameInterval(), 1);
}
