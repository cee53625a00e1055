#include "audio/AudioEngine.h"

#include "audio/AudioTestSupport.h"

#include <gtest/gtest.h>

using namespace kite::experimental;
using namespace audiotest;
using State = AudioEngine::AudioState;

namespace {

// Plays through the engine into the captured wave file, then reads what was mixed.
class AudioListenTest : public EngineTest {
protected:
    std::string preloadedTone(double seconds, double frequency = 440.0)
    {
        const std::string path = writeTone(dir / "tone.wav", seconds, frequency);
        bool done = false;
        AudioEngine::preload(path, [&](bool ok) {
            EXPECT_TRUE(ok);
            done = true;
        });
        EXPECT_TRUE(loop.pumpUntil([&] { return done; }, 30.0));
        return path;
    }
    bool waitRemoved(int audioID, double seconds)
    {
        return loop.pumpUntil([&] { return AudioEngine::getState(audioID) == State::ERROR; }, seconds);
    }
    // Ends the engine, which completes the capture, and finds the stretches of sound in it.
    std::vector<SoundRun> endAndListen()
    {
        AudioEngine::end();
        captured = readCaptureLeft();
        EXPECT_FALSE(captured.empty());
        return soundRuns(captured);
    }

    MainLoop loop;
    std::vector<int16_t> captured;
};

constexpr double kFrame = 1.0 / kOutputRate;

} // namespace

TEST_F(AudioListenTest, ATonePlaysAtItsFrequencyForItsLength)
{
    const std::string path = preloadedTone(0.3);
    const int audioID = AudioEngine::play2d(path);
    ASSERT_GE(audioID, 0);
    ASSERT_TRUE(waitRemoved(audioID, 30.0));
    const auto runs = endAndListen();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(runs[0].seconds(), 0.3, 10 * kFrame);
    EXPECT_NEAR(zeroCrossingFrequency(captured, runs[0]), 440.0, 2.0);
}

TEST_F(AudioListenTest, PauseAndResumeLeaveAGapOfThePause)
{
    const std::string path = preloadedTone(0.6);
    const MixerClock mixer;
    const int audioID = AudioEngine::play2d(path);
    ASSERT_TRUE(loop.pumpUntil([&] { return AudioEngine::getState(audioID) == State::PLAYING; }, 30.0));
    ASSERT_TRUE(loop.pumpMixed(mixer, 0.2));
    AudioEngine::pauseAll();
    const double pausedAt = mixer.seconds();
    ASSERT_TRUE(loop.pumpMixed(mixer, 0.3));
    AudioEngine::resumeAll();
    const double pause = mixer.seconds() - pausedAt;
    ASSERT_TRUE(waitRemoved(audioID, 30.0));

    const auto runs = endAndListen();
    ASSERT_EQ(runs.size(), 2u);
    const double gap = static_cast<double>(runs[1].begin - runs[0].end) / kOutputRate;
    // The mixer works in updates of 1024 frames (23 ms), which bounds how exactly a pause lands.
    EXPECT_NEAR(gap, pause, 0.08);
    EXPECT_NEAR(runs[0].seconds() + runs[1].seconds(), 0.6, 0.01);
    EXPECT_NEAR(zeroCrossingFrequency(captured, runs[1]), 440.0, 2.0);
}

TEST_F(AudioListenTest, EndStopsASoundAtOnce)
{
    const std::string path = preloadedTone(3.0);
    const MixerClock mixer;
    const auto start = std::chrono::steady_clock::now();
    const int audioID = AudioEngine::play2d(path);
    ASSERT_GE(audioID, 0);
    ASSERT_TRUE(loop.pumpMixed(mixer, 0.3));
    AudioEngine::end();
    const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto runs = endAndListen();
    ASSERT_EQ(runs.size(), 1u);
    // Up to the moment end() returned, far short of the tone's 3 s; a mixer that lagged a busy
    // machine when the tone began catches up later, so the bound leaves room for that.
    EXPECT_GT(runs[0].seconds(), 0.2);
    EXPECT_LT(runs[0].seconds(), played + 0.5);
}

TEST_F(AudioListenTest, VolumeScalesTheAmplitude)
{
    const std::string path = preloadedTone(0.15);
    const MixerClock mixer;
    // -1 plays silently, 3 as 1.
    const float volumes[] = {1.0f, 0.25f, 3.0f, -1.0f};
    for (float volume : volumes) {
        const int audioID = AudioEngine::play2d(path, false, volume);
        ASSERT_GE(audioID, 0);
        ASSERT_TRUE(waitRemoved(audioID, 30.0));
        ASSERT_TRUE(loop.pumpMixed(mixer, 0.05));
    }
    const auto runs = endAndListen();
    ASSERT_EQ(runs.size(), 3u);
    const double full = peak(captured, runs[0]);
    EXPECT_GT(full, 3000);
    EXPECT_NEAR(peak(captured, runs[1]) / full, 0.25, 0.01);
    EXPECT_NEAR(peak(captured, runs[2]) / full, 1.0, 0.01);
}

TEST_F(AudioListenTest, ALoopingToneRunsOnUntilTheEnd)
{
    // 0.25 s of 440 Hz is a whole number of cycles, so the loop joins without a click.
    const std::string path = preloadedTone(0.25);
    const MixerClock mixer;
    const auto start = std::chrono::steady_clock::now();
    const int audioID = AudioEngine::play2d(path, true);
    ASSERT_GE(audioID, 0);
    ASSERT_TRUE(loop.pumpMixed(mixer, 0.9));
    EXPECT_EQ(AudioEngine::getState(audioID), State::PLAYING);
    AudioEngine::end();
    const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto runs = endAndListen();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_GT(runs[0].seconds(), 0.75);
    EXPECT_LT(runs[0].seconds(), played + 0.5) << "a lagging mixer catches up, as above";
    EXPECT_NEAR(zeroCrossingFrequency(captured, runs[0]), 440.0, 2.0);
}
