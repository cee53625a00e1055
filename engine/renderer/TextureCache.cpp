/*
 * Maps full file paths or caller-chosen keys to textures, with one reference held for each entry.
 * An asynchronous request goes from addImageAsync into _requestQueue, is decoded by loadImage on
 * the loader thread, moves to _responseQueue and becomes a texture in addImageAsyncCallBack on the
 * main thread. Those two queues have a mutex each. _asyncStructQueue lists the same requests
 * without owning them; like the texture map it is not touched by the loader, so it needs no lock.
 */
#include "renderer/TextureCache.h"

#include "foundation/AsyncTaskPool.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "foundation/StringUtils.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/NinePatchImageParser.h"
#include "renderer/Texture2D.h"

#include <algorithm>
#include <new>

namespace kite {

namespace {

// The separate alpha channel of an ETC image lives in a file of the same name plus this.
constexpr const char* kAlphaSuffix = "@alpha";

} // namespace

// One asynchronous request. Its images are made on the main thread, filled on the loader
// thread and released on the main thread; whichever queue holds it owns it.
struct TextureCache::AsyncStruct {
    // The full path, which is also the key the texture is cached under.
    std::string filename;
    std::function<void(Texture2D*)> callback;
    // What unbindImageAsync compares with: the path as the caller gave it, unless a separate key
    // was passed.
    std::string callbackKey;
    Image* image = nullptr;
    Image* imageAlpha = nullptr;
    PixelFormat pixelFormat = PixelFormat::AUTO;
    bool loadSuccess = false;
    bool alphaLoaded = false;
    // Expires with the cache, so a function still queued on the scheduler can tell that the cache
    // is gone.
    std::weak_ptr<TextureCache*> cache;

    ~AsyncStruct()
    {
        KITE_SAFE_RELEASE(image);
        KITE_SAFE_RELEASE(imageAlpha);
    }
};

TextureCache::TextureCache() : _liveness(std::make_shared<TextureCache*>(this))
{
    _textures.max_load_factor(1.0f);
}

TextureCache::~TextureCache()
{
    // Dropped first, so that hand-back functions already queued on the scheduler find an expired
    // pointer and do nothing.
    _liveness.reset();
    // A thread still running here would end the process when its object goes.
    if (_loadingThread && _loadingThread->joinable()) {
        waitForQuit();
    }
    delete _loadingThread;
    // No loader thread runs any more, so neither queue needs its lock. Requests left in them are
    // dropped without a call to their callbacks.
    for (AsyncStruct* request : _requestQueue) {
        delete request;
    }
    for (AsyncStruct* request : _responseQueue) {
        delete request;
    }
    removeAllTextures();
}

// The parser works on the decoded image and the result is stored on the texture, so this runs once
// the texture exists and before the image is released.
void TextureCache::parseNinePatchImage(Image* image, Texture2D* texture, const std::string& path)
{
    if (NinePatchImageParser::isNinePatchImage(path)) {
        const Rect frame(0, 0, static_cast<float>(image->getWidth()), static_cast<float>(image->getHeight()));
        NinePatchImageParser parser(image, frame, false);
        texture->addSpriteFrameCapInset(nullptr, parser.parseCapInset());
    }
}

Texture2D* TextureCache::addImage(const std::string& path)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    if (fullPath.empty()) {
        return nullptr;
    }
    auto it = _textures.find(fullPath);
    if (it != _textures.end()) {
        return it->second;
    }
    Image* image = new (std::nothrow) Image();
    if (!image) {
        return nullptr;
    }
    Texture2D* texture = nullptr;
    if (image->initWithImageFile(fullPath)) {
        texture = new (std::nothrow) Texture2D();
        if (texture && texture->initWithImage(image)) {
            // The reference made by new becomes the map's; a caller that keeps the texture must
            // retain it.
            _textures.emplace(fullPath, texture);
            const std::string alphaPath = path + kAlphaSuffix;
            if (image->getFileType() == Image::Format::ETC && FileUtils::getInstance()->isFileExist(alphaPath)) {
                Image* alphaImage = new (std::nothrow) Image();
                if (alphaImage && alphaImage->initWithImageFile(alphaPath)) {
                    auto* alphaTexture = new (std::nothrow) Texture2D();
                    if (alphaTexture && alphaTexture->initWithImage(alphaImage)) {
                        texture->setAlphaTexture(alphaTexture);
                    }
                    // Drops the reference made by new above, whether or not the alpha texture was
                    // attached.
                    KITE_SAFE_RELEASE(alphaTexture);
                }
                KITE_SAFE_RELEASE(alphaImage);
            }
            parseNinePatchImage(image, texture, path);
        } else {
            KITE_SAFE_RELEASE_NULL(texture);
        }
    }
    image->release();
    return texture;
}

