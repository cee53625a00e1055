#include "host/media/VideoFrameQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using host::VideoFrame;
using host::VideoFrameQueue;

namespace {

constexpr int64_t kFrame = 33'333'333; // 30 frames a second, in nanoseconds

VideoFrame frameAt(int index)
{
    VideoFrame frame;
    frame.pts = index * kFrame;
    frame.duration = kFrame;
    frame.width = 1;
    frame.height = 1;
    frame.rgba = {static_cast<uint8_t>(index), 0, 0, 255};
    return frame;
}

// A plain thread stands for the streaming thread: it pushes while there is room and otherwise
// leaves the frame where it is (as the sink keeps it) and tries again.
std::thread producer(VideoFrameQueue& queue, int count, std::atomic<bool>& stop)
{
    return std::thread([&queue, count, &stop] {
        for (int i = 0; i < count && !stop; ) {
            if (queue.full()) {
                std::this_thread::yield();
                continue;
            }
            queue.push(frameAt(i));
            ++i;
        }
    });
}

TEST(VideoFrameQueueTest, TheMainThreadGetsEveryDueFrameInOrderWithinTheBound)
{
    VideoFrameQueue queue(4);
    std::atomic<int> wakes{0};
    queue.setWakeUp([&] { ++wakes; });
    std::atomic<bool> stop{false};
    constexpr int kCount = 300;
    std::thread streaming = producer(queue, kCount, stop);

    // The position moves one frame at a time; each due frame is shown once, none goes back.
    int last = -1;
    size_t most = 0;
    for (int step = 0; last < kCount - 1; ++step) {
        ASSERT_LT(step, 10'000'000) << "the producer stalled at frame " << last;
        most = std::max(most, queue.size());
        const int64_t position = (last + 1) * kFrame;
        if (auto frame = queue.takeUpTo(position)) {
            const int index = static_cast<int>(frame->pts / kFrame);
            EXPECT_EQ(frame->rgba[0], static_cast<uint8_t>(index)) << "the picture travels with its time";
            EXPECT_EQ(index, last + 1) << "frames arrive in order, none skipped at a one-frame step";
            last = index;
        } else {
            std::this_thread::yield();
        }
    }
    streaming.join();
    EXPECT_LE(most, 4u) << "decoding runs no further ahead than the bound";
    EXPECT_EQ(wakes, kCount);
    EXPECT_EQ(queue.lastFrameEnd(), kCount * kFrame);
}

TEST(VideoFrameQueueTest, FlushingDropsWhatArrivesAndTheNewestOnlyModeKeepsOne)
{
    VideoFrameQueue queue(4);
    std::atomic<bool> stop{false};

    // A seek: the main thread flushes while the producer runs; nothing pushed then is kept, and
    // after the flush the queue takes frames again from wherever they start.
    std::thread streaming = producer(queue, 1000, stop);
    queue.setFlushing(true);
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_FALSE(queue.takeUpTo(INT64_MAX));
    EXPECT_EQ(queue.lastFrameEnd(), 0);
    stop = true;
    streaming.join();
    queue.setFlushing(false);
    EXPECT_TRUE(queue.push(frameAt(30)));
    EXPECT_FALSE(queue.takeUpTo(29 * kFrame)) << "not due before its time";
    ASSERT_TRUE(queue.hasFrameAfter(29 * kFrame));
    EXPECT_EQ(queue.takeUpTo(31 * kFrame)->pts, 30 * kFrame);

    // Out-of-order arrivals (two threads may hand frames over) are put back in order.
    queue.push(frameAt(3));
    queue.push(frameAt(1));
    queue.push(frameAt(2));
    EXPECT_EQ(queue.takeUpTo(1 * kFrame)->pts, 1 * kFrame);
    EXPECT_EQ(queue.takeUpTo(3 * kFrame)->pts, 3 * kFrame) << "the newest due frame; older ones go";
    EXPECT_EQ(queue.size(), 0u);

    // The real clock: the producer is never held back and only the newest frame waits.
    queue.setKeepNewestOnly(true);
    stop = false;
    streaming = producer(queue, 200, stop);
    streaming.join();
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.takeNewest()->pts, 199 * kFrame);
}

} // namespace
