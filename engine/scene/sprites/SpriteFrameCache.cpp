/*
 * Loads sprite sheets and keeps their frames by name in one shared cache. A load reads the sheet
 * into a dictionary, gets the texture from the texture cache, checks the format, then has a
 * SpriteSheetReader build the frames one by one. Each cached frame holds one reference and is
 * recorded in two indexes, sheet to names and name to sheet, which insertFrame and eraseFrame
 * change together with the frame map. Lookups try the frame names first and then the aliases,
 * which have a map of their own.
 */
#include "scene/sprites/SpriteFrameCache.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/NinePatchImageParser.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scene/director/Director.h"
#include "scene/sprites/SpriteFrame.h"
#include "scene/sprites/SpriteSheetReader.h"

#include <new>
#include <vector>

namespace kite {

namespace {

SpriteFrameCache* s_sharedSpriteFrameCache = nullptr;

// "metadata" / "pixelFormat" texts and the texture format each selects.
bool pixelFormatForName(const std::string& name, Texture2D::PixelFormat* format)
{
    static const std::unordered_map<std::string, Texture2D::PixelFormat> table = {
        {"RGBA8888", Texture2D::PixelFormat::RGBA8888}, {"RGBA4444", Texture2D::PixelFormat::RGBA4444},
        {"RGB5A1", Texture2D::PixelFormat::RGB5A1},     {"RGBA5551", Texture2D::PixelFormat::RGB5A1},
        {"RGB565", Texture2D::PixelFormat::RGB565},     {"A8", Texture2D::PixelFormat::A8},
        {"ALPHA", Texture2D::PixelFormat::A8},          {"I8", Texture2D::PixelFormat::I8},
        {"AI88", Texture2D::PixelFormat::AI88},         {"ALPHA_INTENSITY", Texture2D::PixelFormat::AI88},
        {"RGB888", Texture2D::PixelFormat::RGB888},
    };
    auto it = table.find(name);
    // The caller's format is left as it was for an unknown name.
    if (it == table.end()) {
        return false;
    }
    *format = it->second;
    return true;
}

// Points into the given dictionary, so the result is valid only while that lives; null when the
// entry is absent or not a map.
const ValueMap* metadataOf(const ValueMap& dictionary)
{
    auto it = dictionary.find("metadata");
    return it != dictionary.end() && it->second.getType() == Value::Type::MAP ? &it->second.asValueMap() : nullptr;
}

} // namespace

SpriteFrameCache* SpriteFrameCache::getInstance()
{
    if (!s_sharedSpriteFrameCache) {
        s_sharedSpriteFrameCache = new (std::nothrow) SpriteFrameCache();
        if (s_sharedSpriteFrameCache) {
            s_sharedSpriteFrameCache->init();
        }
    }
    return s_sharedSpriteFrameCache;
}

void SpriteFrameCache::destroyInstance()
{
    // The pointer is cleared along with the release, so the next getInstance builds a new, empty
    // cache.
    KITE_SAFE_RELEASE_NULL(s_sharedSpriteFrameCache);
}

bool SpriteFrameCache::init()
{
    _spriteFramesAliases.max_load_factor(1.0f);
    _spriteFramesAliases.reserve(20);
    _spriteFrames.max_load_factor(1.0f);
    _spriteFrames.reserve(20);
    _indexPlist2Frames.max_load_factor(1.0f);
    _indexFrame2Plist.max_load_factor(1.0f);
    return true;
}

SpriteFrameCache::~SpriteFrameCache()
{
    // Gives back the reference insertFrame took; a frame retained elsewhere lives on.
    for (auto& entry : _spriteFrames) {
        entry.second->release();
    }
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& sheetFile, const std::string& textureFile)
{
    FileUtils* files = FileUtils::getInstance();
    const ValueMap dictionary = files->getValueMapFromFile(files->fullPathForFilename(sheetFile));
    if (dictionary.empty()) {
        log("SpriteFrameCache: %s holds no sprite sheet", sheetFile.c_str());
        return;
    }

    Texture2D::PixelFormat format = Texture2D::PixelFormat::AUTO;
    bool hasFormat = false;
    if (const ValueMap* metadata = metadataOf(dictionary)) {
        auto it = metadata->find("pixelFormat");
        // An unknown format text leaves hasFormat false, and the image then loads with the current
        // default.
        hasFormat = it != metadata->end() && pixelFormatForName(it->second.asString(), &format);
    }
    TextureCache* textures = Director::getInstance()->getTextureCache();
    Texture2D* texture = nullptr;
    if (textures) {
        if (hasFormat) {
            // The default format is global state, so it is changed for this one image and put back
            // at once; otherwise it would stay in force for later images.
            const Texture2D::PixelFormat saved = Texture2D::getDefaultAlphaPixelFormat();
            Texture2D::setDefaultAlphaPixelFormat(format);
            texture = textures->addImage(textureFile);
            Texture2D::setDefaultAlphaPixelFormat(saved);
        } else {
            texture = textures->addImage(textureFile);
        }
    }
    if (!texture) {
        log("SpriteFrameCache: no texture %s for %s", textureFile.c_str(), sheetFile.c_str());
        return;
    }
    addSpriteFramesWithDictionary(dictionary, texture, sheetFile);
}

void SpriteFrameCache::addSpriteFramesWithDictionary(const ValueMap& dictionary, Texture2D* texture,
                                                     const std::string& sheetFile)
{
    auto framesIt = dictionary.find("frames");
    if (framesIt == dictionary.end() || framesIt->second.getType() != Value::Type::MAP) {
        log("SpriteFrameCache: %s has no \"frames\" dictionary", sheetFile.c_str());
        return;
    }
    // A sheet without a format entry counts as format 0, and one without a size entry keeps the
    // default Size.
    int format = 0;
    Size size;
    if (const ValueMap* metadata = metadataOf(dictionary)) {
        auto formatIt = metadata->find("format");
        format = formatIt != metadata->end() ? formatIt->second.asInt() : 0;
        auto sizeIt = metadata->find("size");
        if (sizeIt != metadata->end()) {
            size = sizeFromString(sizeIt->second.asString());
        }
    }
    // Checked before the loop, so a sheet of an unsupported format adds nothing rather than a part
    // of its frames.
    if (!SpriteSheetReader::isSupportedFormat(format)) {
        log("SpriteFrameCache: %s has format %d, which is not a sheet format; no frames added", sheetFile.c_str(),
            format);
        return;
    }

    const SpriteSheetReader reader(format, size, texture);
    // Shared by the nine-patch frames of this sheet: decoded when the first one comes up, released
    // after the loop.
    Image* ninePatchImage = nullptr;
    bool ninePatchTried = false;
    std::vector<std::string> aliases;
    for (const auto& entry : framesIt->second.asValueMap()) {
        const std::string& name = entry.first;
        // Checked before makeFrame, so a later sheet with the same name builds no frame and
        // changes neither the cached one nor its recorded owner.
        if (_spriteFrames.count(name)) {
            continue;
        }
        SpriteFrame* frame = reader.makeFrame(sheetFile, name, entry.second, &aliases);
        // An entry that yields no frame is passed over; the rest of the sheet still loads.
        if (!frame) {
            continue;
        }
        for (const std::string& alias : aliases) {
            _spriteFramesAliases[alias] = Value(name);
        }
        if (NinePatchImageParser::isNinePatchImage(name)) {
            addNinePatchInsets(frame, texture, &ninePatchImage, &ninePatchTried);
        }
        insertFrame(sheetFile, name, frame);
    }
    KITE_SAFE_RELEASE(ninePatchImage);
}

void SpriteFrameCache::addNinePatchInsets(SpriteFrame* frame, Texture2D* texture, Image** decoded, bool* tried)
{
    // The flag is set before decoding, so an image that fails to decode is not tried again for
    // every further nine-patch frame; those frames get no insets.
    if (!*tried) {
        *tried = true;
        Image* image = new (std::nothrow) Image();
        if (image && image->initWithImageFile(texture->getPath())) {
            *decoded = image;
        } else {
            KITE_SAFE_RELEASE(image);
        }
    }
    if (*decoded) {
        NinePatchImageParser parser(*decoded, frame->getRectInPixels(), frame->isRotated());
        texture->addSpriteFrameCapInset(frame, parser.parseCapInset());
    }
}

void SpriteFrameCache::insertFrame(const std::string& sheetFile, const std::string& name, SpriteFrame* frame)
{
    // Only names not cached yet come here: the first sheet that defines a name wins.
    frame->retain();
    // emplace keeps an existing entry, and the reference just taken would then have no owner; the
    // check in addSpriteFramesWithDictionary rules that out.
    _spriteFrames.emplace(name, frame);
    _indexPlist2Frames[sheetFile].insert(name);
    _indexFrame2Plist[name] = sheetFile;
}

SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const
{
    auto it = _spriteFrames.find(name);
    if (it != _spriteFrames.end()) {
        return it->second;
    }
    // An alias is followed one step only: its target has to be a frame name, not another alias.
    auto alias = _spriteFramesAliases.find(name);
    if (alias == _spriteFramesAliases.end()) {
        return nullptr;
    }
    const std::string target = alias->second.asString();
    if (target.empty()) {
        return nullptr;
    }
    // Removing a sheet leaves its aliases, so the target may be gone by now and the result null.
    it = _spriteFrames.find(target);
    return it != _spriteFrames.end() ? it->second : nullptr;
}

// Takes a frame out of the map and both indexes. The name is used again after the map entry is
// erased, so it must not be a reference to a key stored in these maps.
void SpriteFrameCache::eraseFrame(const std::string& name)
{
    auto it = _spriteFrames.find(name);
    if (it == _spriteFrames.end()) {
        return;
    }
    it->second->release();
    _spriteFrames.erase(it);
    auto owner = _indexFrame2Plist.find(name);
    if (owner != _indexFrame2Plist.end()) {
        // The owner is looked up by name because it can be another sheet than the one being
        // removed.
        auto sheet = _indexPlist2Frames.find(owner->second);
        if (sheet != _indexPlist2Frames.end()) {
            sheet->second.erase(name);
        }
        _indexFrame2Plist.erase(owner);
    }
}

void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& sheetFile)
{
    FileUtils* files = FileUtils::getInstance();
    // The file is read again to learn its names, so it must still be readable: when it yields no
    // entries, nothing is removed.
    const ValueMap dictionary = files->getValueMapFromFile(files->fullPathForFilename(sheetFile));
    if (dictionary.empty()) {
        return;
    }
    auto framesIt = dictionary.find("frames");
    if (framesIt != dictionary.end() && framesIt->second.getType() == Value::Type::MAP) {
        std::vector<std::string> names;
        for (const auto& entry : framesIt->second.asValueMap()) {
            if (_spriteFrames.count(entry.first)) {
                names.push_back(entry.first);
            }
        }
        for (const std::string& name : names) {
            eraseFrame(name);
        }
    }
    auto sheet = _indexPlist2Frames.find(sheetFile);
    if (sheet != _indexPlist2Frames.end()) {
        // eraseFrame has already taken its names out of this set; those that remain lose their
        // owner entry here, so that none refers to a sheet the index no longer has.
        for (const std::string& name : sheet->second) {
            _indexFrame2Plist.erase(name);
        }
        _indexPlist2Frames.erase(sheet);
    }
}

} // namespace kite
