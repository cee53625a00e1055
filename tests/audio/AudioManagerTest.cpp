/*
 * Checks the shared audio manager from outside: the session category and music that a mode gives,
 * what resigning and interruptions do, and the modifiers, groups and channels around it. The
 * fixture clears the host's audio variables and makes the application active, a test then asks for
 * a manager in a mode, and tear-down ends it so the next one can be configured anew. Tables of
 * cases share one manager, so a row has to leave it fit for the next.
 */
#include "audio/ios/CDAudioManager.h"

#include "audio/AudioTestSupport.h"
#include "audio/ios/CDAudioInterruptTargetGroup.h"
#include "audio/ios/CDPropertyModifier.h"
#include "audio/ios/CDSoundEngine.h"
#include "audio/ios/CDSoundSource.h"
#include "foundation/AutoreleasePool.h"
#include "host/EnvOverride.h"
#include "host/app/App.h"
#include "host/app/NotificationCenter.h"
#include "host/media/AudioSession.h"

#include <AL/alc.h>
#include <gtest/gtest.h>

using namespace kite;
using namespace audiotest;
namespace session = host::audio;

namespace {

// Posts the interruption and runs the main run loop once, so the manager has handled it by the
// time this returns.
void interrupt(int64_t type)
{
    host::test::audioInterruption(type);
    host::RunLoop::main().runOnce();
}

// The shared manager, made for each test in the mode it asks for and ended after it.
class AudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTestDirectory();
        // Cleared first, as values inherited from the shell would change the category, the mute
        // state or the number of activation tries.
        env.unset("HOST_AUDIO_OTHER_PLAYING");
        env.unset("HOST_AUDIO_ROUTE");
        env.unset("HOST_AUDIO_ACTIVATE_FAILURES");
        if (host::app::state() != host::app::State::Active) {
            host::app::becomeActive();
        }
    }
    // Ends the manager first, then empties the pool so that autoreleased objects go before the
    // next test, and deletes the sound files last.
    void TearDown() override
    {
        CDAudioManager::end();
        PoolManager::getInstance()->getCurrentPool()->clear();
        fs::remove_all(dir);
    }
    // The mode is configured before the first sharedManager() call, which makes the instance. A
    // null result is reported with EXPECT, since ASSERT cannot be used in a function that returns
    // a value.
    CDAudioManager* manager(int mode)
    {
        CDAudioManager::configure(mode);
        CDAudioManager* made = CDAudioManager::sharedManager();
        EXPECT_NE(made, nullptr);
        return made;
    }
    std::string tone(const std::string& name, double seconds)
    {
        return writeTone(dir / name, seconds);
    }
    // Call it after music has been loaded, since it goes through the player.
    static double musicTime(CDAudioManager* m) { return m->backgroundMusic()->audioSourcePlayer()->currentTime(); }

    fs::path dir;
    EnvOverride env;
    // Built before SetUp and destroyed after TearDown, so the manager lives wholly within the
    // loop's lifetime.
    MainLoop loop;
};

} // namespace

TEST_F(AudioManagerTest, ModesChooseTheCategoryAndWhetherMusicPlays)
{
    struct Case {
        int mode;
        bool otherAudio;
        const char* category;
        bool music;
    };
    // Mode 2 is listed both ways: with other audio playing it falls back to ambient and refuses
    // music. Mode 1 keeps solo ambient and its music even then, and 9, beside other audio, ends up
    // as mode 2 does there.
    const Case cases[] = {
        {0, false, session::kCategoryAmbient, false},
        {1, true, session::kCategorySoloAmbient, true},
        {2, false, session::kCategorySoloAmbient, true},
        {2, true, session::kCategoryAmbient, false},
        {3, false, session::kCategoryPlayback, true},
        {4, false, session::kCategoryPlayAndRecord, true},
        {9, true, session::kCategoryAmbient, false},
    };
    const std::string music = tone("music.wav", 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.otherAudio ? " with other audio" : ""));
        // Set before the mode is, because the outcome of mode 2 depends on it.
        if (c.otherAudio) {
            env.set("HOST_AUDIO_OTHER_PLAYING", "1");
        } else {
            env.unset("HOST_AUDIO_OTHER_PLAYING");
        }
        // The first made in the mode, the others switched to it.
        CDAudioManager* m = CDAudioManager::sharedManagerState() == CDAudioManager::STATE_INITIALISED
            ? CDAudioManager::sharedManager()
            : manager(c.mode);
        m->setMode(c.mode);
        EXPECT_EQ(session::AudioSession::shared().category(), c.category);
        EXPECT_EQ(m->willPlayBackgroundMusic(), c.music);
        // Refused music is loaded all the same.
        m->playBackgroundMusic(music, true);
        EXPECT_EQ(m->isBackgroundMusicPlaying(), c.music);
        EXPECT_EQ(m->backgroundMusic()->state(), CDLongAudioSource::STATE_LOADED);
        EXPECT_NE(m->backgroundMusic()->audioSourcePlayer(), nullptr);
        // The music loops, so without this it could still be playing when the next row expects
        // silence.
        m->stopBackgroundMusic();
    }
}

