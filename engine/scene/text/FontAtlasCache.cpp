/*
 * Shares font atlases between labels by filing each under a text key built from its description.
 * Every lookup follows one path: build the key, return the atlas on a hit, otherwise create the
 * font and let fileAtlas store its atlas. Returned pointers are not retained for the caller, while
 * releaseFontAtlas gives up one reference, so a caller must retain before it releases.
 * purgeCachedData empties the map while labels may be calling back into it, and s_filedDuringPurge
 * tells it which entries have to survive.
 */
#include "scene/text/FontAtlasCache.h"

#include "platform/FileUtils.h"
#include "renderer/Texture2D.h"
#include "scene/text/FontAtlas.h"
#include "scene/text/FontCharMap.h"
#include "scene/text/FontFNT.h"
#include "scene/text/FontFreeType.h"
#include "scene/text/TTFConfig.h"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace kite {

namespace {

using AtlasMap = std::unordered_map<std::string, FontAtlas*>;

// Lives for the whole process; its destruction at exit does not release the atlases.
AtlasMap& atlasMap()
{
    static AtlasMap* map = new AtlasMap();
    return *map;
}

// Keys filed while a purge runs: labels rebuilding during the purge get fresh atlases, which the
// purge must not drop with the old ones.
std::unordered_set<std::string>* s_filedDuringPurge = nullptr;

std::string mappedName(const std::string& fileName)
{
    return FileUtils::getInstance()->getNewFilename(fileName);
}

// Only the formatted numbers go through the fixed buffer; the name is appended afterwards, so a
// long path is never cut and cannot make two keys equal. Size 24 with outline 0 gives "24.00 0 "
// followed by the name.
template <class... Args>
std::string prefixed(const char* format, const std::string& name, Args... args)
{
    char prefix[255];
    std::snprintf(prefix, sizeof(prefix), format, args...);
    return prefix + name;
}

FontAtlas* lookUp(const std::string& key)
{
    auto it = atlasMap().find(key);
    return it == atlasMap().end() ? nullptr : it->second;
}

// The font's atlas filed under the key; null (nothing filed) without a font or an atlas.
FontAtlas* fileAtlas(const std::string& key, Font* font)
{
    // A failure leaves no entry, so the next request for the same key tries to create the font
    // again.
    if (!font) {
        return nullptr;
    }
    FontAtlas* atlas = font->createFontAtlas();
    if (!atlas) {
        return nullptr;
    }
    // Not retained here: the reference that comes with the new atlas becomes the cache's own.
    atlasMap()[key] = atlas;
    if (s_filedDuringPurge) {
        s_filedDuringPurge->insert(key);
    }
    return atlas;
}

} // namespace

FontAtlas* FontAtlasCache::getFontAtlasTTF(const TTFConfig* config)
{
    const std::string name = mappedName(config->fontFilePath);
    // Decided before the key is built, so a request for a distance field with outline 2 shares the
    // entry of a plain request with that outline.
    const bool useDistanceField = config->distanceFieldEnabled && config->outlineSize < 1;
    const std::string key = prefixed(useDistanceField ? "df %.2f %d " : "%.2f %d ", name,
                                     static_cast<double>(config->fontSize), config->outlineSize);
    if (FontAtlas* atlas = lookUp(key)) {
        return atlas;
    }
    return fileAtlas(key, FontFreeType::create(name, config->fontSize, config->glyphs, config->customGlyphs,
                                               useDistanceField, static_cast<float>(config->outlineSize)));
}

FontAtlas* FontAtlasCache::getFontAtlasFNT(const std::string& fontFileName)
{
    // Goes through the same key format as a request with a rectangle, so both can share one atlas.
    return getFontAtlasFNT(fontFileName, Rect(), false);
}

FontAtlas* FontAtlasCache::getFontAtlasFNT(const std::string& fontFileName, const Rect& imageRect,
                                           bool imageRotated)
{
    const std::string name = mappedName(fontFileName);
    const std::string key = prefixed("%.2f %.2f ", name, static_cast<double>(imageRect.origin.x),
                                     static_cast<double>(imageRect.origin.y));
    if (FontAtlas* atlas = lookUp(key)) {
        return atlas;
    }
    return fileAtlas(key, FontFNT::create(name, imageRect, imageRotated));
}

