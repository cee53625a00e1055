/*
 * Plays a 0.8 s music tone through the manager, interrupts it part way, then plays an effect and
 * measures the captured output. Durations are counted on the mixer's clock, the timeline the
 * capture is on, so a slow machine does not upset them. The manager is ended before the capture is
 * read.
 */
#include "audio/ios/CDAudioManager.h"

#include "audio/AudioTestSupport.h"
#include "audio/ios/CDSoundEngine.h"
#include "host/app/App.h"
#include "host/media/AudioSession.h"

#include <gtest/gtest.h>

using namespace kite;
using namespace audiotest;

namespace {

void interrupt(int64_t type)
{
    host::test::audioInterruption(type);
    host::RunLoop::main().runOnce();
}

} // namespace

// Music and effects mix into one output: the capture hears both on one timeline.
TEST(AudioManagerListenTest, MusicIsHeardAnInterruptionSilencesItAndItsEndBringsItBack)
{
    const fs::path dir = makeTestDirectory();
    MainLoop loop;
    if (host::app::state() != host::app::State::Active) {
        host::app::becomeActive();
    }
    CDAudioManager::configure(CDAudioManager::MODE_EFFECTS_AND_MUSIC);
    CDAudioManager* m = CDAudioManager::sharedManager();
    ASSERT_NE(m, nullptr);
    // The engine's master gain is not the music's.
    m->soundEngine()->setMasterGain(0.5f);
    ASSERT_TRUE(m->soundEngine()->loadBuffer(0, writeTone(dir / "effect.wav", 0.1, 880.0)));

    const MixerClock mixer;
    m->playBackgroundMusic(writeTone(dir / "music.wav", 0.8), false);
    ASSERT_TRUE(loop.pumpMixed(mixer, 0.3));
    interrupt(host::audio::kInterruptionTypeBegan);
    const double silenced = mixer.seconds();
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    ASSERT_TRUE(loop.pumpMixed(mixer, 0.3));
    interrupt(host::audio::kInterruptionTypeEnded);
    // Taken in mixed time, so that it can be compared with the silence found in the capture.
    const double interruption = mixer.seconds() - silenced;
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
    ASSERT_TRUE(loop.pumpUntil([&] { return !m->isBackgroundMusicPlaying(); }, 30.0));
    // Mixed silence keeps the effect apart from the music's tail; without it the two could count
    // as one run.
    ASSERT_TRUE(loop.pumpMixed(mixer, 0.1));
    const ALuint effect = m->soundEngine()->playSound(0, 0, 1.0f, 0.0f, 1.0f, false);
    EXPECT_LT(effect, CDSoundEngine::MUTE_MARKER);
    // Heard whole before the end, however far the mixer lags.
    EXPECT_TRUE(loop.pumpUntilStopped(effect));
    ASSERT_TRUE(loop.pumpMixed(mixer, 0.05));
    CDAudioManager::end();

    const Capture capture = readCapture();
    const auto runs = soundRuns(capture.left);
    ASSERT_EQ(runs.size(), 3u);
    const double gap = static_cast<double>(runs[1].begin - runs[0].end) / kOutputRate;
    EXPECT_NEAR(gap, interruption, 0.08);
    // Resumed, the music gives about 0.3 + 0.5 = 0.8 s; started afresh it would give 0.3 + 0.8 =
    // 1.1 s.
    EXPECT_NEAR(runs[0].seconds() + runs[1].seconds(), 0.8, 0.02);
    EXPECT_NEAR(zeroCrossingFrequency(capture.left, runs[1]), 440.0, 2.0);
    EXPECT_NEAR(zeroCrossingFrequency(capture.left, runs[2]), 880.0, 4.0);
    // The halved master gain reaches the effect alone; were the music scaled too, the ratio would
    // be 1.
    EXPECT_NEAR(double(peak(capture.left, runs[2])) / peak(capture.left, runs[0]), 0.5, 0.02);
    fs::remove_all(dir);
}
