/*
 * Drives the audio engine's session handler through interruptions, application state changes and
 * forced session errors, and checks the OpenAL context, the handler's flags, the director's pause
 * and exact log lines. What happens depends on the state when an interruption begins: inactive,
 * the context is released at once; active, it is kept until the application resigns. An end that
 * comes while inactive is put off to the next activation. Tear-down brings the handler back to
 * idle through further events before it ends the engine.
 */
#include "audio/ios/AudioEngineSessionHandler.h"

#include "audio/AudioEngine.h"
#include "audio/AudioTestSupport.h"
#include "audio/ios/AudioEngineImpl.h"
#include "host/EnvOverride.h"
#include "host/app/App.h"
#include "host/app/NotificationCenter.h"
#include "host/app/RunLoop.h"
#include "host/media/AudioSession.h"
#include "scene/director/Director.h"

#include <AL/alc.h>
#include <gtest/gtest.h>

using namespace kite::experimental;
using namespace audiotest;
using Handler = AudioEngineSessionHandler;

namespace {

bool isActive()
{
    return host::app::state() == host::app::State::Active;
}

// Interruptions as the platform posts them: on the main thread, delivered by its run loop.
void interrupt(int64_t type)
{
    host::test::audioInterruption(type);
    host::RunLoop::main().runOnce();
}

// The null test matters: if there were no context at all, two null pointers would compare equal
// and pass for a current one.
bool contextIsCurrent()
{
    return s_ALContext != nullptr && alcGetCurrentContext() == s_ALContext;
}

class AudioSessionHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        audioEnvironment();
        // Tests start inactive, and one that needs the active state asks for it.
        if (isActive()) {
            host::app::resignActive();
        }
        ASSERT_TRUE(AudioEngine::ensureInitialised());
        ASSERT_TRUE(contextIsCurrent());
        // Drops the start-up lines, so that counts cover the test's own events.
        logs.clear();
    }
    void TearDown() override
    {
        // Must come first: a forced failure still set would also hit the activation that the
        // events below cause.
        env.unset("HOST_AUDIO_SESSION_FAIL");
        // The handler's flags are process-wide: leave them as a new process has them.
        if (Handler::isInterrupted()) {
            // An end delivered while inactive would set resumeOnBecomingActive, so the application
            // is made active first.
            if (!isActive()) {
                host::app::becomeActive();
            }
            interrupt(host::audio::kInterruptionTypeEnded);
        }
        // Resigning is what clears this flag.
        if (Handler::pauseOnResignActive()) {
            host::app::resignActive();
        }
        if (Handler::resumeOnBecomingActive()) {
            // The flag is cleared on the change to active, which needs the application to be
            // inactive beforehand.
            if (isActive()) {
                host::app::resignActive();
            }
            host::app::becomeActive();
        }
        if (isActive()) {
            host::app::resignActive();
        }
        // Ended last, since the handler has to be there to take the events above.
        AudioEngine::end();
    }

    static constexpr const char* kBegan = "AVAudioSessionInterruptionTypeBegan";
    EnvOverride env;
    // Made before SetUp and destroyed after TearDown, so the engine starts and ends with this loop
    // standing in for the director.
    MainLoop loop;
    LogCapture logs;
};

} // namespace

TEST_F(AudioSessionHandlerTest, AnInterruptionWhileInactiveReleasesTheContextUntilTheNextActivation)
{
    EXPECT_EQ(host::audio::AudioSession::shared().category(), host::audio::kCategoryAmbient);
    interrupt(host::audio::kInterruptionTypeBegan);
    EXPECT_TRUE(Handler::isInterrupted());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    // Counted rather than just looked for, so a handler that ran twice would show.
    EXPECT_EQ(logs.count("D/AudioEngine-inl (142): AVAudioSessionInterruptionTypeBegan, application != "
                         "UIApplicationStateActive, alcMakeContextCurrent(nullptr)"),
              1);

    // The interruption is over, but the context stays released while the application is inactive;
    // the flag carries the work over to the activation.
    interrupt(host::audio::kInterruptionTypeEnded);
    EXPECT_FALSE(Handler::isInterrupted());
    EXPECT_TRUE(Handler::resumeOnBecomingActive());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_EQ(logs.count("D/AudioEngine-inl (176): AVAudioSessionInterruptionTypeEnded, application != "
                         "UIApplicationStateActive, resumeOnBecomingActive = true"),
              1);

    host::app::becomeActive();
    EXPECT_FALSE(Handler::resumeOnBecomingActive());
    EXPECT_TRUE(contextIsCurrent());
    EXPECT_TRUE(host::audio::AudioSession::shared().isActive());
    EXPECT_EQ(logs.count("D/AudioEngine-inl (193): UIApplicationDidBecomeActiveNotification"), 1);
    EXPECT_EQ(logs.count("D/AudioEngine-inl (197): UIApplicationDidBecomeActiveNotification, "
                         "alcMakeContextCurrent(s_ALContext)"),
              1);
    // The interruption ended before the activation, so the director was not paused.
    EXPECT_EQ(loop.pauses, 0);
}

