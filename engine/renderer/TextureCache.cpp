#include "renderer/TextureCache.h"

#include "foundation/StringUtils.h"
#include "platform/FileUtils.h"
#include "renderer/Texture2D.h"

namespace kite {

TextureCache::TextureCache()
{
    _textures.max_load_factor(1.0f);
}

TextureCache::~TextureCache()
{
    for (auto& entry : _textures) {
        entry.second->release();
    }
    _textures.clear();
    delete _loadingThread;
}

std::string TextureCache::getDescription() const
{
    return StringUtils::format("<TextureCache | Number of textures = %d>", static_cast<int>(_textures.size()));
}

std::unordered_map<std::string, Texture2D*>::const_iterator TextureCache::find(const std::string& key) const
{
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
        Texture2D* texture = it->second;
        _textures.erase(it);
        texture->release();
    }
}

void TextureCache::removeAllTextures()
{
    for (auto& entry : _textures) {
        entry.second->release();
    }
    _textures.clear();
}

std::string TextureCache::getTextureFilePath(Texture2D* texture) const
{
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
        std::lock_guard<std::mutex> lock(_requestMutex);
        _needQuit = true;
    }
    _sleepCondition.notify_one();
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
    buffer += StringUtils::format("TextureCache dumpDebugInfo: %ld textures, for %lu KB (%.2f MB)\n",
                                  static_cast<long>(_textures.size()), totalBytes / 1024,
                                  static_cast<double>(totalBytes) / (1024.0 * 1024.0));
    return buffer;
}

} // namespace kite
