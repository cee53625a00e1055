#pragma once

#include "scene/sprites/Sprite.h"

#include <string>

namespace kite {
class SpriteBatchNode;
class SpriteFrame;
} // namespace kite

namespace kite::ui {

// A sprite that can stretch its picture as nine slices: corners at their size, edges along one
// axis, the centre along both. Cap insets are kept in points of the untrimmed picture and
// turned into the sprite's centre rectangle on the trimmed one; a nine-patch texture supplies
// its own. SIMPLE rendering draws one stretched quad and only stores the insets.
// Main thread only.
class Scale9Sprite : public Sprite {
public:
    enum class RenderingType { SIMPLE = 0, SLICE = 1 };

    static Scale9Sprite* create();

    ~Scale9Sprite() override;

    // ---- initialisers that keep the current cap insets -----------------------------------
    bool init() override;
    bool initWithFile(const std::string& file) override;
    bool initWithFile(const std::string& file, const Rect& rect) override;
    bool initWithSpriteFrameName(const std::string& spriteFrameName) override;

    // ---- initialisers with cap insets ------------------------------------------------------
    using Sprite::initWithSpriteFrame;
    // A zero rect takes the whole file.
    virtual bool initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets);
    virtual bool initWithFile(const Rect& capInsets, const std::string& file);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets);
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets);
    // The sprite's texture in a new frame of (rect, rotated, offset, untrimmedSize), pixels.
    virtual bool init(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize,
                      const Rect& capInsets);
    virtual bool init(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets);
    virtual bool init(Sprite* sprite, const Rect& rect, const Rect& capInsets);
    virtual bool initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, bool rotated, const Rect& capInsets);
    virtual bool initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, const Rect& capInsets);
    // Rect, offset and size in points.
    virtual bool updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset,
                                  const Size& originalSize, const Rect& capInsets);
    virtual bool updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets);
    using Sprite::setSpriteFrame;
    virtual void setSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets);

    // ---- slicing ---------------------------------------------------------------------------
    // Ignored for a polygon sprite.
    void setRenderingType(RenderingType type);
    RenderingType getRenderingType() const { return _renderingType; }
    // In points of the untrimmed picture, top-left origin; a zero rect means thirds.
    void setCapInsets(const Rect& insets);
    Rect getCapInsets() const;
    float getInsetLeft() const { return _insetLeft; }
    float getInsetTop() const { return _insetTop; }
    float getInsetRight() const { return _insetRight; }
    float getInsetBottom() const { return _insetBottom; }
    bool isPatch9() const { return _isPatch9; }
    void setPreferredSize(const Size& size) { setContentSize(size); }
    Size getPreferredSize() const { return getContentSize(); }
    Sprite* getSprite() { return this; }

protected:
    Scale9Sprite();

    void updateCapInset();
    // Takes the insets of a nine-patch texture when it has some for this frame, else these.
    void setupSlice9(Texture2D* texture, const Rect& capInsets);

    bool _isPatch9 = false;
    float _insetLeft = 0.0f;
    float _insetRight = 0.0f;
    float _insetTop = 0.0f;
    float _insetBottom = 0.0f;
    RenderingType _renderingType = RenderingType::SLICE;
};

} // namespace kite::ui
