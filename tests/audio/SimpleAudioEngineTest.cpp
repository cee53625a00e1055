/*
 * Checks the effect and music facade in two ways: by the buffer ids and answers it leaves in the
 * sound engine, and by measuring the wave file the output is captured to. SetUp() gets the shared
 * facade and borrows the engine behind it from the audio manager; TearDown() ends the facade,
 * which also finishes the capture. The first test is one long sequence whose cases build on the
 * ids that earlier ones used up or gave back. The second plays music, then an effect, and listens.
 */
#include "audio/ios/SimpleAudioEngine.h"

#include "audio/AudioTestSupport.h"
#include "audio/ios/CDAudioManager.h"
#include "audio/ios/CDSoundEngine.h"
#include "audio/ios/CDSoundSource.h"
#include "foundation/AutoreleasePool.h"
#include "host/storage/Bundle.h"

#include <gtest/gtest.h>

using namespace kite;
using namespace audiotest;

namespace {

class SimpleAudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTestDirectory();
        CDAudioManager::configure(CDAudioManager::MODE_EFFECTS_AND_MUSIC);
        facade = SimpleAudioEngine::sharedEngine();
        ASSERT_NE(facade, nullptr);
        engine = CDAudioManager::sharedManager()->soundEngine();
    }
    void TearDown() override
    {
        // The listening test has already ended the facade by then, so this call must also work a
        // second time. From here on facade and engine are stale.
        SimpleAudioEngine::end();
        PoolManager::getInstance()->getCurrentPool()->clear();
        fs::remove_all(dir);
    }
    std::string tone(const std::string& name, double seconds = 0.3, double frequency = 440.0)
    {
        return writeTone(dir / name, seconds, frequency);
    }
    static bool isSource(ALuint answer) { return answer < CDSoundEngine::MUTE_MARKER; }

    fs::path dir;
    SimpleAudioEngine* facade = nullptr;
    CDSoundEngine* engine = nullptr;
    MainLoop loop;
};

} // namespace

