#pragma once

#include "foundation/Ref.h"
#include "platform/PixelFormat.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace kite {

class Image;
class Texture2D;

// Every texture made from an image file, under the file's full path, so that each file is
// decoded and uploaded once. The director owns one. The map and every public operation are
// main thread only; the loader thread only decodes, and hands each result back to the main
// thread through the main loop's scheduler (its queue of functions), in request order.
class TextureCache : public Ref {
public:
    TextureCache();
    ~TextureCache() override;

    virtual std::string getDescription() const;

    // The cached texture of the file, else a new one decoded, uploaded and cached; null when
    // the file is missing or cannot be made into a texture. Not retained for the caller.
    Texture2D* addImage(const std::string& path);
    // The texture under the key, else one made from the image and cached under the key.
    Texture2D* addImage(Image* image, const std::string& key);

    // Decodes on the loader thread; the callback gets the texture (null on failure) on the
    // main thread in a later frame, or at once when the file is cached or missing.
    virtual void addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback);
    virtual void addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback,
                               const std::string& callbackKey);
    // The requests still load and cache their textures; only their callbacks are dropped.
    virtual void unbindImageAsync(const std::string& callbackKey);
    virtual void unbindAllImageAsync();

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

    // Requests made and not yet handed back.
    int getAsyncRequestCount() const { return _asyncRefCount; }

    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

private:
    struct AsyncStruct;

    std::unordered_map<std::string, Texture2D*>::const_iterator find(const std::string& key) const;
    void loadImage();
    // The hand-back step: every decoded request, in order.
    void addImageAsyncCallBack();
    void parseNinePatchImage(Image* image, Texture2D* texture, const std::string& path);

    std::thread* _loadingThread = nullptr;
    std::deque<AsyncStruct*> _asyncStructQueue;
    std::deque<AsyncStruct*> _requestQueue;
    std::deque<AsyncStruct*> _responseQueue;
    std::mutex _requestMutex;
    std::mutex _responseMutex;
    std::condition_variable _sleepCondition;
    bool _needQuit = false;
    int _asyncRefCount = 0;
    std::unordered_map<std::string, Texture2D*> _textures;
    // Lets functions queued on the scheduler find out whether this cache still exists.
    std::shared_ptr<TextureCache*> _liveness;
};

} // namespace kite