Texture2D* TextureCache::addImage(Image* image, const std::string& key)
{
    // Looked up before the image is checked, so a null image still yields the texture when the key
    // is cached.
    auto it = _textures.find(key);
    if (it != _textures.end()) {
        return it->second;
    }
    if (!image) {
        return nullptr;
    }
    auto* texture = new (std::nothrow) Texture2D();
    if (!texture || !texture->initWithImage(image)) {
        KITE_SAFE_RELEASE(texture);
        return nullptr;
    }
    _textures.emplace(key, texture);
    return texture;
}

void TextureCache::addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback)
{
    // The path as given, not the resolved one, becomes the callback key, so unbindImageAsync takes
    // the same string.
    addImageAsync(path, callback, path);
}

void TextureCache::addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback,
                                 const std::string& callbackKey)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    auto it = _textures.find(fullPath);
    if (it != _textures.end()) {
        if (callback) {
            callback(it->second);
        }
        return;
    }
    if (fullPath.empty() || !FileUtils::getInstance()->isFileExist(fullPath)) {
        if (callback) {
            callback(nullptr);
        }
        return;
    }
    // All three objects are allocated before any are linked. If one fails, the request still holds
    // null images, so deleting it and releasing the locals frees each object once.
    auto* request = new (std::nothrow) AsyncStruct();
    Image* image = new (std::nothrow) Image();
    Image* imageAlpha = new (std::nothrow) Image();
    if (!request || !image || !imageAlpha) {
        delete request;
        KITE_SAFE_RELEASE(image);
        KITE_SAFE_RELEASE(imageAlpha);
        if (callback) {
            callback(nullptr);
        }
        return;
    }
    // Started by the first request that gets this far and then reused. The flag is written without
    // the lock because no loader exists yet to read it.
    if (!_loadingThread) {
        _needQuit = false;
        _loadingThread = new std::thread(&TextureCache::loadImage, this);
    }
    request->filename = fullPath;
    request->callback = callback;
    request->callbackKey = callbackKey;
    request->image = image;
    request->imageAlpha = imageAlpha;
    // Read here on the main thread, so a later change of the default does not affect requests
    // already made.
    request->pixelFormat = Texture2D::getDefaultAlphaPixelFormat();
    request->cache = _liveness;

    ++_asyncRefCount;
    _asyncStructQueue.push_back(request);
    {
        // Once pushed, the request may be taken by the loader at any moment, so its fields are all
        // set beforehand.
        std::lock_guard<std::mutex> lock(_requestMutex);
        _requestQueue.push_back(request);
    }
    _sleepCondition.notify_one();
}

