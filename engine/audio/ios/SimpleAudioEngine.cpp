/*
 * Offers one process-wide front for game audio, passing music calls to the audio manager and
 * effect calls to the sound engine. sharedEngine() creates the instance, and init() fills the
 * shared pointers that the forwarding methods use without a null check, so it must have succeeded
 * before they are called. Effects take two steps: the buffer manager maps a file path to a sound
 * id, then the sound engine plays that id. end() takes the whole arrangement down.
 */
#include "audio/ios/SimpleAudioEngine.h"

#include "audio/ios/CDAudioManager.h"
#include "audio/ios/CDBufferManager.h"
#include "audio/ios/CDSoundEngine.h"
#include "host/app/AppDiagnostics.h"

#include <mutex>
#include <new>

namespace kite {

namespace {

// The mutex covers facade. It is recursive because sharedEngine() holds it while calling alloc(),
// which locks it again. Only bufferManager and facade are released by this code; manager and
// soundEngine are borrowed pointers.
struct Shared {
    std::recursive_mutex mutex;
    SimpleAudioEngine* facade = nullptr;
    CDAudioManager* manager = nullptr;
    CDSoundEngine* soundEngine = nullptr;
    CDBufferManager* bufferManager = nullptr;
};

Shared& shared()
{
    static Shared* state = new Shared; // immortal, like the audio manager's
    return *state;
}

} // namespace

SimpleAudioEngine* SimpleAudioEngine::alloc()
{
    Shared& s = shared();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    // Holds even for an instance whose init() has not run yet, since facade is set as soon as the
    // object is allocated.
    if (s.facade) {
        host::assertionFailure("Attempted to allocate a second instance of a singleton.",
                               "engine/audio/ios/SimpleAudioEngine.cpp", __LINE__);
        return nullptr;
    }
    s.facade = new (std::nothrow) SimpleAudioEngine();
    return s.facade;
}

SimpleAudioEngine* SimpleAudioEngine::sharedEngine()
{
    Shared& s = shared();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (!s.facade) {
        SimpleAudioEngine* made = alloc();
        if (made && !made->init()) {
            // Cleared before the delete, so a failed init() leaves no dangling pointer and the
            // next call tries again from the start.
            s.facade = nullptr;
            delete made;
        }
    }
    return s.facade;
}

void SimpleAudioEngine::end()
{
    Shared& s = shared();
    s.manager = nullptr;
    CDAudioManager::end();
    KITE_SAFE_RELEASE_NULL(s.bufferManager);
    SimpleAudioEngine* facade = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        // Taken out under the lock but released after it, so the destructor does not run with the
        // mutex held by this function. A later sharedEngine() call finds null and builds a new
        // instance.
        std::swap(facade, s.facade);
    }
    KITE_SAFE_RELEASE(facade);
}

bool SimpleAudioEngine::init()
{
    Shared& s = shared();
    s.manager = CDAudioManager::sharedManager();
    if (!s.manager) {
        return false;
    }
    s.soundEngine = s.manager->soundEngine();
    auto* buffers = new (std::nothrow) CDBufferManager();
    // Either failure ends here; deleting null is harmless when the allocation itself failed.
    if (!buffers || !buffers->initWithEngine(s.soundEngine)) {
        delete buffers;
        return false;
    }
    // The previous buffer manager is given up only once its replacement is ready, so a failing
    // repeat of init() keeps the old one.
    KITE_SAFE_RELEASE(s.bufferManager);
    s.bufferManager = buffers;
    mute_ = false;
    enabled_ = true;
    return true;
}

SimpleAudioEngine::~SimpleAudioEngine()
{
    Shared& s = shared();
    // The two borrowed pointers are just dropped, while the buffer manager is released.
    s.manager = nullptr;
    s.soundEngine = nullptr;
    KITE_SAFE_RELEASE_NULL(s.bufferManager);
}

// ---- background music -------------------------------------------------------------------

void SimpleAudioEngine::preloadBackgroundMusic(const std::string& filePath)
{
    shared().manager->preloadBackgroundMusic(filePath);
}

void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath)
{
    // Without an explicit choice, music loops.
    shared().manager->playBackgroundMusic(filePath, true);
}

void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath, bool loop)
{
    shared().manager->playBackgroundMusic(filePath, loop);
}

void SimpleAudioEngine::stopBackgroundMusic()
{
    shared().manager->stopBackgroundMusic();
}

