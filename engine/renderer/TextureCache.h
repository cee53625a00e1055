#pragma once

#include "foundation/Ref.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace kite {

class Texture2D;

// Every texture made from an image file, under the file's full path, so that each file is
// decoded and uploaded once. The director owns one. The map and every public operation are
// main thread only; the loader thread's queues have mutexes of their own.
class TextureCache : public Ref {
public:
    TextureCache();
    ~TextureCache() override;

    std::string getDescription() const;

    // The texture under the key itself, else under the full path the file utilities make of
    // it; null when absent. No reference is added.
    Texture2D* getTextureForKey(const std::string& key) const;
    // Looked up as getTextureForKey does; released and forgotten when found.
    void removeTextureForKey(const std::string& key);
    void removeAllTextures();
    // The key a texture is cached under, else "".
    std::string getTextureFilePath(Texture2D* texture) const;

    // Stops the loader thread, if one was ever started; the director calls it before it lets
    // the cache go.
    void waitForQuit();

    // One line per cached texture and a total line.
    std::string dumpDebugInfo() const;

    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

private:
    std::unordered_map<std::string, Texture2D*>::const_iterator find(const std::string& key) const;

    std::thread* _loadingThread = nullptr;
    std::mutex _requestMutex;
    std::condition_variable _sleepCondition;
    bool _needQuit = false;
    std::unordered_map<std::string, Texture2D*> _textures;
};

} // namespace kite
