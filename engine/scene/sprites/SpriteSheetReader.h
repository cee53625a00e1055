#pragma once

#include "foundation/Geometry.h"
#include "foundation/Value.h"

#include <string>
#include <vector>

namespace kite {

class SpriteFrame;
class Texture2D;

// Turns one entry of a sprite sheet's "frames" dictionary into a sprite frame, for the
// sprite-frame cache. Sheets may come from downloaded packs, so every entry is checked before
// anything is made from it: a malformed entry gives no frame and one log line naming it.
class SpriteSheetReader {
public:
    // "metadata" / "format", "metadata" / "size" and the texture the frames lie in.
    SpriteSheetReader(int format, const Size& metadataSize, Texture2D* texture);

    static bool isSupportedFormat(int format) { return format >= 0 && format <= 3; }

    // Null (logged) when the entry is malformed. Format-3 aliases go to `aliases`.
    SpriteFrame* makeFrame(const std::string& sheet, const std::string& name, const Value& entry,
                           std::vector<std::string>* aliases) const;

private:
    struct Geometry {
        Rect rect;
        bool rotated = false;
        Vec2 offset;
        Size untrimmedSize;
    };

    bool readFormat0(const ValueMap& d, Geometry* g, std::string* fault) const;
    bool readFormat1or2(const ValueMap& d, Geometry* g, std::string* fault) const;
    bool readFormat3(const ValueMap& d, Geometry* g, std::vector<std::string>* aliases, std::string* fault) const;
    bool insideTexture(const Geometry& g) const;
    // The format-3 mesh; false (frame stays a plain quad) when the lists do not fit together.
    bool readPolygon(const ValueMap& d, const Geometry& g, SpriteFrame* frame, std::string* fault) const;

    int _format;
    Size _metadataSize;
    Texture2D* _texture;
};

} // namespace kite