TEST_F(AudioSessionHandlerTest, AnInterruptionWhileActiveWaitsForResignAndPausesTheDirectorOnActivation)
{
    host::app::becomeActive();
    interrupt(host::audio::kInterruptionTypeBegan);
    EXPECT_TRUE(contextIsCurrent()) << "kept until the application resigns";
    EXPECT_TRUE(Handler::pauseOnResignActive());
    EXPECT_EQ(logs.count("D/AudioEngine-inl (147): AVAudioSessionInterruptionTypeBegan, application == "
                         "UIApplicationStateActive, pauseOnResignActive = true"),
              1);

    // The release put off above happens here, and the flag is used up.
    host::app::resignActive();
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_FALSE(Handler::pauseOnResignActive());
    EXPECT_EQ(logs.count("D/AudioEngine-inl (183): UIApplicationWillResignActiveNotification"), 1);
    EXPECT_EQ(logs.count("D/AudioEngine-inl (187): UIApplicationWillResignActiveNotification, "
                         "alcMakeContextCurrent(nullptr)"),
              1);

    // Active again with the interruption still on: the context stays released and the director is
    // paused until the end arrives.
    host::app::becomeActive();
    EXPECT_EQ(logs.count("D/AudioEngine-inl (215): Audio session is still interrupted, pause director!"), 1);
    EXPECT_EQ(loop.pauses, 1);
    EXPECT_TRUE(loop.paused);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);

    // With the application active the end is handled at once: context and director both come back
    // in this one delivery.
    interrupt(host::audio::kInterruptionTypeEnded);
    EXPECT_TRUE(contextIsCurrent());
    EXPECT_FALSE(loop.paused);
    EXPECT_EQ(loop.resumes, 1);
    EXPECT_EQ(logs.count("D/AudioEngine-inl (158): AVAudioSessionInterruptionTypeEnded, application == "
                         "UIApplicationStateActive, alcMakeContextCurrent(s_ALContext)"),
              1);
    EXPECT_EQ(logs.count("D/AudioEngine-inl (170): AVAudioSessionInterruptionTypeEnded, director was paused, try "
                         "to resume it."),
              1);
}

TEST_F(AudioSessionHandlerTest, OtherInterruptionTypesDoNothing)
{
    interrupt(7);
    EXPECT_FALSE(Handler::isInterrupted());
    EXPECT_TRUE(contextIsCurrent());
    EXPECT_FALSE(logs.contains("D/AudioEngine-inl"));
}

