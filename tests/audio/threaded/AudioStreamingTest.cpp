#include "audio/AudioEngine.h"

#include "audio/AudioTestSupport.h"
#include "audio/ios/AudioEngineImpl.h"
#include "host/AudioSession.h"
#include "host/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kite::experimental;
using namespace audiotest;
using State = AudioEngine::AudioState;

namespace {

using Clock = std::chrono::steady_clock;

// 1.5 s of stereo at 192 kHz is over 1 MiB of PCM, so it streams; 660 whole cycles of 440 Hz,
// so a loop joins without a click.
constexpr double kStreamSeconds = 1.5;
constexpr int kStreamRate = 192000;

class AudioStreamingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = audioEnvironment().dir / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
        path = writeTone(dir / "long.wav", kStreamSeconds, 440.0, kStreamRate, 2);
    }
    void TearDown() override
    {
        std::printf("DBG longest gap %.3f\n", mainLoop.longestFrameGap);
        AudioEngine::end();
        fs::remove_all(dir);
    }

    int playStarted(bool loop = false)
    {
        const int audioID = AudioEngine::play2d(path, loop);
        EXPECT_GE(audioID, 0);
        EXPECT_TRUE(mainLoop.pumpUntil([&] { return AudioEngine::getState(audioID) == State::PLAYING; }, 5.0));
        AudioPlayer* player = AudioEngineImpl::instance()->findPlayer(audioID);
        EXPECT_NE(player, nullptr);
        EXPECT_TRUE(player && player->isStreaming());
        return audioID;
    }
    static ALint sourceValue(int audioID, ALenum what)
    {
        ALint value = -1;
        alGetSourcei(AudioEngineImpl::instance()->findPlayer(audioID)->getSource(), what, &value);
        return value;
    }
    bool waitRemoved(int audioID, double seconds)
    {
        return mainLoop.pumpUntil([&] { return AudioEngine::getState(audioID) == State::ERROR; }, seconds);
    }
    std::vector<SoundRun> endAndListen()
    {
        const auto start = Clock::now();
        AudioEngine::end();
        endSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        captured = readCaptureLeft();
        return soundRuns(captured);
    }

    fs::path dir;
    std::string path;
    MainLoop mainLoop;
    std::vector<int16_t> captured;
    double endSeconds = 0;
};

} // namespace

TEST_F(AudioStreamingTest, ALongFilePlaysThroughThreeQueuedBuffersAndEnds)
{
    const int audioID = playStarted();
    AudioCache* cache = AudioEngineImpl::instance()->findCache(path);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->getQueBufferFrames(), 9600u);
    EXPECT_EQ(sourceValue(audioID, AL_BUFFERS_QUEUED), 3);
    EXPECT_FALSE(AudioEngineImpl::instance()->findPlayer(audioID)->isRefillThreadExited());

    // The refill thread stops at the end of the file; the queued chunks play out, then the sweep
    // removes the id.
    bool threadEndedFirst = false;
    ASSERT_TRUE(mainLoop.pumpUntil(
        [&] {
            AudioPlayer* player = AudioEngineImpl::instance()->findPlayer(audioID);
            if (player && player->isRefillThreadExited()) {
                threadEndedFirst = true;
            }
            return player == nullptr;
        },
        5.0));
    EXPECT_TRUE(threadEndedFirst);

    const auto runs = endAndListen();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(runs[0].seconds(), kStreamSeconds, 0.005);
    EXPECT_NEAR(zeroCrossingFrequency(captured, runs[0]), 440.0, 2.0);
}

TEST_F(AudioStreamingTest, ALoopingStreamGoesOnFromFrameZeroWithoutAGap)
{
    const int audioID = playStarted(true);
    mainLoop.pump(2.2);
    EXPECT_EQ(AudioEngine::getState(audioID), State::PLAYING);
    EXPECT_EQ(sourceValue(audioID, AL_BUFFERS_QUEUED), 3);
    const auto runs = endAndListen();
    ASSERT_EQ(runs.size(), 1u) << "no gap at the loop point";
    EXPECT_GT(runs[0].seconds(), 2.1);
    const size_t wrap = runs[0].begin + static_cast<size_t>(kStreamSeconds * kOutputRate);
    const SoundRun acrossTheLoop{wrap - kOutputRate / 5, wrap + kOutputRate / 5};
    EXPECT_NEAR(zeroCrossingFrequency(captured, acrossTheLoop), 440.0, 2.0);
}

