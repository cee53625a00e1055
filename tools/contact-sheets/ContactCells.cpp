/*
 * Places text and sprites in a contact sheet's cell. Callers measure down from the cell's top left
 * corner, and since the engine's y grows upwards, each position is negated here. What is too large
 * is scaled to fit, and markMissing puts a note where content is absent.
 */
#include "ContactCells.h"

#include "foundation/Log.h"
#include "scene/text/Label.h"
#include "scene/nodes/LayerColor.h"
#include "scene/sprites/Sprite.h"

#include <algorithm>

namespace contact {

kite::Label* addText(kite::Node* cell, const std::string& text, float size, const kite::Color4B& colour, float x,
                     float down, float maxWidth)
{
    kite::Label* label = kite::Label::createWithTTF(text, FONT, size);
    if (!label) {
        // Logged once only, as each further text would fail in the same way.
        static bool logged = false;
        if (!logged) {
            logged = true;
            kite::log("kite-contact-sheets: font %s does not load", FONT);
        }
        return nullptr;
    }
    label->setTextColor(colour);
    label->setAnchorPoint(kite::Vec2(0, 1));
    label->setPosition(x, -down);
    const float width = label->getContentSize().width;
    // Squeezes the width alone, so long text keeps its height and line.
    if (width > maxWidth && width > 0) {
        label->setScaleX(maxWidth / width);
    }
    cell->addChild(label);
    return label;
}

void addFitted(kite::Node* cell, kite::Sprite* sprite, float x, float down, float width, float height,
               float maxScale, const kite::Color4B* backdrop)
{
    const kite::Size& size = sprite->getContentSize();
    float scale = maxScale;
    if (size.width > 0 && size.height > 0) {
        // The tightest limit wins, which keeps the proportions.
        scale = std::min({maxScale, width / size.width, height / size.height});
    }
    sprite->setScale(scale);
    sprite->setAnchorPoint(kite::Vec2(0.5f, 0.5f));
    sprite->setPosition(x + width / 2, -(down + height / 2));
    cell->addChild(sprite);
    if (backdrop) {
        const float shownWidth = size.width * scale;
        const float shownHeight = size.height * scale;
        kite::LayerColor* layer = kite::LayerColor::create(*backdrop, shownWidth, shownHeight);
        // A layer is placed by its lower left corner: for a 64 high sprite in a 420 box at 6 down,
        // that is -(6 + 242) = -248.
        layer->setPosition(x + (width - shownWidth) / 2, -(down + (height + shownHeight) / 2));
        cell->addChild(layer, -1);
    }
}

bool markMissing(kite::Node* cell, const std::string& what, float x, float down, float maxWidth)
{
    kite::log("kite-contact-sheets: missing %s", what.c_str());
    addText(cell, "missing: " + what, 16, ACCENT, x, down, maxWidth);
    return false;
}

} // namespace contact
