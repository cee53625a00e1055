/*
 * Responds to audio-session interruptions and application state changes by taking the OpenAL
 * context off and putting it back, and by pausing or resuming the director. On system versions
 * above 5, three notification observers lead through handleInterruption to a handler per event. On
 * older ones a single static listener switches the context directly and leaves the flags alone.
 * The flags are file-level state that carries what one notification found over to a later one, so
 * the outcome depends on the order in which they arrive.
 */
#include "audio/ios/AudioEngineSessionHandler.h"

#include "audio/AudioDirectorLink.h"
#include "audio/ios/AudioEngineImpl.h"
#include "foundation/Log.h"
#include "host/app/App.h"
#include "host/app/Device.h"
#include "host/app/Log.h"
#include "host/media/AudioSession.h"

#include <AL/alc.h>

#include <cstdlib>
#include <variant>

namespace kite::experimental {

namespace {

// True from a begin notification to the matching end, whatever the application state. It is
// cleared before the session is reactivated, so it stays false even if that fails.
bool s_interrupted = false;
// An interruption began while the application was active; the context stays current until the
// application resigns active.
bool s_pauseOnResignActive = false;
// An interruption ended while the application was not active; restoring the context is left to the
// next activation.
bool s_resumeOnBecomingActive = false;

bool applicationIsActive()
{
    return host::app::state() == host::app::State::Active;
}

// Makes the engine's context current again, releasing whatever context is current now.
void restoreContext()
{
    if (alcGetCurrentContext()) {
        alcMakeContextCurrent(nullptr);
    }
    alcMakeContextCurrent(s_ALContext);
}

} // namespace

AudioEngineSessionHandler::AudioEngineSessionHandler()
{
    auto& center = host::NotificationCenter::shared();
    auto& session = host::audio::AudioSession::shared();
    // atoi reads only the leading number: "5.1.1" gives 5 and takes the legacy path, "10.3" gives
    // 10 and takes the notifications.
    if (std::atoi(host::device::systemVersion().c_str()) <= 5) {
        _legacy = true;
        host::audio::initializeLegacySession(&AudioEngineSessionHandler::audioSessionInterruptionListener, this);
    } else {
        // The callbacks hold this and the bare name pointer, so the destructor has to remove them,
        // and the names passed in must outlive the observers.
        auto handler = [this](const char* name) {
            return [this, name](const void*, const host::NotificationInfo& info) { handleInterruption(name, info); };
        };
        _observers[0] = center.addObserver(host::audio::kInterruptionNotification, &session,
                                           handler(host::audio::kInterruptionNotification));
        _observers[1] = center.addObserver(host::app::kDidBecomeActive, nullptr, handler(host::app::kDidBecomeActive));
        _observers[2] =
            center.addObserver(host::app::kWillResignActive, nullptr, handler(host::app::kWillResignActive));
    }
    if (!session.setCategory(host::audio::kCategoryAmbient)) {
        log("E/AudioEngine-inl (122): Fail to set audio session.");
    }
}

AudioEngineSessionHandler::~AudioEngineSessionHandler()
{
    for (int token : _observers) {
        // On the legacy path no observer was added and all three tokens are still 0.
        if (token != 0) {
            host::NotificationCenter::shared().removeObserver(token);
        }
    }
    // The listener would otherwise restore a context that is gone.
    if (_legacy) {
        host::audio::initializeLegacySession(nullptr, nullptr);
    }
}

void AudioEngineSessionHandler::handleInterruption(const std::string& name, const host::NotificationInfo& userInfo)
{
    if (name == host::audio::kInterruptionNotification) {
        handleInterruptionNotification(userInfo);
    } else if (name == host::app::kWillResignActive) {
        handleWillResignActive();
    } else if (name == host::app::kDidBecomeActive) {
        handleDidBecomeActive();
    }
}

void AudioEngineSessionHandler::handleInterruptionNotification(const host::NotificationInfo& userInfo)
{
    auto found = userInfo.find(host::audio::kInterruptionTypeKey);
    // A missing key or a value that is not an int64_t is dropped before any flag or context
    // changes.
    if (found == userInfo.end() || !std::holds_alternative<int64_t>(found->second)) {
        return;
    }
    const int64_t type = std::get<int64_t>(found->second);
    // A usual sequence: begin while active sets s_pauseOnResignActive, resigning active switches
    // the context off, end while inactive sets s_resumeOnBecomingActive, and becoming active
    // restores the context.
    if (type == host::audio::kInterruptionTypeBegan) {
        s_interrupted = true;
        if (!applicationIsActive()) {
            log("D/AudioEngine-inl (142): AVAudioSessionInterruptionTypeBegan, application != "
                "UIApplicationStateActive, alcMakeContextCurrent(nullptr)");
            alcMakeContextCurrent(nullptr);
        } else {
            log("D/AudioEngine-inl (147): AVAudioSessionInterruptionTypeBegan, application == "
                "UIApplicationStateActive, pauseOnResignActive = true");
            s_pauseOnResignActive = true;
        }
    } else if (type == host::audio::kInterruptionTypeEnded) {
        s_interrupted = false;
        if (!applicationIsActive()) {
            log("D/AudioEngine-inl (176): AVAudioSessionInterruptionTypeEnded, application != "
                "UIApplicationStateActive, resumeOnBecomingActive = true");
            s_resumeOnBecomingActive = true;
            return;
        }
        log("D/AudioEngine-inl (158): AVAudioSessionInterruptionTypeEnded, application == "
            "UIApplicationStateActive, alcMakeContextCurrent(s_ALContext)");
        int errorCode = 0;
        // The session is activated before the context comes back; on failure the context and the
        // director are left as they are.
        if (!host::audio::AudioSession::shared().setActive(true, &errorCode)) {
            log("E/AudioEngine-inl (162): AVAudioSessionInterruptionTypeEnded, AVAudioSession setActive fail, %d",
                errorCode);
            return;
        }
        restoreContext();
        // Counterpart of the pause in handleDidBecomeActive, for an application that became active
        // before the interruption ended.
        if (audioDirectorIsPaused()) {
            log("D/AudioEngine-inl (170): AVAudioSessionInterruptionTypeEnded, director was paused, try to resume "
                "it.");
            audioDirectorResume();
        }
    }
}

void AudioEngineSessionHandler::handleWillResignActive()
{
    log("D/AudioEngine-inl (183): UIApplicationWillResignActiveNotification");
    // Without the flag, resigning active leaves the context current.
    if (s_pauseOnResignActive) {
        s_pauseOnResignActive = false;
        log("D/AudioEngine-inl (187): UIApplicationWillResignActiveNotification, alcMakeContextCurrent(nullptr)");
        alcMakeContextCurrent(nullptr);
    }
}

void AudioEngineSessionHandler::handleDidBecomeActive()
{
    log("D/AudioEngine-inl (193): UIApplicationDidBecomeActiveNotification");
    if (s_resumeOnBecomingActive) {
        s_resumeOnBecomingActive = false;
        log("D/AudioEngine-inl (197): UIApplicationDidBecomeActiveNotification, alcMakeContextCurrent(s_ALContext)");
        auto& session = host::audio::AudioSession::shared();
        // Category, activation and context go in this order, and a failure in either of the first
        // two returns with the context untouched.
        if (!session.setCategory(host::audio::kCategoryAmbient)) {
            log("E/AudioEngine-inl (201): Fail to set audio session.");
            return;
        }
        int errorCode = 0;
        if (!session.setActive(true, &errorCode)) {
            log("E/AudioEngine-inl (206): UIApplicationDidBecomeActiveNotification, AVAudioSession setActive fail, "
                "%d",
                errorCode);
            return;
        }
        restoreContext();
    } else if (s_interrupted) {
        log("D/AudioEngine-inl (215): Audio session is still interrupted, pause director!");
        audioDirectorPause();
    }
}

void AudioEngineSessionHandler::audioSessionInterruptionListener(void* /*userData*/, uint32_t interruptionState)
{
    if (interruptionState == 1) {
        alcMakeContextCurrent(nullptr);
    } else if (interruptionState == 0) {
        // A failed activation is only logged here; the context is made current regardless, unlike
        // on the notification path.
        const int status = host::audio::setLegacySessionActive(true);
        if (status != 0) {
            host::log("Error setting audio session active! %d", status);
        }
        alcMakeContextCurrent(s_ALContext);
    }
}

bool AudioEngineSessionHandler::isInterrupted()
{
    return s_interrupted;
}

bool AudioEngineSessionHandler::pauseOnResignActive()
{
    return s_pauseOnResignActive;
}

bool AudioEngineSessionHandler::resumeOnBecomingActive()
{
    return s_resumeOnBecomingActive;
}

} // namespace kite::experimental
