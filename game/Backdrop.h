#pragma once

#include "scene/sprites/Sprite.h"

#include <string>

// The gameplay screen's background picture. While the sprite it is told of (the puzzle picture)
// is drawn over it opaque, whole and unrotated, it leaves out the part that sprite covers: a
// software rasteriser would fill those pixels twice.
class Backdrop : public kite::Sprite {
public:
    // Null when the file cannot be loaded.
    static Backdrop* create(const std::string& file);

    // Not retained: a node of the same screen.
    void setCover(kite::Sprite* cover) { _cover = cover; }
    // The part of this sprite's quad the cover paints over, in its own coordinates, shrunk by a
    // hair so that rounding never leaves a gap; false while it paints over nothing for sure.
    bool coveredRect(kite::Rect* covered) const;

    void draw(kite::Renderer* renderer, const kite::Mat4& transform, uint32_t flags) override;

private:
    Backdrop() = default;

    kite::Sprite* _cover = nullptr;
    // Up to four quads around the covered part.
    kite::V3F_C4B_T2F _parts[16];
    unsigned short _partIndices[24] = {};
};