// Body of the loader thread. It takes one request at a time and decodes it outside the locks, so
// the main thread can go on queuing meanwhile.
void TextureCache::loadImage()
{
    for (;;) {
        AsyncStruct* request = nullptr;
        {
            std::unique_lock<std::mutex> lock(_requestMutex);
            // The predicate covers spurious wake-ups and a notify sent before the wait began.
            _sleepCondition.wait(lock, [this] { return !_requestQueue.empty() || _needQuit; });
            // The thread ends only on an empty queue: with 3 requests waiting when _needQuit is
            // set, all 3 are still decoded first.
            if (_requestQueue.empty()) {
                return;
            }
            request = _requestQueue.front();
            _requestQueue.pop_front();
        }
        request->loadSuccess = request->image->initWithFullPath(request->filename);
        if (request->loadSuccess && request->image->getFileType() == Image::Format::ETC) {
            // The suffix follows the extension: "pic.pkm" looks for "pic.pkm@alpha".
            const std::string alphaPath = request->filename + kAlphaSuffix;
            if (FileUtils::getInstance()->isFileExist(alphaPath)) {
                request->alphaLoaded = request->imageAlpha->initWithFullPath(alphaPath);
            }
        }
        // Copied before the request is handed over: from then on the main thread owns it.
        std::weak_ptr<TextureCache*> cache = request->cache;
        {
            // Queued before the main loop is told, so that the function scheduled below can find
            // the request.
            std::lock_guard<std::mutex> lock(_responseMutex);
            _responseQueue.push_back(request);
        }
        if (Scheduler* scheduler = AsyncTaskPool::getMainLoopScheduler()) {
            // Captures the weak pointer instead of this, because the cache may be destroyed before
            // the main loop runs the function.
            scheduler->performFunctionInMainLoop([cache] {
                if (std::shared_ptr<TextureCache*> alive = cache.lock()) {
                    (*alive)->addImageAsyncCallBack();
                }
            });
        } else {
            log("TextureCache: no main loop scheduler; \"%s\" is handed back with the next one",
                request->filename.c_str());
        }
    }
}

// One call empties the queue, including requests that arrive while it runs. If 3 are ready, the
// first scheduled function handles them all and the other two find nothing and return.
void TextureCache::addImageAsyncCallBack()
{
    for (;;) {
        AsyncStruct* request = nullptr;
        {
            // The lock covers only the pop. Uploads and callbacks run without it, so the loader is
            // not held up and a callback may queue new requests.
            std::lock_guard<std::mutex> lock(_responseMutex);
            if (_responseQueue.empty()) {
                break;
            }
            request = _responseQueue.front();
            _responseQueue.pop_front();
        }
        // The loader keeps request order, so this is the oldest pending request.
        auto pending = std::find(_asyncStructQueue.begin(), _asyncStructQueue.end(), request);
        // The request leaves the pending list before its callback runs, so an unbind made from
        // inside that callback cannot clear the function being executed.
        if (pending != _asyncStructQueue.end()) {
            _asyncStructQueue.erase(pending);
        }

        Texture2D* texture = nullptr;
        auto cached = _textures.find(request->filename);
        // The file may have been cached since the request was made. Of two requests for one path,
        // the second reuses the first one's texture and its own decoded image is discarded.
        if (cached != _textures.end()) {
            texture = cached->second;
        } else if (request->loadSuccess) {
            texture = new (std::nothrow) Texture2D();
            // A texture that could not be made is never cached.
            if (texture && texture->initWithImage(request->image, request->pixelFormat)) {
                parseNinePatchImage(request->image, texture, request->filename);
                _textures.emplace(request->filename, texture);
                // The map takes the reference made by new. This pair adds one that lasts until the
                // autorelease pool is drained, so the texture outlives a callback that removes it
                // from the cache.
                texture->retain();
                texture->autorelease();
                if (request->alphaLoaded && request->imageAlpha->getFileType() == Image::Format::ETC) {
                    auto* alphaTexture = new (std::nothrow) Texture2D();
                    if (alphaTexture && alphaTexture->initWithImage(request->imageAlpha, request->pixelFormat)) {
                        texture->setAlphaTexture(alphaTexture);
                    }
                    KITE_SAFE_RELEASE(alphaTexture);
                }
            } else {
                KITE_SAFE_RELEASE_NULL(texture);
            }
        }
        if (request->callback) {
            request->callback(texture);
        }
        delete request;
        // Lowered after the callback, which therefore still sees its own request in
        // getAsyncRequestCount.
        --_asyncRefCount;
    }
}

void TextureCache::unbindImageAsync(const std::string& callbackKey)
{
    // Walking the pending list also reaches a request that is being decoded or waits to be handed
    // back. Requests sharing the key all lose their callbacks; the loader never reads that field,
    // so no lock is taken.
    for (AsyncStruct* request : _asyncStructQueue) {
        if (request->callbackKey == callbackKey) {
            request->callback = nullptr;
        }
    }
}