TEST_F(AudioStreamingTest, EndFromTheMainThreadStopsTheRefillPromptly)
{
    playStarted();
    mainLoop.pump(0.4);
    const auto runs = endAndListen();
    // Shutting down lets the source play out its three queued chunks (0.15 s) at most.
    EXPECT_LT(endSeconds, 0.4);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_GT(runs[0].seconds(), 0.35);
    EXPECT_LT(runs[0].seconds(), 0.75);
}

TEST_F(AudioStreamingTest, APausedStreamWaitsAndGoesOnAfterTheResume)
{
    const int audioID = playStarted();
    mainLoop.pump(0.3);
    AudioEngine::pauseAll();
    const auto pausedAt = Clock::now();
    mainLoop.pump(0.3);
    EXPECT_EQ(sourceValue(audioID, AL_SOURCE_STATE), AL_PAUSED);
    EXPECT_EQ(sourceValue(audioID, AL_BUFFERS_QUEUED), 3);
    AudioEngine::resumeAll();
    const double pause = std::chrono::duration<double>(Clock::now() - pausedAt).count();
    ASSERT_TRUE(waitRemoved(audioID, 5.0));

    const auto runs = endAndListen();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NEAR(static_cast<double>(runs[1].begin - runs[0].end) / kOutputRate, pause, 0.05);
    EXPECT_NEAR(runs[0].seconds() + runs[1].seconds(), kStreamSeconds, 0.005);
}

TEST_F(AudioStreamingTest, EndWhilePausedDoesNotWaitForBuffersThatNeverPlay)
{
    playStarted();
    mainLoop.pump(0.2);
    AudioEngine::pauseAll();
    const auto runs = endAndListen();
    EXPECT_LT(endSeconds, 1.0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_LT(runs[0].seconds(), 0.4);
}

TEST_F(AudioStreamingTest, EndDuringAnInterruptionDoesNotWaitForTheSwitchedOffSource)
{
    playStarted();
    mainLoop.pump(0.1);
    // The application is not active here, so the interruption releases the context at once.
    host::test::audioInterruption(host::audio::kInterruptionTypeBegan);
    host::RunLoop::main().runOnce();
    ASSERT_EQ(alcGetCurrentContext(), nullptr);
    mainLoop.pump(0.1);
    endAndListen();
    EXPECT_LT(endSeconds, 1.0);
    host::test::audioInterruption(host::audio::kInterruptionTypeEnded);
    host::RunLoop::main().runOnce();
}

TEST_F(AudioStreamingTest, BufferNotificationsFromAnotherThreadWakeTheRefill)
{
    const int first = playStarted();
    const int second = playStarted();
    const ALuint source = AudioEngineImpl::instance()->findPlayer(first)->getSource();
    std::atomic<bool> stop{false};
    std::thread notifier([&] {
        while (!stop) {
            AudioEngineImpl::onBuffersProcessed(source, AL_BUFFERS_PROCESSED, nullptr);
            AudioEngineImpl::onBuffersProcessed(source, 0x1234, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The sweep and the starts change the player table meanwhile.
    const int third = AudioEngine::play2d(path);
    mainLoop.pump(0.5);
    stop = true;
    notifier.join();
    EXPECT_EQ(AudioEngine::getState(first), State::PLAYING);
    EXPECT_EQ(AudioEngine::getState(second), State::PLAYING);
    EXPECT_EQ(AudioEngine::getState(third), State::PLAYING);
    EXPECT_EQ(sourceValue(first, AL_BUFFERS_QUEUED), 3);
}
