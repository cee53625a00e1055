/*
 * Draws a picture in nine slices so that its borders keep their size when it is stretched. The
 * insets are kept relative to the untrimmed picture, and setCapInsets turns them into a centre
 * rectangle inside the trimmed part that is drawn. It reads the sizes and offset that Sprite sets
 * while loading, so each path loads first and sets insets second. The init paths with a texture go
 * through setupSlice9, which prefers nine-patch markers in the texture to the caller's insets; the
 * update paths set the caller's insets directly.
 */
#include "ui/Scale9Sprite.h"

#include "renderer/Texture2D.h"
#include "scene/director/Director.h"
#include "scene/sprites/SpriteBatchNode.h"
#include "scene/sprites/SpriteFrame.h"

#include <algorithm>
#include <new>

namespace kite::ui {

Scale9Sprite::Scale9Sprite() = default;

Scale9Sprite::~Scale9Sprite() = default;

Scale9Sprite* Scale9Sprite::create()
{
    auto* sprite = new (std::nothrow) Scale9Sprite();
    if (sprite && sprite->init()) {
        sprite->autorelease();
        return sprite;
    }
    delete sprite;
    return nullptr;
}

bool Scale9Sprite::init()
{
    const bool result = Sprite::init();
    setupSlice9(getTexture(), Rect());
    return result;
}

bool Scale9Sprite::initWithFile(const std::string& file)
{
    // Read before the load, since the centre is derived from the size that the load replaces. Its
    // origin and size are kept and the right and bottom insets take up the difference: a centre of
    // (10, 10, 10, 10) from a 30 by 30 picture leaves 40 at the right and bottom of one 60 by 60.
    const Rect insets = getCapInsets();
    const bool result = Sprite::initWithFile(file);
    setupSlice9(getTexture(), insets);
    return result;
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect)
{
    const Rect insets = getCapInsets();
    const bool result = Sprite::initWithFile(file, rect);
    setupSlice9(getTexture(), insets);
    return result;
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    const Rect insets = getCapInsets();
    const bool result = Sprite::initWithSpriteFrameName(spriteFrameName);
    setupSlice9(getTexture(), insets);
    return result;
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets)
{
    // An empty rectangle stands for the whole file.
    const bool result = rect.equals(Rect()) ? Sprite::initWithFile(file) : Sprite::initWithFile(file, rect);
    setupSlice9(getTexture(), capInsets);
    return result;
}

bool Scale9Sprite::initWithFile(const Rect& capInsets, const std::string& file)
{
    const bool result = Sprite::initWithFile(file);
    setupSlice9(getTexture(), capInsets);
    return result;
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    const bool result = Sprite::initWithSpriteFrame(spriteFrame);
    setupSlice9(getTexture(), capInsets);
    return result;
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets)
{
    const bool result = Sprite::initWithSpriteFrameName(spriteFrameName);
    setupSlice9(getTexture(), capInsets);
    return result;
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize,
                        const Rect& capInsets)
{
    if (!sprite) {
        const bool result = Sprite::initWithTexture(nullptr, rect, rotated);
        // Insets that came from nine-patch markers are not overwritten by the caller's.
        if (!_isPatch9) {
            setCapInsets(capInsets);
        }
        return result;
    }
    Texture2D* texture = sprite->getTexture();
    Rect frameRect = rect;
    // An empty rectangle stands for the whole texture.
    if (frameRect.equals(Rect()) && texture) {
        frameRect.size = texture->getContentSize();
    }
    SpriteFrame* frame = SpriteFrame::createWithTexture(texture, frameRect, rotated, offset, originalSize);
    const bool result = Sprite::initWithSpriteFrame(frame);
    setupSlice9(texture, capInsets);
    return result;
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets)
{
    return init(sprite, rect, rotated, Vec2(), rect.size, capInsets);
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, const Rect& capInsets)
{
    return init(sprite, rect, false, capInsets);
}

bool Scale9Sprite::initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, bool rotated,
                                     const Rect& capInsets)
{
    // The temporary sprite only carries the batch node's texture into init; a null batch node
    // takes init's path for a null sprite.
    Sprite* sprite = batchNode ? Sprite::createWithTexture(batchNode->getTexture()) : nullptr;
    return init(sprite, rect, rotated, capInsets);
}

bool Scale9Sprite::initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, const Rect& capInsets)
{
    return initWithBatchNode(batchNode, rect, false, capInsets);
}

bool Scale9Sprite::updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset,
                                    const Size& originalSize, const Rect& capInsets)
{
    const float scale = Director::getInstance()->getContentScaleFactor();
    // The frame is built from pixels while the arguments are in points: at a content scale of 2,
    // (10, 0, 50, 40) becomes (20, 0, 100, 80). The insets stay in points.
    const Rect rectInPixels(rect.origin.x * scale, rect.origin.y * scale, rect.size.width * scale,
                            rect.size.height * scale);
    SpriteFrame* frame = SpriteFrame::createWithTexture(sprite ? sprite->getTexture() : nullptr, rectInPixels, rotated,
                                                        offset * scale, originalSize * scale);
    Sprite::setSpriteFrame(frame);
    setCapInsets(capInsets);
    return true;
}

