/*
 * Maps file paths to sound ids and loads a file when first asked to create it; without a use
 * count, one release unloads it for all its users.
 */
#include "audio/ios/CDBufferManager.h"

#include "audio/ios/CDSoundEngine.h"

namespace kite {

bool CDBufferManager::initWithEngine(CDSoundEngine* theSoundEngine)
{
    if (!theSoundEngine) {
        return false;
    }
    _soundEngine = theSoundEngine;
    _loadedBuffers.reserve(64);
    _nextBufferId = 0;
    return true;
}

int CDBufferManager::bufferForFile(const std::string& filePath, bool create)
{
    auto found = _loadedBuffers.find(filePath);
    if (found != _loadedBuffers.end()) {
        return found->second;
    }
    if (!create) {
        return -1;
    }
    int soundId = 0;
    // Freed ids are reused, last in first out, before a new one is drawn: with 0 and 1 taken,
    // releasing 0 gives the next file 0, not 2.
    if (!_freedBuffers.empty()) {
        soundId = _freedBuffers.back();
        _freedBuffers.pop_back();
    } else {
        soundId = _nextBufferId++;
    }
    if (_soundEngine->loadBuffer(soundId, filePath)) {
        _loadedBuffers.emplace(filePath, soundId);
        return soundId;
    }
    // The id goes back for the next file, so failed loads use up none.
    _freedBuffers.push_back(soundId);
    return -1;
}

void CDBufferManager::releaseBufferForFile(const std::string& filePath)
{
    const int soundId = bufferForFile(filePath, false);
    if (soundId == -1) {
        return;
    }
    _soundEngine->unloadBuffer(soundId);
    _loadedBuffers.erase(filePath);
    _freedBuffers.push_back(soundId);
}

} // namespace kite
