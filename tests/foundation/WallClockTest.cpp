// The engine's wall clock under the host's virtual clock: it moves exactly as far as the host
// clock is advanced, and not at all while real time passes.

#include "foundation/StringUtils.h"
#include "host/app/RunLoop.h"
#include "host/main/AppScript.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace kite;

TEST(WallClockTest, AdvancingTheVirtualClockMovesTheEngineWallClockByExactlyThatMuch)
{
    host::setVirtualClock(true);
    const int64_t startMs = utils::getTimeInMilliseconds();
    const double startSeconds = utils::getTimeInSeconds();
    EXPECT_GT(startMs, 1600000000000LL) << "milliseconds since 1970";
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(utils::getTimeInMilliseconds(), startMs) << "real time does not count";
    for (const double step : {0.02, 0.25, 1.0}) {
        const int64_t before = utils::getTimeInMilliseconds();
        host::test::advance(step);
        EXPECT_EQ(utils::getTimeInMilliseconds() - before, static_cast<int64_t>(std::lround(step * 1000)));
    }
    EXPECT_NEAR(utils::getTimeInSeconds() - startSeconds, 1.27, 1e-6);

    host::setVirtualClock(false);
    const int64_t real = utils::getTimeInMilliseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_GE(utils::getTimeInMilliseconds() - real, 25) << "the real wall clock again";
}
