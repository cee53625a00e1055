/*
 * Owns a sound engine and two long-sound channels behind a mutex-guarded shared pointer, and
 * steers them by direct calls, application activity and audio session interruptions. Creation runs
 * alloc and then init inside one lock, whether asked for directly or from the initialiser thread.
 * init registers observers whose handlers call back into the manager, and the destructor removes
 * them before it lets go of the channels and the engine. The mode decides both the session
 * category and _willPlayBackgroundMusic, which gates starting and resuming music.
 */
#include "audio/ios/CDAudioManager.h"

#include "audio/ios/CDSoundEngine.h"
#include "host/app/App.h"
#include "host/app/AppDiagnostics.h"
#include "host/app/Log.h"
#include "host/media/AudioSession.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <chrono>
#include <mutex>
#include <new>
#include <thread>
#include <variant>

namespace kite {

const char* const kCDN_AudioManagerInitialised = "kCDN_AudioManagerInitialised";

namespace {

constexpr int kActivationRetries = 10;
constexpr auto kActivationRetryDelay = std::chrono::milliseconds(500);

// The class-wide state. Recursive: an observer of the initialised notification may ask for
// the manager again.
struct SharedState {
    std::recursive_mutex mutex;
    CDAudioManager* manager = nullptr;
    int state = CDAudioManager::STATE_UNINITIALISED;
    int configuredMode = CDAudioManager::MODE_MUSIC_UNLESS_OTHER_AUDIO;
    bool configured = false;
    std::thread* initialiser = nullptr;
};

SharedState& shared()
{
    static SharedState* state = new SharedState; // immortal: end() may run at process exit
    return *state;
}

} // namespace

// ---- the shared manager -----------------------------------------------------------------

CDAudioManager* CDAudioManager::alloc()
{
    SharedState& s = shared();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (s.manager) {
        host::assertionFailure("Attempted to allocate a second instance of a singleton.",
                               "engine/audio/ios/CDAudioManager.cpp", __LINE__);
        return nullptr;
    }
    // The slot is filled before init has run, so the lock must be held until init succeeds;
    // sharedManager holds it throughout.
    s.manager = new (std::nothrow) CDAudioManager();
    return s.manager;
}

CDAudioManager* CDAudioManager::sharedManager()
{
    SharedState& s = shared();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (!s.manager) {
        const int mode = s.configured ? s.configuredMode : MODE_MUSIC_UNLESS_OTHER_AUDIO;
        CDAudioManager* made = alloc();
        if (!made) {
            return nullptr;
        }
        if (!made->init(mode)) {
            // The slot is emptied first, so that a failed init leaves no dangling pointer and a
            // later call can try again.
            s.manager = nullptr;
            delete made;
            return nullptr;
        }
        s.state = STATE_INITIALISED;
        // Posted with the pointer and state already set, so an observer that calls sharedManager
        // gets this manager instead of starting a second creation.
        host::NotificationCenter::shared().post(kCDN_AudioManagerInitialised);
    }
    return s.manager;
}

int CDAudioManager::sharedManagerState()
{
    SharedState& s = shared();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.state;
}

void CDAudioManager::configure(int mode)
{
    SharedState& s = shared();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    // The configured mode survives end(), since nothing resets it, and the next manager picks it
    // up; a manager that already exists is not touched.
    s.configuredMode = mode;
    s.configured = true;
}

void CDAudioManager::initAsynchronously(int mode)
{
    SharedState& s = shared();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    // Tested and claimed under the lock, so a second call, or one after sharedManager has
    // succeeded, starts no thread.
    if (s.state != STATE_UNINITIALISED) {
        return;
    }
    s.state = STATE_INITIALISING;
    configure(mode);
    s.initialiser = new std::thread([] { CDAsynchInitialiser().main(); });
}

void CDAudioManager::end()
{
    SharedState& s = shared();
    std::thread* initialiser = nullptr;
    {
        // The thread pointer is taken out under the lock but joined outside it, because the
        // initialiser needs the same mutex in sharedManager and could never finish otherwise. The
        // swap also makes a second end() find null.
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        std::swap(initialiser, s.initialiser);
    }
    // A manager on its way is made before it is ended.
    if (initialiser) {
        initialiser->join();
        delete initialiser;
    }
    CDAudioManager* manager = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        std::swap(manager, s.manager);
        s.state = STATE_UNINITIALISED;
    }
    KITE_SAFE_RELEASE(manager);
}

