#pragma once

// Small pieces the gameplay screen's sources share.

#include "foundation/Log.h"
#include "platform/GLView.h"
#include "scene/director/Director.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteFrame.h"
#include "scene/text/Label.h"

#include <algorithm>
#include <string>

namespace gamescene {

inline const kite::Color3B kBlack(0, 0, 0);

// A sprite of a frame from the sheets the splash loaded; null, with a log line, when the cache
// lacks the frame (a pack's sheet may have taken the name away with it).
inline kite::Sprite* frameSprite(const std::string& name)
{
    kite::Sprite* sprite = kite::Sprite::createWithSpriteFrameName(name);
    if (!sprite) {
        kite::log("GameScene: no frame %s, skipped", name.c_str());
    }
    return sprite;
}

// The same for nodes the screen keeps: an empty sprite stands in for a missing frame.
inline kite::Sprite* frameSpriteOrEmpty(const std::string& name)
{
    kite::Sprite* sprite = frameSprite(name);
    return sprite ? sprite : kite::Sprite::create();
}

// A TrueType label; without the font an empty system-font label carrying the text, so the
// screen always has the node.
inline kite::Label* textLabel(const std::string& text, const char* font, float size)
{
    kite::Label* label = kite::Label::createWithTTF(text, font, size);
    if (!label) {
        kite::log("GameScene: no font %s", font);
        label = kite::Label::create();
        if (label) {
            label->setSystemFontSize(size);
            label->setString(text);
        }
    }
    return label;
}

// Glyphs are made at the font size times the content scale factor; a label made at its size
// times this factor and scaled by its inverse shows at its size with glyphs made at the pixels
// this screen shows them at (by the larger of its two scales, so none is magnified).
inline float glyphScale()
{
    const kite::GLView* view = kite::Director::getInstance()->getOpenGLView();
    const float contentScale = kite::Director::getInstance()->getContentScaleFactor();
    if (!view || contentScale <= 0) {
        return 1.0f;
    }
    const float pixels = std::max(view->getScaleX(), view->getScaleY());
    return pixels > 0 ? pixels / contentScale : 1.0f;
}

// The content size over which a frame made at this screen's pixels puts each texel on one
// pixel, for a sprite drawn at `scale`.
inline kite::Size ownPixelsSize(const kite::SpriteFrame* frame, float scale = 1.0f)
{
    const kite::GLView* view = kite::Director::getInstance()->getOpenGLView();
    const kite::Size texels = frame->getOriginalSizeInPixels();
    if (!view || scale <= 0 || view->getScaleX() <= 0 || view->getScaleY() <= 0) {
        return frame->getOriginalSize();
    }
    return kite::Size(texels.width / (scale * view->getScaleX()), texels.height / (scale * view->getScaleY()));
}

} // namespace gamescene