TEST_F(AudioManagerTest, ResignBehavioursPauseStopOrLeaveTheMusic)
{
    struct Case {
        int behaviour;
        bool pausedByCaller;
        bool playsWhileResigned;
        bool playsOnReturn;
    };
    // A pause made by the caller outlives the round trip: in the second row the manager does not
    // resume what it did not pause itself. RESIGN_STOP_ALL also stays silent on return.
    const Case cases[] = {
        {CDAudioManager::RESIGN_PAUSE_AND_RESUME, false, false, true},
        {CDAudioManager::RESIGN_PAUSE_AND_RESUME, true, false, false},
        {CDAudioManager::RESIGN_STOP_ALL, false, false, false},
        {CDAudioManager::RESIGN_DO_NOTHING, false, true, true},
    };
    const std::string music = tone("music.wav", 1.0);
    CDAudioManager* m = manager(CDAudioManager::MODE_EFFECTS_AND_MUSIC);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "behaviour " << c.behaviour << (c.pausedByCaller ? ", paused" : ""));
        m->setResignBehavior(c.behaviour, true);
        // Looped, so the 1 s file cannot run out by itself and be taken for a pause.
        m->playBackgroundMusic(music, true);
        if (c.pausedByCaller) {
            m->pauseBackgroundMusic();
        }
        host::app::resignActive();
        EXPECT_EQ(m->isBackgroundMusicPlaying(), c.playsWhileResigned);
        // The category is ambient while the application is inactive, whichever behaviour is set,
        // and solo ambient again on return.
        EXPECT_EQ(session::AudioSession::shared().category(), session::kCategoryAmbient);
        host::app::becomeActive();
        EXPECT_EQ(m->isBackgroundMusicPlaying(), c.playsOnReturn);
        EXPECT_EQ(session::AudioSession::shared().category(), session::kCategorySoloAmbient);
        // The mark of a pause by the system must be gone after the return even where the music
        // stays silent.
        EXPECT_FALSE(m->backgroundMusic()->systemPaused());
        m->stopBackgroundMusic();
    }
}

