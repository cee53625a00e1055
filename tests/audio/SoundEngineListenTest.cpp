/*
 * Plays tones through a bare sound engine and measures what reached the captured wave file:
 * length, pitch and loudness. A test loads its tone, plays it, then calls endAndListen(), which
 * releases the engine and reads the capture; nothing can be played after that. playThrough() waits
 * for the sound to end and adds a little silence, so soundRuns() finds one run per audible play,
 * in playing order, and the checks address them by index.
 */
#include "audio/ios/CDSoundEngine.h"

#include "audio/AudioTestSupport.h"

#include <gtest/gtest.h>

using namespace kite;
using namespace audiotest;

namespace {

constexpr double kFrame = 1.0 / kOutputRate;

// Plays through a sound engine into the captured wave file; releasing the engine closes the
// device, which completes the capture.
class SoundEngineListenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTestDirectory();
        // The output settings must stand before init() opens the device. makeTestDirectory() has
        // already made them; this call only returns them again.
        audioEnvironment();
        engine = new CDSoundEngine();
        ASSERT_TRUE(engine->init());
    }
    void TearDown() override
    {
        KITE_SAFE_RELEASE_NULL(engine);
        fs::remove_all(dir);
    }
    void loadTone(int soundId, double seconds, double frequency = 440.0)
    {
        const fs::path path = dir / ("tone" + std::to_string(soundId) + ".wav");
        ASSERT_TRUE(engine->loadBuffer(soundId, writeTone(path, seconds, frequency)));
    }
    // Plays and waits for the source to stop.
    void playThrough(int soundId, float pitch, float pan, float gain)
    {
        const ALuint source = engine->playSound(soundId, 0, pitch, pan, gain, false);
        ASSERT_LT(source, CDSoundEngine::MUTE_MARKER);
        EXPECT_TRUE(loop.pumpUntilStopped(source));
        // 2205 frames of silence, ten times the gap that soundRuns() would bridge.
        ASSERT_TRUE(loop.pumpMixed(MixerClock(), 0.05));
    }
    Capture endAndListen()
    {
        KITE_SAFE_RELEASE_NULL(engine);
        Capture capture = readCapture();
        EXPECT_FALSE(capture.left.empty());
        return capture;
    }

    fs::path dir;
    CDSoundEngine* engine = nullptr;
    MainLoop loop;
};

// Takes the stronger channel of each frame, so that a tone panned fully to one side is still
// found: left -5000 and right 200 give -5000.
std::vector<int16_t> louder(const Capture& capture)
{
    std::vector<int16_t> out(capture.left.size());
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = std::abs(capture.left[i]) > std::abs(capture.right[i]) ? capture.left[i] : capture.right[i];
    }
    return out;
}

} // namespace

TEST_F(SoundEngineListenTest, PitchTwoDoublesTheFrequencyAndHalvesTheLength)
{
    loadTone(0, 0.2);
    playThrough(0, 1.0f, 0.0f, 1.0f);
    // The same 88 cycles pass in half the time: 440 Hz for 0.2 s become 880 Hz for 0.1 s.
    playThrough(0, 2.0f, 0.0f, 1.0f);
    const Capture capture = endAndListen();
    const auto runs = soundRuns(capture.left);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NEAR(runs[0].seconds(), 0.2, 10 * kFrame);
    EXPECT_NEAR(runs[1].seconds(), 0.1, 10 * kFrame);
    EXPECT_NEAR(zeroCrossingFrequency(capture.left, runs[0]), 440.0, 2.0);
    EXPECT_NEAR(zeroCrossingFrequency(capture.left, runs[1]), 880.0, 4.0);
}

TEST_F(SoundEngineListenTest, PanMovesAMonoToneBetweenTheChannels)
{
    loadTone(0, 0.1);
    const float pans[] = {-1.0f, 0.0f, 1.0f};
    for (float pan : pans) {
        playThrough(0, 1.0f, pan, 1.0f);
    }
    const Capture capture = endAndListen();
    const std::vector<int16_t> either = louder(capture);
    const auto runs = soundRuns(either);
    ASSERT_EQ(runs.size(), 3u);
    const double left[] = {double(peak(capture.left, runs[0])), double(peak(capture.left, runs[1])),
                           double(peak(capture.left, runs[2]))};
    const double right[] = {double(peak(capture.right, runs[0])), double(peak(capture.right, runs[1])),
                            double(peak(capture.right, runs[2]))};
    EXPECT_GT(left[0], 2 * right[0]);
    EXPECT_NEAR(left[1] / right[1], 1.0, 0.02);
    EXPECT_GT(right[2], 2 * left[2]);
    // The two extremes mirror each other: as loud on the left at -1 as on the right at 1.
    EXPECT_NEAR(left[0] / right[2], 1.0, 0.02);
}

TEST_F(SoundEngineListenTest, GainMasterGainAndMuteScaleTheAmplitude)
{
    loadTone(0, 0.1);
    playThrough(0, 1.0f, 0.0f, 1.0f);
    playThrough(0, 1.0f, 0.0f, 0.5f);
    engine->setMasterGain(0.5f);
    playThrough(0, 1.0f, 0.0f, 1.0f);
    // Muted, a sound still gets a source and plays, at listener gain 0.
    engine->setMute(true);
    playThrough(0, 1.0f, 0.0f, 1.0f);
    engine->setMute(false);
    // Master gain is still 0.5. The muted play is silent and makes no run, so five plays give four
    // runs and this one is runs[3].
    playThrough(0, 1.0f, 0.0f, 1.0f);
    const Capture capture = endAndListen();
    const auto runs = soundRuns(capture.left);
    ASSERT_EQ(runs.size(), 4u);
    const double full = peak(capture.left, runs[0]);
    // Well above the threshold of 300 in soundRuns(), so that the plays at half the level are
    // found too.
    EXPECT_GT(full, 3000);
    EXPECT_NEAR(peak(capture.left, runs[1]) / full, 0.5, 0.01);
    EXPECT_NEAR(peak(capture.left, runs[2]) / full, 0.5, 0.01);
    EXPECT_NEAR(peak(capture.left, runs[3]) / full, 0.5, 0.01);
}

TEST_F(SoundEngineListenTest, ALoopedEffectPlaysOnUntilStopped)
{
    // 0.25 s of 440 Hz is a whole number of cycles: the loop joins without a gap.
    loadTone(0, 0.25);
    const MixerClock mixer;
    const double start = mixer.seconds();
    const ALuint source = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
    ASSERT_LT(source, CDSoundEngine::MUTE_MARKER);
    // Nearly three rounds of the 0.25 s tone; without looping the run would fall short of 0.6 s.
    ASSERT_TRUE(loop.pumpMixed(mixer, 0.7));
    engine->stopSound(source);
    // Measured, because the mixer may have gone past 0.7 s by the time of the stop.
    const double played = mixer.seconds() - start;
    ASSERT_TRUE(loop.pumpMixed(mixer, 0.1));
    const Capture capture = endAndListen();
    const auto runs = soundRuns(capture.left);
    // A gap of 220 frames or more at a join would split this into several runs.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_GT(runs[0].seconds(), 0.6);
    EXPECT_LT(runs[0].seconds(), played + 0.05);
    EXPECT_NEAR(zeroCrossingFrequency(capture.left, runs[0]), 440.0, 2.0);
}