TEST_F(SimpleAudioEngineTest, EffectsAreLoadedOnceAndTheirIdsReused)
{
    struct Case {
        const char* what;
        std::function<void()> check;
    };
    // These run in order on one facade. The ids they expect follow from the loads and unloads
    // before them, so moving or dropping a case shifts the numbers of the later ones.
    const Case cases[] = {
        {"one load for two plays, on two sources of group 0",
         [&] {
             const std::string a = tone("a.wav");
             const ALuint first = facade->playEffect(a, false);
             const ALuint second = facade->playEffect(a, false);
             EXPECT_TRUE(isSource(first) && isSource(second));
             EXPECT_NE(first, second);
             EXPECT_TRUE(engine->validateBufferId(0));
             EXPECT_FALSE(engine->validateBufferId(1));
         }},
        {"released ids are reused, the last released first",
         [&] {
             facade->preloadEffect(tone("b.wav"));
             facade->preloadEffect(tone("c.wav"));
             facade->unloadEffect(dir / "a.wav");
             facade->unloadEffect(dir / "b.wav");
             EXPECT_FALSE(engine->validateBufferId(0) || engine->validateBufferId(1));
             // Ids were freed in the order 0, 1, so d.wav gets 1 and e.wav then gets 0. Id 3 stays
             // unused because c.wav still holds 2 and nothing new was needed.
             facade->preloadEffect(tone("d.wav"));
             EXPECT_TRUE(engine->validateBufferId(1));
             EXPECT_FALSE(engine->validateBufferId(0));
             facade->preloadEffect(tone("e.wav"));
             EXPECT_TRUE(engine->validateBufferId(0));
             EXPECT_FALSE(engine->validateBufferId(3));
         }},
        {"a relative and an absolute path are two ids",
         [&] {
             fs::create_directories(dir / "bundle" / "sounds");
             writeTone(dir / "bundle" / "sounds" / "f.wav", 0.1);
             host::setBundleDirectory((dir / "bundle").string());
             facade->preloadEffect("sounds/f.wav");
             facade->preloadEffect((dir / "bundle" / "sounds" / "f.wav").string());
             host::setBundleDirectory("");
             // It is one file, but the key is the path as given, so it takes ids 3 and 4.
             EXPECT_TRUE(engine->validateBufferId(3) && engine->validateBufferId(4));
         }},
        {"a file that cannot be loaded gives the mute marker and its id waits for the next",
         [&] {
             EXPECT_EQ(facade->playEffect((dir / "missing.wav").string(), false), CDSoundEngine::MUTE_MARKER);
             EXPECT_EQ(facade->soundSourceForFile((dir / "missing.wav").string()), nullptr);
             EXPECT_FALSE(engine->validateBufferId(5));
             // Both failed tries gave id 5 back, so g.wav gets it and 6 is still untouched.
             facade->preloadEffect(tone("g.wav"));
             EXPECT_TRUE(engine->validateBufferId(5));
             EXPECT_FALSE(engine->validateBufferId(6));
         }},
        {"muted, effects still get source names",
         [&] {
             facade->setMute(true);
             EXPECT_TRUE(engine->mute());
             EXPECT_TRUE(isSource(facade->playEffect(dir / "g.wav", true, 1.5f, -0.5f, 0.7f)));
             facade->setMute(false);
         }},
        {"a sound source for a file, and the effects volume as the master gain",
         [&] {
             CDSoundSource* source = facade->soundSourceForFile(dir / "g.wav");
             ASSERT_NE(source, nullptr);
             EXPECT_EQ(source->soundId(), 5);
             facade->setEffectsVolume(0.25f);
             EXPECT_FLOAT_EQ(engine->masterGain(), 0.25f);
             EXPECT_FLOAT_EQ(facade->effectsVolume(), 0.25f);
         }},
        {"a second facade is refused",
         [&] {
             testing::internal::CaptureStderr();
             EXPECT_EQ(SimpleAudioEngine::alloc(), nullptr);
             EXPECT_NE(testing::internal::GetCapturedStderr().find("Attempted to allocate a second instance"),
                       std::string::npos);
             EXPECT_EQ(SimpleAudioEngine::sharedEngine(), facade);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
        // The looped effect of the muted case would otherwise play on into the next ones.
        facade->stopAllEffects();
    }
}

TEST_F(SimpleAudioEngineTest, AnEffectAndTheMusicAreHeard)
{
    facade->setBackgroundMusicVolume(0.5f);
    EXPECT_FLOAT_EQ(facade->backgroundMusicVolume(), 0.5f);
    facade->playBackgroundMusic(tone("music.wav", 0.3), false);
    EXPECT_TRUE(facade->isBackgroundMusicPlaying());
    EXPECT_TRUE(facade->willPlayBackgroundMusic());
    // Built after the facade is running, since the clock takes its device from the current
    // context.
    const MixerClock mixer;
    ASSERT_TRUE(loop.pumpUntil([&] { return !facade->isBackgroundMusicPlaying(); }, 30.0));
    // Silence between the two sounds: 0.1 s is 4410 frames, far over the 220 below which
    // soundRuns() would join them into one.
    ASSERT_TRUE(loop.pumpMixed(mixer, 0.1));
    const ALuint effect = facade->playEffect(tone("effect.wav", 0.2, 880.0), false);
    ASSERT_TRUE(isSource(effect));
    // Heard whole before the end, however far the mixer lags.
    EXPECT_TRUE(loop.pumpUntilStopped(effect));
    ASSERT_TRUE(loop.pumpMixed(mixer, 0.05));
    // Only a closed device leaves a complete wave file, so the facade ends before the capture is
    // read.
    SimpleAudioEngine::end();

    const Capture capture = readCapture();
    const auto runs = soundRuns(capture.left);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NEAR(runs[0].seconds(), 0.3, 0.01);
    EXPECT_NEAR(runs[1].seconds(), 0.2, 0.01);
    EXPECT_NEAR(zeroCrossingFrequency(capture.left, runs[0]), 440.0, 2.0);
    EXPECT_NEAR(zeroCrossingFrequency(capture.left, runs[1]), 880.0, 4.0);
    // Both files have the same amplitude, so the ratio shows the music volume of 0.5 alone.
    EXPECT_NEAR(double(peak(capture.left, runs[0])) / peak(capture.left, runs[1]), 0.5, 0.02);
}