TEST_F(AudioManagerTest, TheLoadedFileAgainRestartsAndPreloadingLeavesItPausedAtTheStart)
{
    CDAudioManager* m = manager(CDAudioManager::MODE_EFFECTS_AND_MUSIC);
    const std::string music = tone("music.wav", 1.0);
    m->playBackgroundMusic(music, false);
    // Far enough in that a restart shows: the position must fall from over 0.2 s to below 0.05 s.
    ASSERT_TRUE(loop.pumpUntil([&] { return musicTime(m) > 0.2; }, 30.0));
    m->playBackgroundMusic(music, false);
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
    EXPECT_LT(musicTime(m), 0.05);

    ASSERT_TRUE(loop.pumpUntil([&] { return musicTime(m) > 0.2; }, 30.0));
    // Preloading the file that is playing interrupts it: the music is paused and wound back to 0.
    m->preloadBackgroundMusic(music);
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    EXPECT_TRUE(m->backgroundMusic()->paused());
    // Time passes here so that music still running would have moved off 0.
    loop.pump(0.05);
    EXPECT_DOUBLE_EQ(musicTime(m), 0.0);
    m->resumeBackgroundMusic();
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
    // Stopped music is not resumed; rewinding plays it from the start.
    m->stopBackgroundMusic();
    m->resumeBackgroundMusic();
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    m->rewindBackgroundMusic();
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, ActivationFailingThreeTimesIsTriedFourTimesAndTheContextComesBack)
{
    const fs::path record = dir / "record.txt";
    // Both variables are set before the manager exists, so the record runs from its making to the
    // end of the interruption.
    env.set("HOST_RECORD", record.string());
    env.set("HOST_AUDIO_ACTIVATE_FAILURES", "3");
    CDAudioManager* m = manager(CDAudioManager::MODE_EFFECTS_AND_MUSIC);
    ALCcontext* context = m->soundEngine()->openALContext();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(alcGetCurrentContext(), context);

    interrupt(session::kInterruptionTypeBegan);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    // Three tries fail and the fourth succeeds within this one call, so the same context is
    // already current on the next line.
    interrupt(session::kInterruptionTypeEnded);
    EXPECT_EQ(alcGetCurrentContext(), context);
    env.unset("HOST_RECORD");
    std::ifstream in(record);
    int failed = 0;
    int succeeded = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find("audio.session.active active=1") != std::string::npos) {
            // The conditional yields one of the two counters itself, and the increment acts on
            // that one; a line without a failed result counts as a success.
            ++(line.find("result=failed") != std::string::npos ? failed : succeeded);
        }
    }
    EXPECT_EQ(failed, 3);
    EXPECT_EQ(succeeded, 1);

    // A sound that cannot start for want of a context brings the context back.
    env.unset("HOST_AUDIO_ACTIVATE_FAILURES");
    ASSERT_TRUE(m->soundEngine()->loadBuffer(0, tone("click.wav", 0.05)));
    interrupt(session::kInterruptionTypeBegan);
    ASSERT_EQ(alcGetCurrentContext(), nullptr);
    // The end of the interruption is not posted here, so the recovery comes from this failed call
    // alone; the caller has to play again to be heard.
    EXPECT_EQ(m->soundEngine()->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), CDSoundEngine::NO_SOURCE_MARKER);
    EXPECT_EQ(alcGetCurrentContext(), context);
    EXPECT_LT(m->soundEngine()->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), CDSoundEngine::MUTE_MARKER);
}

namespace {

// Counts the calls of its completion selector.
struct Listener : Ref {
    void finished() { ++calls; }
    int calls = 0;
};

// Builds a modifier set to stop its target at the end. The caller owns the returned reference and
// has to release it; a refused init is reported as a failure, but the object is still returned.
template <class Modifier>
Modifier* modifierFor(Ref* target, int type, float start, float end)
{
    auto* modifier = new Modifier();
    EXPECT_TRUE(modifier->init(target, type, start, end));
    modifier->setStopTargetWhenComplete(true);
    return modifier;
}

} // namespace