TEST_F(AudioSessionHandlerTest, ASessionThatCannotBeActivatedLeavesTheContextReleased)
{
    host::app::becomeActive();
    interrupt(host::audio::kInterruptionTypeBegan);
    host::app::resignActive();
    host::app::becomeActive();
    // Set just before the end of the interruption, so that the failure falls on the activation
    // made there; the number after the colon is the code the log must show.
    env.set("HOST_AUDIO_SESSION_FAIL", "activate:77");
    interrupt(host::audio::kInterruptionTypeEnded);
    EXPECT_EQ(logs.count("E/AudioEngine-inl (162): AVAudioSessionInterruptionTypeEnded, AVAudioSession setActive "
                         "fail, 77"),
              1);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_TRUE(loop.paused) << "the director stays paused";

    // Interrupted while inactive, then the activation on return fails the same way.
    host::app::resignActive();
    interrupt(host::audio::kInterruptionTypeBegan);
    interrupt(host::audio::kInterruptionTypeEnded);
    // A different code shows that the line below comes from this failure and not from the first.
    env.set("HOST_AUDIO_SESSION_FAIL", "activate:78");
    host::app::becomeActive();
    EXPECT_EQ(logs.count("E/AudioEngine-inl (206): UIApplicationDidBecomeActiveNotification, AVAudioSession "
                         "setActive fail, 78"),
              1);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);

    host::app::resignActive();
    interrupt(host::audio::kInterruptionTypeBegan);
    interrupt(host::audio::kInterruptionTypeEnded);
    // Here setting the category fails, which is logged as its own error and also leaves the
    // context released.
    env.set("HOST_AUDIO_SESSION_FAIL", "category");
    host::app::becomeActive();
    EXPECT_EQ(logs.count("E/AudioEngine-inl (201): Fail to set audio session."), 1);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);

    env.unset("HOST_AUDIO_SESSION_FAIL");
    // Another end, with no new beginning before it, is enough while active to try the activation
    // again.
    interrupt(host::audio::kInterruptionTypeEnded);
    EXPECT_TRUE(contextIsCurrent()) << "the next successful activation restores it";
}

TEST_F(AudioSessionHandlerTest, ACategoryThatCannotBeSetIsLoggedAtStart)
{
    // SetUp has already started the engine, and the category is set at start, so it is ended and
    // started again with the failure in place.
    AudioEngine::end();
    env.set("HOST_AUDIO_SESSION_FAIL", "category");
    logs.clear();
    ASSERT_TRUE(AudioEngine::ensureInitialised());
    EXPECT_EQ(logs.count("E/AudioEngine-inl (122): Fail to set audio session."), 1);
}

TEST_F(AudioSessionHandlerTest, OlderSystemsUseTheLegacyListener)
{
    AudioEngine::end();
    env.set("HOST_OS_VERSION", "5.1");
    // Counted between the end and the new start: an unchanged number means that no notification
    // observer was added.
    const size_t observers = host::NotificationCenter::shared().observerCount(host::audio::kInterruptionNotification);
    ASSERT_TRUE(AudioEngine::ensureInitialised());
    EXPECT_EQ(host::NotificationCenter::shared().observerCount(host::audio::kInterruptionNotification), observers);

    interrupt(host::audio::kInterruptionTypeBegan);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_FALSE(Handler::isInterrupted()) << "the notification handling is not installed";
    env.set("HOST_AUDIO_SESSION_FAIL", "activate:5");
    // This listener's error is looked for on stderr rather than in the captured log lines.
    testing::internal::CaptureStderr();
    interrupt(host::audio::kInterruptionTypeEnded);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Error setting audio session active! 5\n"), std::string::npos);
    // Unlike the notification handling, the legacy listener makes the context current even after a
    // failed activation.
    EXPECT_TRUE(contextIsCurrent());

    // Gone with its back end: a later interruption touches nothing.
    AudioEngine::end();
    interrupt(host::audio::kInterruptionTypeBegan);
    interrupt(host::audio::kInterruptionTypeEnded);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
}

TEST_F(AudioSessionHandlerTest, TheDirectorItselfIsPausedAndResumed)
{
    // Only the scheduler stays the test's; pausing goes to the engine's director.
    auto& link = audioDirectorLink();
    // The loop's destructor resets the whole link, so emptying these slots needs no undoing here.
    link.isPaused = nullptr;
    link.pause = nullptr;
    link.resume = nullptr;
    kite::Director* director = kite::Director::getInstance();
    // A director paused beforehand would make the later check pass without the handler doing
    // anything.
    ASSERT_FALSE(director->isPaused());

    host::app::becomeActive();
    interrupt(host::audio::kInterruptionTypeBegan);
    host::app::resignActive();
    host::app::becomeActive();
    EXPECT_TRUE(director->isPaused());
    interrupt(host::audio::kInterruptionTypeEnded);
    EXPECT_FALSE(director->isPaused());
    EXPECT_TRUE(contextIsCurrent());
}
