/*
 * Checks that lines logged by four threads at once all reach the director's console, none lost or
 * mixed.
 */
#include "foundation/Log.h"
#include "scene/director/Console.h"
#include "scene/director/Director.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace kite;

// log() may be called from any thread; each line reaches the director's console whole.
TEST(ConsoleLogThreadedTest, LinesFromSeveralThreadsAreAllQueued)
{
    Console* console = Director::getInstance()->getConsole();
    ASSERT_NE(console, nullptr);
    console->setForwardDebugMessages(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) {
                log("thread %d line %d", t, i);
            }
        });
    }
    // Every thread must be done before forwarding is switched off, or late lines would be missing
    // from the 4 x 100 expected.
    for (std::thread& thread : threads) {
        thread.join();
    }
    console->setForwardDebugMessages(false);
    const std::vector<std::string> lines = console->getDebugMessages();
    ASSERT_EQ(lines.size(), 400u);
    for (const std::string& line : lines) {
        // Two lines run together or cut apart would break the prefix, the ending or the count.
        EXPECT_EQ(line.rfind("thread ", 0), 0u);
        EXPECT_EQ(line.back(), '\n');
    }
}