TEST_F(AudioManagerTest, EdgeCasesOfTheToolsAndTheManager)
{
    CDAudioManager* m = manager(CDAudioManager::MODE_EFFECTS_AND_MUSIC);
    CDSoundEngine* engine = m->soundEngine();
    ASSERT_TRUE(engine->loadBuffer(0, tone("tone.wav", 1.0)));
    const std::string music = tone("music.wav", 0.1);
    auto interpolated = [](int type, float start, float end, float t) {
        CDFloatInterpolator interpolator;
        interpolator.init(type, start, end);
        return interpolator.interpolate(t);
    };
    // Looping keeps the 1 s tone from ending by itself, so a source found silent was stopped by
    // the code being tested.
    auto looped = [&] {
        CDSoundSource* source = engine->soundSourceForSound(0, 0);
        source->setLooping(true);
        source->play();
        return source;
    };

    struct Case {
        const char* what;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"interpolator values",
         [&] {
             // 2 + (4 - 2) * 0.25 = 2.5.
             EXPECT_FLOAT_EQ(interpolated(CDFloatInterpolator::LINEAR, 2, 4, 0.25f), 2.5f);
             EXPECT_FLOAT_EQ(interpolated(CDFloatInterpolator::SCURVE, 0, 1, 0.5f), 0.5f);
             EXPECT_FLOAT_EQ(interpolated(CDFloatInterpolator::EXPONENTIAL, 0, 1, 0.0f), 0.0f);
             // Halfway, the rising curve gives 2^-5 - 0.001 = 0.03025, while the falling one below
             // gives plain 2^-5 = 0.03125.
             EXPECT_NEAR(interpolated(CDFloatInterpolator::EXPONENTIAL, 0, 1, 0.5f), 0.03025f, 1e-6f);
             EXPECT_NEAR(interpolated(CDFloatInterpolator::EXPONENTIAL, 1, 0, 0.5f), 0.03125f, 1e-6f);
             // An unknown type is still at 0 halfway, yet it reaches the end value at 1, as the
             // loop below checks.
             EXPECT_FLOAT_EQ(interpolated(7, 0, 1, 0.5f), 0.0f);
             for (int type : {0, 1, 2, 7}) {
                 EXPECT_FLOAT_EQ(interpolated(type, 0.2f, 0.9f, 1.0f), 0.9f) << type;
             }
         }},
        {"modifiers move their property and stop their targets at the end",
         [&] {
             // Runs a modifier from 1 to 0 by hand: halfway the property must read 0.5 with the
             // target still playing, and at 1 it must read 0 with the target stopped. It releases
             // the modifier, so each call needs a new one.
             auto check = [&](CDPropertyModifier* modifier, const std::function<float()>& property,
                              const std::function<bool()>& stopped) {
                 modifier->modify(0.5f);
                 EXPECT_NEAR(property(), 0.5f, 1e-6f);
                 EXPECT_FALSE(stopped());
                 modifier->modify(1.0f);
                 EXPECT_NEAR(property(), 0.0f, 1e-6f);
                 EXPECT_TRUE(stopped());
                 modifier->release();
             };
             CDSoundSource* source = looped();
             check(modifierFor<CDSoundSourceFader>(source, 0, 1, 0), [&] { return source->gain(); },
                   [&] { return !source->isPlaying(); });
             // The fader stopped the source, and the next check needs it playing at halfway.
             source->play();
             check(modifierFor<CDSoundSourcePanner>(source, 0, 1, 0), [&] { return source->pan(); },
                   [&] { return !source->isPlaying(); });
             source->play();
             check(modifierFor<CDSoundSourcePitchBender>(source, 0, 1, 0), [&] { return source->pitch(); },
                   [&] { return !source->isPlaying(); });
             // The engine's fader stops the engine, which is seen here through a source that the
             // engine plays.
             source = looped();
             check(modifierFor<CDSoundEngineFader>(engine, 0, 1, 0), [&] { return engine->masterGain(); },
                   [&] { return !source->isPlaying(); });
             // The fade left the master gain at 0, and later cases share the engine.
             engine->setMasterGain(1.0f);
             CDLongAudioSource* channel = m->audioSourceLoad(music, CDAudioManager::CHANNEL_OTHER);
             // Endless looping keeps the 0.1 s file from finishing before the modifier stops it.
             channel->setNumberOfLoops(-1);
             channel->play();
             // A long source stopped by its fader is left paused, so both states are checked.
             check(modifierFor<CDLongAudioSourceFader>(channel, 0, 1, 0), [&] { return channel->volume(); },
                   [&] { return channel->paused() && !channel->isPlaying(); });
             // A target of another type is refused.
             CDSoundSourceFader wrong;
             EXPECT_FALSE(wrong.init(engine, 0, 1, 0));
         }},
        {"an interrupt-target group passes its mute and enable on",
         [&] {
             auto* group = new CDAudioInterruptTargetGroup();
             group->init();
             // Muted while still empty: the targets added below are expected to take over the
             // group's mute on being added.
             group->setMute(true);
             CDLongAudioSource* channel = m->audioSourceForChannel(CDAudioManager::CHANNEL_OTHER);
             CDSoundSource* source = looped();
             group->addAudioInterruptTarget(channel);
             group->addAudioInterruptTarget(source);
             EXPECT_TRUE(channel->mute() && source->mute());
             group->setMute(false);
             EXPECT_FALSE(channel->mute() || source->mute());
             // Once removed, the source no longer follows the group, so disabling reaches the
             // channel alone.
             group->removeAudioInterruptTarget(source);
             group->setEnabled(false);
             EXPECT_FALSE(channel->enabled());
             EXPECT_TRUE(source->enabled());
             group->release();
             // The channel belongs to the manager and outlives the group; left disabled, it would
             // refuse to play in the next case.
             channel->setEnabled(true);
         }},
        {"disabling a long source that plays silences it at the start; enabling does not play",
         [&] {
             CDLongAudioSource* channel = m->audioSourceLoad(music, CDAudioManager::CHANNEL_OTHER);
             channel->setNumberOfLoops(-1);
             channel->play();
             loop.pump(0.05);
             channel->setEnabled(false);
             EXPECT_FALSE(channel->isPlaying());
             // A player that was still running would move on during this time; the position has to
             // stay at the start.
             loop.pump(0.05);
             EXPECT_DOUBLE_EQ(channel->audioSourcePlayer()->currentTime(), 0.0);
             EXPECT_FALSE(channel->play());
             channel->setEnabled(true);
             EXPECT_FALSE(channel->isPlaying());
         }},
        {"the music's completion listener hears of its end",
         [&] {
             // Lives on the stack, so the manager has to be given a null listener before the case
             // returns.
             Listener listener;
             m->setBackgroundMusicCompletionListener(&listener,
                                                     static_cast<CDAudioManager::CompletionSelector>(&Listener::finished));
             m->playBackgroundMusic(music, false);
             EXPECT_TRUE(loop.pumpUntil([&] { return listener.calls == 1; }, 30.0));
             m->setBackgroundMusicCompletionListener(nullptr, nullptr);
         }},
        {"a second manager is refused through the assertion handler",
         [&] {
             testing::internal::CaptureStderr();
             // The refusal gives null and a message on stderr, and the existing instance stays the
             // shared one.
             EXPECT_EQ(CDAudioManager::alloc(), nullptr);
             const std::string said = testing::internal::GetCapturedStderr();
             EXPECT_NE(said.find("*** Assertion failure: Attempted to allocate a second instance of a singleton."),
                       std::string::npos);
             EXPECT_EQ(CDAudioManager::sharedManager(), m);
         }},
        {"no route means a muted device",
         [&] {
             EXPECT_FALSE(m->isDeviceMuted());
             env.set("HOST_AUDIO_ROUTE", "");
             EXPECT_TRUE(m->isDeviceMuted());
             env.unset("HOST_AUDIO_ROUTE");
         }},
        {"an interruption of another type is only logged",
         [&] {
             testing::internal::CaptureStderr();
             interrupt(5);
             const std::string said = testing::internal::GetCapturedStderr();
             EXPECT_NE(said.find("Audio Session Interruption Notification case default."), std::string::npos);
             // openALContext() gives the engine's context, which an unhandled type must leave
             // current.
             EXPECT_EQ(alcGetCurrentContext(), engine->openALContext());
         }},
        {"muting the manager mutes the engine and both channels",
         [&] {
             m->setMute(true);
             EXPECT_TRUE(engine->mute());
             EXPECT_TRUE(m->audioSourceForChannel(0)->mute() && m->audioSourceForChannel(1)->mute());
             // The mute holds for music asked for later too, not just for what was loaded when it
             // was set.
             m->playBackgroundMusic(music, true);
             EXPECT_FALSE(m->isBackgroundMusicPlaying());
             m->setMute(false);
             EXPECT_FALSE(engine->mute() || m->audioSourceForChannel(1)->mute());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
        // Sounds are stopped before the pool is emptied, so that looping sources from one case do
        // not play on into the next.
        engine->stopAllSounds();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}