FontAtlas* FontAtlasCache::getFontAtlasFNT(const std::string& fontFileName, const std::string& subTextureKey)
{
    const std::string name = mappedName(fontFileName);
    const std::string key = subTextureKey + " " + name;
    if (FontAtlas* atlas = lookUp(key)) {
        return atlas;
    }
    return fileAtlas(key, FontFNT::create(name, subTextureKey));
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(const std::string& plistFile)
{
    if (FontAtlas* atlas = lookUp(plistFile)) {
        return atlas;
    }
    return fileAtlas(plistFile, FontCharMap::create(plistFile));
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    if (!texture) {
        return nullptr;
    }
    char key[255];
    // The texture is identified by its renderer name, as it has no file name to use here. Four
    // integers cannot fill the buffer.
    std::snprintf(key, sizeof(key), "name:%u_%d_%d_%d", texture->getName(), itemWidth, itemHeight, startCharMap);
    if (FontAtlas* atlas = lookUp(key)) {
        return atlas;
    }
    return fileAtlas(key, FontCharMap::create(texture, itemWidth, itemHeight, startCharMap));
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                               int startCharMap)
{
    const std::string key = prefixed("%d %d %d ", charMapFile, itemWidth, itemHeight, startCharMap);
    if (FontAtlas* atlas = lookUp(key)) {
        return atlas;
    }
    return fileAtlas(key, FontCharMap::create(charMapFile, itemWidth, itemHeight, startCharMap));
}

bool FontAtlasCache::releaseFontAtlas(FontAtlas* atlas)
{
    if (!atlas) {
        return false;
    }
    AtlasMap& map = atlasMap();
    // Searched by pointer because the atlas does not know its key. An unknown pointer is only
    // compared, not followed.
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->second == atlas) {
            // A count of 1 means the release below destroys the atlas, so the entry has to go
            // first or the map would keep a dangling pointer.
            if (atlas->getReferenceCount() == 1) {
                map.erase(it);
            }
            atlas->release();
            return true;
        }
    }
    return false;
}

// Labels holding a purged TrueType atlas give it back through releaseFontAtlas while the purge
// runs and take a new one from the cache.
void FontAtlasCache::purgeCachedData()
{
    if (s_filedDuringPurge) {
        return;
    }
    std::unordered_set<std::string> filed;
    s_filedDuringPurge = &filed;
    // The loops walk a copy because releases and label callbacks add and remove entries in the
    // real map.
    const AtlasMap copy = atlasMap();
    for (const auto& entry : copy) {
        FontAtlas* atlas = entry.second;
        // Nobody but the cache holds this atlas, so it can go at once without telling anyone.
        if (atlas->getReferenceCount() == 1) {
            atlasMap().erase(entry.first);
            atlas->release();
        } else if (dynamic_cast<FontFreeType*>(atlas->getFont())) {
            // The cache gives up its reference first, and another holder keeps the atlas alive for
            // the next call. The entry stays for now: with one label left the count is 1, and when
            // that label calls releaseFontAtlas the atlas is found, unfiled and destroyed.
            atlas->release();
            atlas->purgeTexturesAtlas();
        } else {
            // Nothing tells the holders of a fixed atlas to let go of it, so the cache keeps
            // it (and its reference) for them to release as usual.
            filed.insert(entry.first);
        }
    }
    for (const auto& entry : copy) {
        // Removes old entries whose atlas is still held somewhere. A key in the set now belongs to
        // a fresh atlas or to a fixed one that was kept.
        if (filed.count(entry.first) == 0) {
            atlasMap().erase(entry.first);
        }
    }
    // The set is local to this call, so the pointer must not outlive it; null also allows the next
    // purge to run.
    s_filedDuringPurge = nullptr;
}

} // namespace kite
