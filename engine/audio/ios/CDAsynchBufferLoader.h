#pragma once

#include "foundation/Ref.h"
#include "foundation/Vector.h"

#include <atomic>
#include <string>

namespace kite {

class CDSoundEngine;

// One file to load into one sound id.
class CDBufferLoadRequest : public Ref {
public:
    bool init(int soundId, const std::string& filePath);
    const std::string& filePath() const { return _filePath; }
    int soundId() const { return _soundId; }

private:
    std::string _filePath;
    int _soundId = -1;
};

// The background load of a sound engine: created on the main thread, run on a thread of its
// own (main), joined and released by the engine. The engine outlives it.
class CDAsynchBufferLoader : public Ref {
public:
    bool init(const Vector<CDBufferLoadRequest*>& loadRequests, CDSoundEngine* soundEngine);
    // Loads each request in order, raising the engine's progress to 1, then posts
    // kCDN_AsynchLoadComplete. [loader thread]
    void main();
    bool finished() const { return _finished.load(); }

private:
    Vector<CDBufferLoadRequest*> _loadRequests;
    CDSoundEngine* _soundEngine = nullptr;
    std::atomic<bool> _finished{false};
};

} // namespace kite
