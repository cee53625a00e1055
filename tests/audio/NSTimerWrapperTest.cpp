/*
 * Moves time on by hand through host::test::advance() and counts callback runs, to pin down when a
 * timer calls its function and when it no longer may.
 */
#include "audio/ios/NSTimerWrapper.h"

#include "host/main/AppScript.h"

#include <gtest/gtest.h>

#include <memory>

using kite::experimental::NSTimerWrapper;

TEST(NSTimerWrapperTest, CallsItsFunctionOnceAfterTheInterval)
{
    int calls = 0;
    NSTimerWrapper timer;
    ASSERT_TRUE(timer.initWithTimeInterval(0.5, [&] { ++calls; }));
    host::test::advance(0.4);
    EXPECT_EQ(calls, 0);
    host::test::advance(0.2);
    EXPECT_EQ(calls, 1);
    // Calling the timeout by hand after it has fired adds nothing.
    timer.onTimeoutCallback();
    host::test::advance(1.0);
    EXPECT_EQ(calls, 1);
}

TEST(NSTimerWrapperTest, ADestroyedTimerNeverFires)
{
    int calls = 0;
    auto timer = std::make_unique<NSTimerWrapper>();
    timer->initWithTimeInterval(0.1, [&] { ++calls; });
    timer.reset();
    host::test::advance(0.5);
    EXPECT_EQ(calls, 0);
}
