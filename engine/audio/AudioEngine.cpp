/*
 * Keeps the books for sounds that a lazily made back end plays. Three maps, by id, path and
 * profile name, share state: play2d enters an id in them once the back end has accepted it,
 * removeAudio takes it out, and end empties them all. A record points into the path and profile
 * maps, so their entries are emptied here but not erased.
 */
#include "audio/AudioEngine.h"

#include "audio/LoaderThreadPool.h"
#include "audio/ios/AudioEngineImpl.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "platform/FileUtils.h"

#include <algorithm>
#include <new>

namespace kite::experimental {

namespace {
constexpr int kLoaderThreadCount = 4;
// In seconds: a minDelay or lastPlayTime no greater than this switches the delay check off.
constexpr double kTimeDelayPrecision = 0.0001;
} // namespace

AudioEngineImpl* AudioEngine::_audioEngineImpl = nullptr;
LoaderThreadPool* AudioEngine::_threadPool = nullptr;

std::unordered_map<int, AudioEngine::AudioRecord>& AudioEngine::audioIDInfoMap()
{
    static auto* records = new std::unordered_map<int, AudioRecord>;
    return *records;
}

std::unordered_map<std::string, std::list<int>>& AudioEngine::audioPathIDMap()
{
    static auto* idsByPath = new std::unordered_map<std::string, std::list<int>>;
    return *idsByPath;
}

std::unordered_map<std::string, AudioEngine::ProfileUsage>& AudioEngine::audioPathProfileHelperMap()
{
    static auto* usageByProfile = new std::unordered_map<std::string, ProfileUsage>;
    return *usageByProfile;
}

// A failed back end is deleted and reset to null, so the next call tries again. A pool that could
// not be allocated still gives true, which is why queueLoadTask tests both pointers.
bool AudioEngine::ensureInitialised()
{
    if (!_audioEngineImpl) {
        _audioEngineImpl = new (std::nothrow) AudioEngineImpl();
        if (!_audioEngineImpl || !_audioEngineImpl->init()) {
            delete _audioEngineImpl;
            _audioEngineImpl = nullptr;
            return false;
        }
    }
    if (!_threadPool) {
        _threadPool = new (std::nothrow) LoaderThreadPool(kLoaderThreadCount);
    }
    return true;
}

int AudioEngine::play2d(const std::string& filePath, bool loop, float volume, const AudioProfile* profile)
{
    if (!ensureInitialised()) {
        return INVALID_AUDIO_ID;
    }
    if (!FileUtils::getInstance()->isFileExist(filePath)) {
        return INVALID_AUDIO_ID;
    }
    ProfileUsage* usage = nullptr;
    if (profile) {
        // Records keep this pointer; growth of an unordered_map moves no elements, so it stays
        // valid. The stored profile is overwritten on each call, even one refused below, so the
        // newest limits apply.
        usage = &audioPathProfileHelperMap()[profile->name];
        usage->profile = *profile;
    }

    if (audioIDInfoMap().size() >= MAX_INSTANCES) {
        log("Fail to play %s cause by limited max instance of AudioEngine", filePath.c_str());
        return INVALID_AUDIO_ID;
    }
    // A maxInstances of 0 means no limit; with 2, a third sound is refused while two ids are
    // listed.
    if (usage && usage->profile.maxInstances != 0 && usage->audioIDs.size() >= usage->profile.maxInstances) {
        log("Fail to play %s cause by limited max instance of AudioProfile", filePath.c_str());
        return INVALID_AUDIO_ID;
    }
    // With minDelay 0.5 and the last start at 10.0, a call at 10.25 is refused, and so is one at
    // exactly 10.5.
    if (usage && usage->profile.minDelay > kTimeDelayPrecision && usage->lastPlayTime > kTimeDelayPrecision
        && utils::getTimeInSeconds() - usage->lastPlayTime <= usage->profile.minDelay) {
        log("Fail to play %s cause by limited minimum delay", filePath.c_str());
        return INVALID_AUDIO_ID;
    }

    const int audioID = _audioEngineImpl->play2d(filePath, loop, std::clamp(volume, 0.0f, 1.0f));
    if (audioID == INVALID_AUDIO_ID) {
        return INVALID_AUDIO_ID;
    }

    // An existing entry keeps its id list; the record then borrows the address of the key, which
    // must outlive it.
    auto pathEntry = audioPathIDMap().try_emplace(filePath).first;
    pathEntry->second.push_back(audioID);
    AudioRecord& record = audioIDInfoMap()[audioID];
    record = AudioRecord{};
    record.filePath = &pathEntry->first;
    if (usage) {
        usage->lastPlayTime = utils::getTimeInSeconds();
        usage->audioIDs.push_back(audioID);
    }
    record.profileUsage = usage;
    return audioID;
}

void AudioEngine::preload(const std::string& filePath, std::function<void(bool)> callback)
{
    ensureInitialised();
    if (!_audioEngineImpl) {
        return;
    }
    if (!FileUtils::getInstance()->isFileExist(filePath)) {
        // A missing file is reported at once, before preload returns.
        if (callback) {
            callback(false);
        }
        return;
    }
    _audioEngineImpl->preload(filePath, callback);
}

void AudioEngine::pauseAll()
{
    // The back end needs no null check: records are added only after it exists, and end clears
    // them with it.
    for (auto& entry : audioIDInfoMap()) {
        if (entry.second.state == AudioState::PLAYING) {
            _audioEngineImpl->pause(entry.first);
            entry.second.state = AudioState::PAUSED;
        }
    }
}

void AudioEngine::resumeAll()
{
    for (auto& entry : audioIDInfoMap()) {
        if (entry.second.state == AudioState::PAUSED) {
            _audioEngineImpl->resume(entry.first);
            entry.second.state = AudioState::PLAYING;
        }
    }
}

void AudioEngine::removeAudio(int audioID)
{
    auto found = audioIDInfoMap().find(audioID);
    if (found == audioIDInfoMap().end()) {
        return;
    }
    // Both id lists must be updated before the erase, since the record holds the way to them. An
    // unknown id has already returned, so a repeated call changes nothing.
    if (found->second.profileUsage) {
        found->second.profileUsage->audioIDs.remove(audioID);
    }
    auto pathEntry = audioPathIDMap().find(*found->second.filePath);
    if (pathEntry != audioPathIDMap().end()) {
        pathEntry->second.remove(audioID);
    }
    audioIDInfoMap().erase(found);
}

void AudioEngine::queueLoadTask(const std::function<void()>& task)
{
    ensureInitialised();
    if (_audioEngineImpl && _threadPool) {
        _threadPool->queueTask(task);
    }
}

void AudioEngine::end()
{
    // The loader threads stop first: a decode in progress finishes before its cache goes.
    delete _threadPool;
    _threadPool = nullptr;
    KITE_SAFE_RELEASE_NULL(_audioEngineImpl);
    // The players went with the back end, and the next back end counts ids from 0 again.
    audioIDInfoMap().clear();
    // The paths stay as keys with empty lists. Profiles likewise keep their lastPlayTime, so
    // minDelay still counts across a restart of the engine.
    for (auto& entry : audioPathIDMap()) {
        entry.second.clear();
    }
    for (auto& entry : audioPathProfileHelperMap()) {
        entry.second.audioIDs.clear();
    }
}

void AudioEngine::onPlayerStarted(int audioID)
{
    // A start reported for an id without a record is ignored, rather than creating one as
    // operator[] would.
    auto found = audioIDInfoMap().find(audioID);
    if (found != audioIDInfoMap().end()) {
        found->second.state = AudioState::PLAYING;
    }
}

AudioEngine::AudioState AudioEngine::getState(int audioID)
{
    auto found = audioIDInfoMap().find(audioID);
    return found != audioIDInfoMap().end() ? found->second.state : AudioState::ERROR;
}

int AudioEngine::getPlayingAudioCount()
{
    // Counts records in whatever state, paused ones included: the same number play2d holds against
    // MAX_INSTANCES.
    return static_cast<int>(audioIDInfoMap().size());
}

} // namespace kite::experimental
