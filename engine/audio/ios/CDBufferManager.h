#pragma once

#include "foundation/Ref.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace kite {

class CDSoundEngine;

// Loads each file once into a buffer of the sound engine and hands out its sound id; ids of
// released buffers are reused, the one released last first. [main thread]
class CDBufferManager : public Ref {
public:
    bool initWithEngine(CDSoundEngine* theSoundEngine);
    // The file's id (the path as given is the key), loading it first with create; -1 when it
    // is not loaded and cannot be.
    int bufferForFile(const std::string& filePath, bool create);
    void releaseBufferForFile(const std::string& filePath);

    const std::vector<int>& freedBuffers() const { return _freedBuffers; }

private:
    std::unordered_map<std::string, int> _loadedBuffers;
    std::vector<int> _freedBuffers;
    CDSoundEngine* _soundEngine = nullptr;
    int _nextBufferId = 0;
};

} // namespace kite
