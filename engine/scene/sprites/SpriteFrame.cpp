/*
 * Builds and copies the description of one region of a texture. createWithTexture makes an
 * autoreleased object through initWithTexture, which takes a reference to the texture and derives
 * the point values from the pixel values; clone goes the same way. NaN marks an anchor point or
 * centre rect that has not been set, and the has methods test for it.
 */
#include "scene/sprites/SpriteFrame.h"

#include "renderer/Texture2D.h"
#include "scene/director/Director.h"

#include <cmath>
#include <limits>
#include <new>

namespace kite {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rectInPixels, bool rotated,
                                            const Vec2& offsetInPixels, const Size& untrimmedSizeInPixels)
{
    auto* frame = new (std::nothrow) SpriteFrame();
    if (frame && frame->initWithTexture(texture, rectInPixels, rotated, offsetInPixels, untrimmedSizeInPixels)) {
        frame->autorelease();
        return frame;
    }
    delete frame;
    return nullptr;
}

SpriteFrame::SpriteFrame()
    : _anchorPoint(kNaN, kNaN), _centerRect(kNaN, kNaN, kNaN, kNaN)
{
}

SpriteFrame::~SpriteFrame()
{
    KITE_SAFE_RELEASE(_texture);
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rectInPixels, bool rotated,
                                  const Vec2& offsetInPixels, const Size& untrimmedSizeInPixels)
{
    // Retained before the old texture is released, so that setting the same one again cannot drop
    // its last reference.
    KITE_SAFE_RETAIN(texture);
    KITE_SAFE_RELEASE(_texture);
    _texture = texture;
    _rectInPixels = rectInPixels;
    _rotated = rotated;
    _offsetInPixels = offsetInPixels;
    _untrimmedSizeInPixels = untrimmedSizeInPixels;

    // With a factor of 2, a region of 64 by 32 pixels becomes 32 by 16 points.
    const float scale = Director::getInstance()->getContentScaleFactor();
    _rect = Rect(rectInPixels.origin.x / scale, rectInPixels.origin.y / scale, rectInPixels.size.width / scale,
                 rectInPixels.size.height / scale);
    _offset = Vec2(offsetInPixels.x / scale, offsetInPixels.y / scale);
    _untrimmedSize = Size(untrimmedSizeInPixels.width / scale, untrimmedSizeInPixels.height / scale);
    _anchorPoint = Vec2(kNaN, kNaN);
    _centerRect = Rect(kNaN, kNaN, kNaN, kNaN);
    return true;
}

SpriteFrame* SpriteFrame::clone() const
{
    // Pixel values are passed on, so the copy's points follow the content scale factor at the time
    // of cloning.
    SpriteFrame* copy =
        createWithTexture(_texture, _rectInPixels, _rotated, _offsetInPixels, _untrimmedSizeInPixels);
    if (copy) {
        copy->setPolygonInfo(_polygonInfo);
    }
    return copy;
}

bool SpriteFrame::hasAnchorPoint() const
{
    return !std::isnan(_anchorPoint.x);
}

bool SpriteFrame::hasCenterRect() const
{
    return !std::isnan(_centerRect.origin.x);
}

} // namespace kite
