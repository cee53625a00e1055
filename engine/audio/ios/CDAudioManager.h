#pragma once

#include "audio/ios/CDAudioProtocols.h"
#include "audio/ios/CDLongAudioSource.h"
#include "foundation/Ref.h"
#include "foundation/Vector.h"
#include "host/app/NotificationCenter.h"

#include <string>

namespace kite {

class CDSoundEngine;

// Posted (no object) on the creating thread once the shared manager exists.
extern const char* const kCDN_AudioManagerInitialised;

// The singleton over the sound engine: the audio session's category by mode, two channels of
// long sounds (channel 0 is the background music), interruptions and the application
// resigning and regaining activity. Main thread, except that the shared manager may be
// created on the asynchronous initialiser's thread.
class CDAudioManager : public Ref, public CDAudioInterruptProtocol, public CDLongAudioSourceDelegate {
public:
    enum Mode {
        MODE_EFFECTS_ONLY = 0,
        MODE_EFFECTS_AND_MUSIC = 1,
        MODE_MUSIC_UNLESS_OTHER_AUDIO = 2, // the default, and what any other value means
        MODE_MEDIA_PLAYBACK = 3,
        MODE_PLAY_AND_RECORD = 4,
    };
    enum ResignBehavior { RESIGN_DO_NOTHING = 0, RESIGN_PAUSE_AND_RESUME = 1, RESIGN_STOP_ALL = 2 };
    enum ManagerState { STATE_UNINITIALISED = 0, STATE_INITIALISING = 1, STATE_INITIALISED = 2 };
    enum Channel { CHANNEL_BACKGROUND_MUSIC = 0, CHANNEL_OTHER = 1, CHANNEL_COUNT = 2 };
    using CompletionSelector = void (Ref::*)();

    // Serialised with initAsynchronously: one manager between them. [any thread]
    static CDAudioManager* sharedManager();
    static int sharedManagerState();
    static void configure(int mode);
    // Creates the shared manager on a thread of its own, unless one exists or is on its way.
    static void initAsynchronously(int mode);
    static void end();
    // Null, through the assertion handler, while a manager exists.
    static CDAudioManager* alloc();

    ~CDAudioManager() override;
    bool init(int mode);

    void setMode(int mode);
    bool audioSessionSetCategory(const std::string& category);
    bool audioSessionSetActive(bool active);
    bool isOtherAudioPlaying() const;
    bool isDeviceMuted() const;

    CDSoundEngine* soundEngine() const { return _soundEngine; }
    CDLongAudioSource* audioSourceForChannel(int channel) const;
    CDLongAudioSource* audioSourceLoad(const std::string& filePath, int channel);
    CDLongAudioSource* backgroundMusic() const { return _backgroundMusic; }
    bool willPlayBackgroundMusic() const { return _willPlayBackgroundMusic; }
    const std::string& audioSessionCategory() const { return _audioSessionCategory; }
    int mode() const { return _mode; }

    void preloadBackgroundMusic(const std::string& filePath);
    void playBackgroundMusic(const std::string& filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying() const;
    void setBackgroundMusicCompletionListener(Ref* listener, CompletionSelector selector);

    bool mute() const override { return _mute; }
    void setMute(bool muteValue) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabledValue) override;

    // With autoHandle the application's resign, become-active and terminate notifications
    // drive the three handlers below.
    void setResignBehavior(int resignBehavior, bool autoHandle);
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void applicationWillTerminate();

    void handleInterruption(const host::NotificationInfo& userInfo);
    void audioSessionInterrupted();
    // Reactivates the session (up to 11 tries, 0.5 s apart) and restores the OpenAL context.
    void audioSessionResumed();
    void badAlContextHandler();

    void cdAudioSourceDidFinishPlaying(CDLongAudioSource* audioSource) override;

private:
    CDAudioManager() = default;
    void observe(const char* name, const void* sender, void (CDAudioManager::*handler)());

    CDSoundEngine* _soundEngine = nullptr;
    CDLongAudioSource* _backgroundMusic = nullptr;
    Vector<CDLongAudioSource*> _audioSourceChannels;
    std::string _audioSessionCategory;
    int _mode = MODE_MUSIC_UNLESS_OTHER_AUDIO;
    CompletionSelector _backgroundMusicCompletionSelector = nullptr;
    Ref* _backgroundMusicCompletionListener = nullptr;
    bool _willPlayBackgroundMusic = false;
    bool _mute = false;
    bool _resigned = false;
    bool _interrupted = false;
    bool _audioSessionActive = false;
    bool enabled_ = true;
    bool _isObservingAppEvents = false;
    int _resignBehavior = RESIGN_DO_NOTHING;
    std::vector<int> _observers;
};

// Creates the shared manager on the initialiser's thread (an operation of its own queue).
class CDAsynchInitialiser {
public:
    void main();
};

} // namespace kite