void CDAsynchInitialiser::main()
{
    CDAudioManager::sharedManager();
}

// ---- set-up and teardown ----------------------------------------------------------------

void CDAudioManager::observe(const char* name, const void* sender, void (CDAudioManager::*handler)())
{
    // The token is kept for the destructor to remove the observer: the lambda captures this and
    // must not outlive the manager.
    _observers.push_back(host::NotificationCenter::shared().addObserver(
        name, sender, [this, handler](const void*, const host::NotificationInfo&) { (this->*handler)(); }));
}

bool CDAudioManager::init(int mode)
{
    auto& center = host::NotificationCenter::shared();
    _observers.push_back(center.addObserver(host::audio::kInterruptionNotification, &host::audio::AudioSession::shared(),
                                            [this](const void*, const host::NotificationInfo& info) {
                                                handleInterruption(info);
                                            }));
    _mode = mode;
    _backgroundMusicCompletionSelector = nullptr;
    _backgroundMusicCompletionListener = nullptr;
    _mute = false;
    _resigned = false;
    _interrupted = false;
    _audioSessionActive = false;
    enabled_ = true;
    _isObservingAppEvents = false;
    _resignBehavior = RESIGN_DO_NOTHING;
    setMode(mode);

    _soundEngine = new (std::nothrow) CDSoundEngine();
    if (!_soundEngine || !_soundEngine->init()) {
        KITE_SAFE_RELEASE_NULL(_soundEngine);
        return false;
    }
    for (int channel = 0; channel < CHANNEL_COUNT; ++channel) {
        auto* source = new (std::nothrow) CDLongAudioSource();
        if (!source || !source->init()) {
            delete source;
            return false;
        }
        source->setBackgroundMusic(channel == CHANNEL_BACKGROUND_MUSIC);
        // Ascending insertion makes the index equal the channel number. The vector's own reference
        // keeps the source alive past the release below, and _backgroundMusic is a borrowed
        // pointer into the vector.
        _audioSourceChannels.insert(channel, source);
        source->release();
    }
    _backgroundMusic = _audioSourceChannels.at(CHANNEL_BACKGROUND_MUSIC);
    _backgroundMusic->setDelegate(this);
    observe(kCDN_BadAlContext, nullptr, &CDAudioManager::badAlContextHandler);
    return true;
}

CDAudioManager::~CDAudioManager()
{
    // Null when init failed before the channels were complete.
    if (_backgroundMusic) {
        stopBackgroundMusic();
    }
    for (int token : _observers) {
        host::NotificationCenter::shared().removeObserver(token);
    }
    _observers.clear();
    // The channels' players have their contexts on the sound engine's device: they go first.
    _backgroundMusic = nullptr;
    _audioSourceChannels.clear();
    KITE_SAFE_RELEASE_NULL(_soundEngine);
    audioSessionSetActive(false);
}

// ---- session ----------------------------------------------------------------------------

void CDAudioManager::setMode(int mode)
{
    _mode = mode;
    const char* category = host::audio::kCategorySoloAmbient;
    bool music = true;
    switch (mode) {
    case MODE_EFFECTS_ONLY:
        category = host::audio::kCategoryAmbient;
        music = false;
        break;
    case MODE_EFFECTS_AND_MUSIC: break;
    case MODE_MEDIA_PLAYBACK: category = host::audio::kCategoryPlayback; break;
    case MODE_PLAY_AND_RECORD: category = host::audio::kCategoryPlayAndRecord; break;
    default:
        // Mode 2 and any unknown value, such as 9, land here. With other audio playing, the
        // category becomes ambient and music is held back; otherwise the initial solo ambient
        // category and music = true stand, as they do for MODE_EFFECTS_AND_MUSIC.
        if (isOtherAudioPlaying()) {
            category = host::audio::kCategoryAmbient;
            music = false;
        }
        break;
    }
    _willPlayBackgroundMusic = music;
    _audioSessionCategory = category;
    audioSessionSetCategory(category);
}

