#pragma once

// Small pieces the gameplay screen's sources share.

#include "foundation/Log.h"
#include "scene/sprites/Sprite.h"
#include "scene/text/Label.h"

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

} // namespace gamescene
