#include "foundation/events/GCControllerConnectionEventHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kite;

// The callbacks are swapped on one thread while notifications arrive on another.
TEST(GCControllerConnectionEventHandler, CallbacksMayBeReplacedFromAnotherThread)
{
    auto* handler = GCControllerConnectionEventHandler::getInstance();
    std::atomic<int> calls{0};
    std::atomic<bool> done{false};

    std::thread swapper([&] {
        for (int i = 0; i < 2000; ++i) {
            handler->setConnectionCallback([&calls](Ref*) { ++calls; });
            handler->setDisconnectionCallback(i % 2 ? GCControllerConnectionEventHandler::ControllerCallback()
                                                    : [&calls](Ref*) { ++calls; });
        }
        done = true;
    });
    int rounds = 0;
    while (!done || rounds < 100) {
        handler->onControllerConnected(nullptr);
        handler->onControllerDisconnected(nullptr);
        ++rounds;
    }
    swapper.join();
    // The race itself is what TSan checks; once the swapper is done the last callback must run.
    const int before = calls.load();
    handler->onControllerConnected(nullptr);
    EXPECT_EQ(calls.load(), before + 1);
    GCControllerConnectionEventHandler::destroyInstance();
}