bool CDAudioManager::audioSessionSetCategory(const std::string& category)
{
    return host::audio::AudioSession::shared().setCategory(category);
}

bool CDAudioManager::audioSessionSetActive(bool active)
{
    // _audioSessionActive changes only when the session accepts the request, so after a failure it
    // keeps the last state that was reached.
    if (!host::audio::AudioSession::shared().setActive(active)) {
        return false;
    }
    _audioSessionActive = active;
    return true;
}

bool CDAudioManager::isOtherAudioPlaying() const
{
    return host::audio::AudioSession::shared().isOtherAudioPlaying();
}

bool CDAudioManager::isDeviceMuted() const
{
    return host::audio::AudioSession::shared().currentRoute().empty();
}

// ---- channels and background music ------------------------------------------------------

CDLongAudioSource* CDAudioManager::audioSourceForChannel(int channel) const
{
    // The size test matters before init has inserted the channels, when even channel 0 gives null.
    if (channel < 0 || channel >= CHANNEL_COUNT || channel >= _audioSourceChannels.size()) {
        return nullptr;
    }
    return _audioSourceChannels.at(channel);
}

CDLongAudioSource* CDAudioManager::audioSourceLoad(const std::string& filePath, int channel)
{
    CDLongAudioSource* source = audioSourceForChannel(channel);
    if (source) {
        source->load(filePath);
    }
    return source;
}

void CDAudioManager::preloadBackgroundMusic(const std::string& filePath)
{
    _backgroundMusic->load(filePath);
}

void CDAudioManager::playBackgroundMusic(const std::string& filePath, bool loop)
{
    // The file is loaded and its loop count set even when music is muted or held back by the mode;
    // only the start is skipped.
    _backgroundMusic->load(filePath);
    _backgroundMusic->setNumberOfLoops(loop ? -1 : 0);
    if (_willPlayBackgroundMusic && !_mute) {
        _backgroundMusic->play();
    }
}

void CDAudioManager::stopBackgroundMusic()
{
    _backgroundMusic->stop();
}

void CDAudioManager::pauseBackgroundMusic()
{
    _backgroundMusic->pause();
}

void CDAudioManager::resumeBackgroundMusic()
{
    // Mode and mute are tested again here, since either may have changed during the pause.
    if (_willPlayBackgroundMusic && !_mute && _backgroundMusic->paused()) {
        _backgroundMusic->resume();
    }
}

void CDAudioManager::rewindBackgroundMusic()
{
    _backgroundMusic->rewind();
}

bool CDAudioManager::isBackgroundMusicPlaying() const
{
    return _backgroundMusic->isPlaying();
}

void CDAudioManager::setBackgroundMusicCompletionListener(Ref* listener, CompletionSelector selector)
{
    // Stored without a retain: the listener has to outlive the registration or be cleared with
    // null first.
    _backgroundMusicCompletionListener = listener;
    _backgroundMusicCompletionSelector = selector;
}

void CDAudioManager::cdAudioSourceDidFinishPlaying(CDLongAudioSource* /*audioSource*/)
{
    // init makes the manager the delegate of the background channel alone, so the source that
    // finished needs no check.
    if (_backgroundMusicCompletionSelector && _backgroundMusicCompletionListener) {
        (_backgroundMusicCompletionListener->*_backgroundMusicCompletionSelector)();
    }
}

// ---- mute and enable --------------------------------------------------------------------

void CDAudioManager::setMute(bool muteValue)
{
    if (muteValue == _mute) {
        return;
    }
    _mute = muteValue;
    _soundEngine->setMute(muteValue);
    for (CDLongAudioSource* channel : _audioSourceChannels) {
        channel->setMute(muteValue);
    }
}

void CDAudioManager::setEnabled(bool enabledValue)
{
    if (enabledValue == enabled_) {
        return;
    }
    enabled_ = enabledValue;
    _soundEngine->setEnabled(enabledValue);
    for (CDLongAudioSource* channel : _audioSourceChannels) {
        channel->setEnabled(enabledValue);
    }
}

// ---- resigning --------------------------------------------------------------------------

