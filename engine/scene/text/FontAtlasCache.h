#pragma once

#include "foundation/Geometry.h"

#include <string>

namespace kite {

class FontAtlas;
class Texture2D;
struct TTFConfig;

// The process-wide map from font description to atlas through which labels share atlases. The
// cache holds one reference to each atlas it made; callers retain what they keep and hand it
// back through releaseFontAtlas. Main thread only.
class FontAtlasCache {
public:
    // The distance field is used only with an outline below 1.
    static FontAtlas* getFontAtlasTTF(const TTFConfig* config);
    static FontAtlas* getFontAtlasFNT(const std::string& fontFileName);
    static FontAtlas* getFontAtlasFNT(const std::string& fontFileName, const Rect& imageRect, bool imageRotated);
    static FontAtlas* getFontAtlasFNT(const std::string& fontFileName, const std::string& subTextureKey);
    static FontAtlas* getFontAtlasCharMap(const std::string& plistFile);
    static FontAtlas* getFontAtlasCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    static FontAtlas* getFontAtlasCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                          int startCharMap);

    // Releases the atlas once; its entry goes when that was the cache's own reference. False for
    // null or an atlas the cache does not hold.
    static bool releaseFontAtlas(FontAtlas* atlas);
    // Drops every entry; atlases still held elsewhere are reset and their labels told.
    static void purgeCachedData();

    FontAtlasCache() = delete;
};

} // namespace kite
