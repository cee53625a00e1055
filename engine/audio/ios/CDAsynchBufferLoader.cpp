/*
 * Fills a sound engine's buffers one request after another, on the thread that calls main, and
 * publishes progress through the engine as it goes.
 */
#include "audio/ios/CDAsynchBufferLoader.h"

#include "audio/ios/CDSoundEngine.h"
#include "host/app/NotificationCenter.h"

namespace kite {

bool CDBufferLoadRequest::init(int soundId, const std::string& filePath)
{
    _soundId = soundId;
    _filePath = filePath;
    return true;
}

bool CDAsynchBufferLoader::init(const Vector<CDBufferLoadRequest*>& loadRequests, CDSoundEngine* soundEngine)
{
    if (!soundEngine) {
        return false;
    }
    _loadRequests = loadRequests;
    _soundEngine = soundEngine;
    return true;
}

void CDAsynchBufferLoader::main()
{
    _soundEngine->setAsynchLoadProgress(0.0f);
    const ssize_t count = _loadRequests.size();
    for (const CDBufferLoadRequest* request : _loadRequests) {
        _soundEngine->loadBuffer(request->soundId(), request->filePath());
        _soundEngine->setAsynchLoadProgress(_soundEngine->asynchLoadProgress() + 1.0f / static_cast<float>(count));
    }
    // With 4 requests each pass adds 0.25. Setting 1 outright absorbs rounding and covers an empty
    // list, where the loop and its division never run.
    _soundEngine->setAsynchLoadProgress(1.0f);
    host::NotificationCenter::shared().post(kCDN_AsynchLoadComplete);
    _finished = true;
}

} // namespace kite
