#pragma once

#include <cstdint>
#include <string>

// The platform's audio session (category, activation, interruptions) and the choice of the
// sound output that OpenAL mixes into.
namespace host::audio {

extern const char* const kInterruptionNotification; // "AVAudioSessionInterruptionNotification"
extern const char* const kInterruptionTypeKey;      // "AVAudioSessionInterruptionTypeKey"
constexpr int64_t kInterruptionTypeBegan = 1;
constexpr int64_t kInterruptionTypeEnded = 0;

extern const char* const kCategoryAmbient;       // "AVAudioSessionCategoryAmbient"
extern const char* const kCategorySoloAmbient;   // "AVAudioSessionCategorySoloAmbient"
extern const char* const kCategoryPlayback;      // "AVAudioSessionCategoryPlayback"
extern const char* const kCategoryPlayAndRecord; // "AVAudioSessionCategoryPlayAndRecord"

// The shared session. Nothing here plays sound: the category is stored and recorded
// (HOST_RECORD), activation succeeds, no other audio plays and the route is the speaker.
// HOST_AUDIO_SESSION_FAIL=category|activate[:code] makes that call fail with the code.
// HOST_AUDIO_ACTIVATE_FAILURES=n makes the first n activations after each deactivation (or
// after the setting changed) fail, as while another application still holds the hardware.
// HOST_AUDIO_OTHER_PLAYING=1: another application plays audio. HOST_AUDIO_ROUTE: the route's
// name ("Speaker" when unset; set but empty: no route, as on a muted device).
// Interruptions are posted on the main thread by test::audioInterruption only, as
// kInterruptionNotification with this object as sender and {kInterruptionTypeKey: 1|0}.
// [main thread]
class AudioSession {
public:
    static AudioSession& shared();

    // False with *errorCode set when the category cannot be set.
    bool setCategory(const std::string& category, int* errorCode = nullptr);
    const std::string& category() const { return _category; }
    // False with *errorCode set when the session cannot be (de)activated.
    bool setActive(bool active, int* errorCode = nullptr);
    bool isActive() const { return _active; }
    bool isOtherAudioPlaying() const;
    std::string currentRoute() const;

private:
    AudioSession() = default;
    bool injectedActivationFailure();

    std::string _category = kCategorySoloAmbient;
    bool _active = false;
    int _activationFailures = 0;
    std::string _activationFailuresSetting;
};

// The session interface of older systems: one interruption listener, called with the state
// 1 at the begin of an interruption and 0 at its end. Returns a status, 0 for success.
using InterruptionListener = void (*)(void* userData, uint32_t interruptionState);
int initializeLegacySession(InterruptionListener listener, void* userData);
int setLegacySessionActive(bool active);

// Chooses OpenAL's output before OpenAL is first used (it reads its settings once):
// HOST_AUDIO=wave:<file> writes a configuration into the caches folder, named after what it
// holds, that mixes into that wave file and points ALSOFT_CONF at it; otherwise a run without
// ALSOFT_DRIVERS gets the null output (sounds play silently) when it is headless, or when no
// sound device opens, which it says in one line; HOST_AUDIO_VERBOSE=1 lets the sound library's
// own lines about that through.
// Call it before OpenAL's first use; a later change only matters to a new process.
// [main thread, while no other thread reads the environment]
void prepareOutput();

} // namespace host::audio

namespace host::test {

// Posts an interruption of that type (kInterruptionTypeBegan, kInterruptionTypeEnded or any
// other value) on the main thread, and calls the legacy listener when one is installed.
// [any thread]
void audioInterruption(int64_t type);
// "begin" or "end", for scripts; false for another word.
bool audioInterruption(const std::string& word);

} // namespace host::test