void TextureCache::unbindAllImageAsync()
{
    for (AsyncStruct* request : _asyncStructQueue) {
        request->callback = nullptr;
    }
}

std::string TextureCache::getDescription() const
{
    return StringUtils::format("<TextureCache | Number of textures = %d>", static_cast<int>(_textures.size()));
}

std::unordered_map<std::string, Texture2D*>::const_iterator TextureCache::find(const std::string& key) const
{
    // An exact match wins, so entries added under a caller's own key are found without asking the
    // file utilities.
    auto it = _textures.find(key);
    if (it == _textures.end()) {
        it = _textures.find(FileUtils::getInstance()->fullPathForFilename(key));
    }
    return it;
}

Texture2D* TextureCache::getTextureForKey(const std::string& key) const
{
    auto it = find(key);
    return it == _textures.end() ? nullptr : it->second;
}

void TextureCache::removeTextureForKey(const std::string& key)
{
    auto it = find(key);
    if (it != _textures.end()) {
        // Copied out first, because erasing invalidates the iterator.
        Texture2D* texture = it->second;
        _textures.erase(it);
        texture->release();
    }
}

void TextureCache::removeAllTextures()
{
    // Gives up only the cache's references; a texture retained elsewhere lives on but is no longer
    // found here.
    for (auto& entry : _textures) {
        entry.second->release();
    }
    _textures.clear();
}

std::string TextureCache::getTextureFilePath(Texture2D* texture) const
{
    // The map is indexed by key, so finding a texture means scanning the entries.
    for (const auto& entry : _textures) {
        if (entry.second == texture) {
            return entry.first;
        }
    }
    return std::string();
}

void TextureCache::waitForQuit()
{
    {
        // The flag is set under the mutex. Otherwise the loader could test it, miss the notify and
        // then sleep for good, and the join below would never return.
        std::lock_guard<std::mutex> lock(_requestMutex);
        _needQuit = true;
    }
    _sleepCondition.notify_one();
    // After a first call the thread is no longer joinable, so a repeated call returns at once. The
    // thread object itself stays until the destructor.
    if (_loadingThread && _loadingThread->joinable()) {
        _loadingThread->join();
    }
}

std::string TextureCache::dumpDebugInfo() const
{
    std::string buffer;
    unsigned long totalBytes = 0;
    for (const auto& entry : _textures) {
        const Texture2D* texture = entry.second;
        // Computed from the dimensions: 256 x 256 at 32 bits is 262144 bytes, shown as 256 KB.
        // Only entries of the map are counted, so attached alpha textures are not.
        const unsigned long bpp = texture->getBitsPerPixelForFormat();
        const unsigned long bytes = static_cast<unsigned long>(texture->getPixelsWide())
                                  * static_cast<unsigned long>(texture->getPixelsHigh()) * bpp / 8;
        totalBytes += bytes;
        std::string line = StringUtils::format(
            "\"%s\" rc=%lu id=%lu %lu x %lu @ %ld bpp => %lu KB\n", entry.first.c_str(),
            static_cast<unsigned long>(texture->getReferenceCount()), static_cast<unsigned long>(texture->getName()),
            static_cast<unsigned long>(texture->getPixelsWide()), static_cast<unsigned long>(texture->getPixelsHigh()),
            static_cast<long>(bpp), bytes / 1024);
        if (line.size() > 4095) {
            line.resize(4095);
        }
        buffer += line;
    }
    // Made from the summed bytes, so the total can exceed the sum of the KB figures above, each of
    // which is rounded down.
    buffer += StringUtils::format("TextureCache dumpDebugInfo: %ld textures, for %lu KB (%.2f MB)\n",
                                  static_cast<long>(_textures.size()), totalBytes / 1024,
                                  static_cast<double>(totalBytes) / (1024.0 * 1024.0));
    return buffer;
}

} // namespace kite