void SimpleAudioEngine::pauseBackgroundMusic()
{
    shared().manager->pauseBackgroundMusic();
}

void SimpleAudioEngine::resumeBackgroundMusic()
{
    shared().manager->resumeBackgroundMusic();
}

void SimpleAudioEngine::rewindBackgroundMusic()
{
    shared().manager->rewindBackgroundMusic();
}

bool SimpleAudioEngine::isBackgroundMusicPlaying() const
{
    return shared().manager->isBackgroundMusicPlaying();
}

bool SimpleAudioEngine::willPlayBackgroundMusic() const
{
    return shared().manager->willPlayBackgroundMusic();
}

float SimpleAudioEngine::backgroundMusicVolume() const
{
    return shared().manager->backgroundMusic()->volume();
}

void SimpleAudioEngine::setBackgroundMusicVolume(float volume)
{
    shared().manager->backgroundMusic()->setVolume(volume);
}

// ---- effects ----------------------------------------------------------------------------

ALuint SimpleAudioEngine::playEffect(const std::string& filePath, bool loop)
{
    // Neutral settings: normal pitch, centred pan and full gain.
    return playEffect(filePath, loop, 1.0f, 0.0f, 1.0f);
}

ALuint SimpleAudioEngine::playEffect(const std::string& filePath, bool loop, float pitch, float pan, float gain)
{
    Shared& s = shared();
    const int soundId = s.bufferManager->bufferForFile(filePath, true);
    // No buffer for the file: the caller gets a marker in place of a source name, the same one the
    // engine uses when playing is not allowed.
    if (soundId == -1) {
        return CDSoundEngine::MUTE_MARKER;
    }
    return s.soundEngine->playSound(soundId, 0, pitch, pan, gain, loop);
}

void SimpleAudioEngine::stopEffect(ALuint soundId)
{
    // Despite its name, soundId here is the OpenAL source name that playEffect() returned, not the
    // buffer id of the file. The same goes for pausing and resuming.
    shared().soundEngine->stopSound(soundId);
}

void SimpleAudioEngine::pauseEffect(ALuint soundId)
{
    shared().soundEngine->pauseSound(soundId);
}

void SimpleAudioEngine::resumeEffect(ALuint soundId)
{
    shared().soundEngine->resumeSound(soundId);
}

void SimpleAudioEngine::pauseAllEffects()
{
    shared().soundEngine->pauseAllSounds();
}

void SimpleAudioEngine::resumeAllEffects()
{
    shared().soundEngine->resumeAllSounds();
}

void SimpleAudioEngine::stopAllEffects()
{
    shared().soundEngine->stopAllSounds();
}

void SimpleAudioEngine::preloadEffect(const std::string& filePath)
{
    // Makes the same request as playEffect() but drops the id, so an answer of -1 goes unreported.
    shared().bufferManager->bufferForFile(filePath, true);
}

void SimpleAudioEngine::unloadEffect(const std::string& filePath)
{
    shared().bufferManager->releaseBufferForFile(filePath);
}

float SimpleAudioEngine::effectsVolume() const
{
    return shared().soundEngine->masterGain();
}

void SimpleAudioEngine::setEffectsVolume(float volume)
{
    // This is the gain of the whole sound engine, not of one effect; a single effect takes its own
    // gain in playEffect().
    shared().soundEngine->setMasterGain(volume);
}

CDSoundSource* SimpleAudioEngine::soundSourceForFile(const std::string& filePath)
{
    Shared& s = shared();
    const int soundId = s.bufferManager->bufferForFile(filePath, true);
    if (soundId == -1) {
        return nullptr;
    }
    // Uses group 0, the group playEffect() plays in, so a source held by the caller is one fewer
    // for effects. The result is autoreleased: retain it to keep it, and expect null when no
    // source could be had.
    return s.soundEngine->soundSourceForSound(soundId, 0);
}

// ---- mute and enable --------------------------------------------------------------------

void SimpleAudioEngine::setMute(bool muteValue)
{
    // Compares with this object's own flag, so a repeated value never reaches the manager.
    if (muteValue == mute_) {
        return;
    }
    mute_ = muteValue;
    shared().manager->setMute(muteValue);
}

void SimpleAudioEngine::setEnabled(bool enabledValue)
{
    if (enabledValue == enabled_) {
        return;
    }
    enabled_ = enabledValue;
    // Goes to the manager rather than straight to the sound engine, as setMute() does.
    shared().manager->setEnabled(enabledValue);
}

} // namespace kite