bool Scale9Sprite::updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets)
{
    return updateWithSprite(sprite, rect, rotated, Vec2(), rect.size, capInsets);
}

void Scale9Sprite::setSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    Sprite::setSpriteFrame(spriteFrame);
    setCapInsets(capInsets);
}

// ---- slicing -------------------------------------------------------------------------------

void Scale9Sprite::setRenderingType(RenderingType type)
{
    // A polygon sprite draws its own mesh, so it has no slices to switch.
    if (_renderMode == RenderMode::POLYGON || type == _renderingType) {
        return;
    }
    // Stored before the insets are applied, because updateCapInset and setCapInsets both test it.
    _renderingType = type;
    if (type == RenderingType::SIMPLE) {
        // A centre covering the whole picture stretches it evenly. The inset fields are left
        // alone, so going back to SLICE restores the slices.
        setCenterRectNormalized(Rect(0.0f, 0.0f, 1.0f, 1.0f));
    } else {
        updateCapInset();
    }
}

void Scale9Sprite::updateCapInset()
{
    if (_renderingType == RenderingType::SLICE) {
        // Not a no-op: passing the stored insets through again works out the centre rectangle,
        // which is skipped while the type is SIMPLE.
        setCapInsets(getCapInsets());
    }
}

Rect Scale9Sprite::getCapInsets() const
{
    const Size& size = _untrimmedContentSize;
    return Rect(_insetLeft, _insetTop, size.width - _insetLeft - _insetRight, size.height - _insetTop - _insetBottom);
}

void Scale9Sprite::setCapInsets(const Rect& insets)
{
    const float W = _untrimmedContentSize.width;
    const float H = _untrimmedContentSize.height;
    Rect r = insets;
    if (r.equals(Rect())) {
        // An empty rectangle asks for equal thirds: a 90 by 60 picture gets (30, 20, 30, 20).
        r = Rect(W / 3.0f, H / 3.0f, W / 3.0f, H / 3.0f);
    }
    // Origin and size are checked separately, so a centre may still run past the far edge; the min
    // against rw and rh further down cuts it off there.
    if (r.origin.x > W) {
        r.origin.x = 0.0f;
    }
    if (r.origin.y > H) {
        r.origin.y = 0.0f;
    }
    if (r.size.width > W) {
        r.size.width = 1.0f;
    }
    if (r.size.height > H) {
        r.size.height = 1.0f;
    }
    _insetLeft = r.origin.x;
    _insetTop = r.origin.y;
    _insetRight = W - r.origin.x - r.size.width;
    _insetBottom = H - r.origin.y - r.size.height;

    // From the untrimmed picture to the trimmed rectangle the sprite draws.
    const float rw = _rect.size.width;
    const float rh = _rect.size.height;
    const Vec2& offset = _unflippedOffsetPositionFromCorner;
    // Takes off the trimmed margin. With W 100, rw 60 and an offset of 10 the left margin is 10 +
    // 20 = 30, so an inset of 40 becomes 10. For y the offset is subtracted, as it counts upwards
    // while insets count from the top.
    const float x = r.origin.x - (offset.x + (W - rw) / 2.0f);
    const float y = r.origin.y - ((H - rh) / 2.0f - offset.y);
    const float cx = std::max(x, 0.0f);
    const float cy = std::max(y, 0.0f);
    // Insets inside a trimmed-away margin leave no centre rather than a negative one.
    const float cw = std::max(std::min(rw, r.size.width + x) - cx, 0.0f);
    const float ch = std::max(std::min(rh, r.size.height + y) - cy, 0.0f);
    // The four insets above are stored in any mode; only a sliced sprite gets the centre rectangle
    // now.
    if (_renderingType == RenderingType::SLICE && _renderMode != RenderMode::POLYGON) {
        setCenterRect(Rect(cx, cy, cw, ch));
    }
}

void Scale9Sprite::setupSlice9(Texture2D* texture, const Rect& capInsets)
{
    if (texture && texture->hasNinePatchInfo()) {
        // An empty result means no markers for this frame, and the caller's insets are used below.
        // The look-up needs _spriteFrame, so Sprite's own loading must have run.
        const Rect frameInsets = texture->getSpriteFrameCapInset(_spriteFrame);
        if (!frameInsets.equals(Rect())) {
            // Exactly past the one-pixel marker border, whose width in points depends on the
            // content scale; the markers' insets are then counted from inside the border, so
            // that the slices fall where the markers put them.
            const float border = 1.0f / Director::getInstance()->getContentScaleFactor();
            Rect rect = _rect;
            rect.origin.x += border;
            rect.origin.y += border;
            rect.size.width -= 2.0f * border;
            rect.size.height -= 2.0f * border;
            // Must come before setCapInsets, which measures against the shrunken rectangle. At a
            // content scale of 2 the border is 0.5: a width of 50 becomes 49, and an inset of 10.5
            // becomes 10.
            setTextureRect(rect);
            _isPatch9 = true;
            Rect insets = frameInsets;
            insets.origin.x -= border;
            insets.origin.y -= border;
            setCapInsets(insets);
        }
    }
    if (!_isPatch9) {
        setCapInsets(capInsets);
    }
}

} // namespace kite::ui
