#pragma once

#include "scene/sprites/Sprite.h"

namespace kite {

// One letter of an atlas label handed out by Label::getLetter: a sprite that the scene graph
// never draws; instead, whenever the label draws, it writes its transform and colour into the
// letter's quad in the label's page atlas, so actions run on it show in the label.
class LabelLetter : public Sprite {
public:
    // For a letter without area.
    static LabelLetter* create();
    // Hidden from the scene graph; its own visibility stays on.
    static LabelLetter* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);

    // The letter's own visibility: an invisible letter's quad is transparent.
    void setVisible(bool visible) override;
    bool isVisible() const override { return _letterVisible; }
    void draw(Renderer*, const Mat4&, uint32_t) override {}
    using Sprite::draw;
    void updateTransform() override;
    void updateColor() override;

protected:
    LabelLetter() = default;

private:
    bool _letterVisible = true;
};

} // namespace kite