void CDAudioManager::setResignBehavior(int resignBehavior, bool autoHandle)
{
    // The observers are added once. Later calls change just the behaviour, and passing false for
    // autoHandle does not remove them.
    if (!_isObservingAppEvents && autoHandle) {
        observe(host::app::kWillResignActive, nullptr, &CDAudioManager::applicationWillResignActive);
        observe(host::app::kDidBecomeActive, nullptr, &CDAudioManager::applicationDidBecomeActive);
        observe(host::app::kWillTerminate, nullptr, &CDAudioManager::applicationWillTerminate);
        _isObservingAppEvents = true;
    }
    _resignBehavior = resignBehavior;
}

void CDAudioManager::applicationWillResignActive()
{
    _resigned = true;
    audioSessionSetCategory(host::audio::kCategoryAmbient);
    switch (_resignBehavior) {
    case RESIGN_STOP_ALL:
        for (CDLongAudioSource* channel : _audioSourceChannels) {
            channel->stop();
        }
        break;
    case RESIGN_PAUSE_AND_RESUME:
        for (CDLongAudioSource* channel : _audioSourceChannels) {
            // A channel still flagged from an earlier resign is skipped: being paused, it would
            // otherwise take the else branch, lose its flag and be stopped instead of resumed.
            if (channel->systemPaused()) {
                continue;
            }
            if (channel->isPlaying()) {
                channel->setSystemPaused(true);
                channel->pause();
            } else {
                channel->setSystemPaused(false);
                channel->stop();
            }
        }
        break;
    default: break;
    }
}

void CDAudioManager::applicationDidBecomeActive()
{
    if (!_resigned) {
        return;
    }
    _resigned = false;
    // Puts back the category that resigning replaced with ambient and, in the default mode, checks
    // for other audio afresh. If some is playing by now, _willPlayBackgroundMusic turns false and
    // the channels stay paused with their flags set, for a later activation to resume.
    setMode(_mode);
    if (_resignBehavior == RESIGN_PAUSE_AND_RESUME && _willPlayBackgroundMusic) {
        for (CDLongAudioSource* channel : _audioSourceChannels) {
            if (channel->systemPaused()) {
                channel->resume();
                channel->setSystemPaused(false);
            }
        }
    }
}

void CDAudioManager::applicationWillTerminate()
{
    stopBackgroundMusic();
}

// ---- interruptions ----------------------------------------------------------------------

void CDAudioManager::handleInterruption(const host::NotificationInfo& userInfo)
{
    auto found = userInfo.find(host::audio::kInterruptionTypeKey);
    // The type test comes first because std::get throws on a variant that holds another type.
    if (found == userInfo.end() || !std::holds_alternative<int64_t>(found->second)) {
        return;
    }
    const int64_t type = std::get<int64_t>(found->second);
    if (type == host::audio::kInterruptionTypeEnded) {
        audioSessionResumed();
    } else if (type == host::audio::kInterruptionTypeBegan) {
        audioSessionInterrupted();
    } else {
        host::log("Audio Session Interruption Notification case default.");
    }
}

void CDAudioManager::audioSessionInterrupted()
{
    // The flag pairs an interruption with one resume: repeated began events do nothing until
    // audioSessionResumed clears it.
    if (_interrupted) {
        return;
    }
    _interrupted = true;
    audioSessionSetActive(false);
    if (alcGetCurrentContext()) {
        alcMakeContextCurrent(nullptr);
        alGetError();
    }
}

void CDAudioManager::audioSessionResumed()
{
    if (!_interrupted) {
        return;
    }
    _interrupted = false;
    bool active = audioSessionSetActive(true);
    // One try plus 10 retries after 500 ms each: a session that keeps refusing blocks the caller
    // for at least 5 seconds. The context is restored afterwards either way.
    for (int retry = 0; retry < kActivationRetries && !active; ++retry) {
        std::this_thread::sleep_for(kActivationRetryDelay);
        active = audioSessionSetActive(true);
    }
    if (!alcGetCurrentContext()) {
        alcMakeContextCurrent(_soundEngine->openALContext());
        alGetError();
    }
}

void CDAudioManager::badAlContextHandler()
{
    // Recovers when no ended event has been handled: a bad-context report during an interruption,
    // with no current context, triggers the resume. In other cases nothing changes.
    if (_interrupted && !alcGetCurrentContext()) {
        audioSessionResumed();
    }
}

} // namespace kite
