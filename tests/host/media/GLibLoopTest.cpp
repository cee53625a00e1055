#include "host/media/GLibLoop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A chain of idle callbacks, each adding the next as it runs (so that each is ready only in the
// iteration after the one before), each busy for `busy`.
struct Chain {
    int left = 0;
    int ran = 0;
    std::chrono::milliseconds busy{0};

    void start() { g_idle_add(step, this); }

    static gboolean step(gpointer data)
    {
        auto* chain = static_cast<Chain*>(data);
        ++chain->ran;
        std::this_thread::sleep_for(chain->busy);
        if (--chain->left > 0) {
            chain->start();
        }
        return G_SOURCE_REMOVE;
    }
};

} // namespace

// GLib's work is spread over the loop's passes, so a frame is drawn between long callbacks: a
// pass that has run one longer than a frame leaves the next to the next pass, while quick ones
// run many to a pass. Before, a pass ran up to 64 in a row whatever they took
// (a page's first paint came in several of 15 to 20 ms, in one frame).
TEST(GLibLoop, APassLeavesTheNextCallbackToTheNextPassOnceOneHasTakenLong)
{
    Chain slow;
    slow.left = 3;
    slow.busy = std::chrono::milliseconds(40);
    slow.start();
    host::glib::dispatchPending();
    EXPECT_EQ(slow.ran, 1);
    host::glib::dispatchPending();
    EXPECT_EQ(slow.ran, 2);
    host::glib::dispatchPending();
    EXPECT_EQ(slow.ran, 3);

    // Quick ones are not spread one a pass (a pass may still lose the processor midway).
    Chain quick;
    quick.left = 10;
    quick.start();
    int passes = 0;
    while (quick.ran < 10 && passes < 10) {
        host::glib::dispatchPending();
        ++passes;
    }
    EXPECT_EQ(quick.ran, 10);
    EXPECT_LT(passes, 10);
}
