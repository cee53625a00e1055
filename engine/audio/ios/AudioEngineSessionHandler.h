#pragma once

#include "host/app/NotificationCenter.h"

#include <cstdint>
#include <string>

namespace kite::experimental {

// Switches the OpenAL context off and on around audio-session interruptions, and pauses or
// resumes the director when the application changes state during one. [main thread]
class AudioEngineSessionHandler {
public:
    AudioEngineSessionHandler();
    ~AudioEngineSessionHandler();
    AudioEngineSessionHandler(const AudioEngineSessionHandler&) = delete;
    AudioEngineSessionHandler& operator=(const AudioEngineSessionHandler&) = delete;

    void handleInterruption(const std::string& name, const host::NotificationInfo& userInfo);

    // The legacy session's listener: state 1 at the begin of an interruption, 0 at its end.
    static void audioSessionInterruptionListener(void* userData, uint32_t interruptionState);

    // The process-wide flags, for tests.
    static bool isInterrupted();
    static bool pauseOnResignActive();
    static bool resumeOnBecomingActive();

private:
    void handleInterruptionNotification(const host::NotificationInfo& userInfo);
    void handleDidBecomeActive();
    void handleWillResignActive();

    bool _legacy = false;
    int _observers[3] = {0, 0, 0};
};

} // namespace kite::experimental
