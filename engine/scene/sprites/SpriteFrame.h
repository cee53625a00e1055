#pragma once

#include "foundation/Geometry.h"
#include "foundation/Ref.h"
#include "foundation/math/Vec2.h"
#include "scene/sprites/PolygonInfo.h"

namespace kite {

class Texture2D;

// A named region of a texture: where one picture of a sprite sheet lies, in pixels, with the
// trimming and rotation the sheet packer recorded. Point values are the pixel values over
// the director's content scale factor at the time the frame is made. Main thread only.
class SpriteFrame : public Ref, public Clonable {
public:
    // A rotated region is stored a quarter turn clockwise; rect keeps the displayed size.
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rectInPixels, bool rotated,
                                          const Vec2& offsetInPixels, const Size& untrimmedSizeInPixels);

    ~SpriteFrame() override;

    bool initWithTexture(Texture2D* texture, const Rect& rectInPixels, bool rotated, const Vec2& offsetInPixels,
                         const Size& untrimmedSizeInPixels);

    // Same texture and pixel values and a copy of the polygon; no anchor point or centre rect.
    SpriteFrame* clone() const override;

    Texture2D* getTexture() const { return _texture; }
    const Rect& getRect() const { return _rect; }
    const Rect& getRectInPixels() const { return _rectInPixels; }
    bool isRotated() const { return _rotated; }
    const Vec2& getOffset() const { return _offset; }
    const Vec2& getOffsetInPixels() const { return _offsetInPixels; }
    const Size& getOriginalSize() const { return _untrimmedSize; }
    const Size& getUntrimmedSize() const { return _untrimmedSize; }
    const Size& getOriginalSizeInPixels() const { return _untrimmedSizeInPixels; }

    bool hasAnchorPoint() const;
    const Vec2& getAnchorPoint() const { return _anchorPoint; }
    void setAnchorPoint(const Vec2& anchorPoint) { _anchorPoint = anchorPoint; }
    bool hasCenterRect() const;
    const Rect& getCenterRect() const { return _centerRect; }

    bool hasPolygonInfo() const { return _polygonInfo.triangles.vertCount != 0; }
    const PolygonInfo& getPolygonInfo() const { return _polygonInfo; }
    void setPolygonInfo(const PolygonInfo& polygonInfo) { _polygonInfo = polygonInfo; }

    SpriteFrame(const SpriteFrame&) = delete;
    SpriteFrame& operator=(const SpriteFrame&) = delete;

protected:
    SpriteFrame();

    Vec2 _offset;
    Vec2 _anchorPoint;
    Size _untrimmedSize;
    Rect _rectInPixels;
    bool _rotated = false;
    Rect _rect;
    Rect _centerRect;
    Vec2 _offsetInPixels;
    Size _untrimmedSizeInPixels;
    Texture2D* _texture = nullptr;
    PolygonInfo _polygonInfo;
};

} // namespace kite
