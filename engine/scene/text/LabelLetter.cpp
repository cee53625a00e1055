/*
 * Lets single letters of a label be handled as sprites whose changes are written into quads the
 * label has already placed in its page atlases. getLetter creates such a sprite on first request,
 * ties it to its quad by atlas and index, adds it as a child and keeps it in _letters for later
 * calls. updateTransform and updateColor copy the sprite's geometry and colour to that quad, and
 * write nothing without an atlas. After a new layout refreshLetterSprites must point the kept
 * sprites at their new quads.
 */
#include "scene/text/LabelLetter.h"

#include "renderer/TextureAtlas.h"
#include "scene/text/Label.h"
#include "scene/sprites/SpriteBatchNode.h"

#include <new>

namespace kite {

LabelLetter* LabelLetter::create()
{
    auto* letter = new (std::nothrow) LabelLetter();
    if (letter && letter->init()) {
        letter->autorelease();
        return letter;
    }
    delete letter;
    return nullptr;
}

LabelLetter* LabelLetter::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    auto* letter = new (std::nothrow) LabelLetter();
    if (letter && letter->initWithTexture(texture, rect, rotated)) {
        // The qualified call bypasses the override below, which would make the letter's quad
        // transparent instead of hiding the node.
        letter->Sprite::setVisible(false);
        letter->autorelease();
        return letter;
    }
    delete letter;
    return nullptr;
}

// The flag is kept even while no atlas is set, and takes effect the next time updateColor can
// write.
void LabelLetter::setVisible(bool visible)
{
    _letterVisible = visible;
    updateColor();
}

// The letter's quad from its transform inside the label (the label is the batch).
void LabelLetter::updateTransform()
{
    if (isDirty()) {
        _transformToBatch = getNodeToParentTransform();
        const Size& size = _rect.size;
        const float x1 = _offsetPosition.x;
        const float y1 = _offsetPosition.y;
        const float x2 = x1 + size.width;
        const float y2 = y1 + size.height;
        const float* m = _transformToBatch.m;
        const float x = m[12];
        const float y = m[13];
        const float cr = m[0];
        const float sr = m[1];
        const float cr2 = m[5];
        // Negated so that the corner formulas below read like a rotation; x1 * cr - y1 * sr2 is
        // the same as x1 * m[0] + y1 * m[4].
        const float sr2 = -m[4];
        const float z = _positionZ;
        // With scale 2, no rotation, a shift of (10, 5) and a 4 by 3 rectangle at the origin, the
        // top right corner is (4 * 2 + 10, 3 * 2 + 5) = (18, 11).
        _quad.bl.vertices = Vec3(x1 * cr - y1 * sr2 + x, x1 * sr + y1 * cr2 + y, z);
        _quad.br.vertices = Vec3(x2 * cr - y1 * sr2 + x, x2 * sr + y1 * cr2 + y, z);
        _quad.tr.vertices = Vec3(x2 * cr - y2 * sr2 + x, x2 * sr + y2 * cr2 + y, z);
        _quad.tl.vertices = Vec3(x1 * cr - y2 * sr2 + x, x1 * sr + y2 * cr2 + y, z);
        if (_textureAtlas) {
            _textureAtlas->updateQuad(&_quad, _atlasIndex);
        }
        _recursiveDirty = false;
        setDirty(false);
    }
    // Runs even when this letter is not dirty.
    Node::updateTransform();
}

void LabelLetter::updateColor()
{
    if (!_textureAtlas) {
        return;
    }
    const uint8_t opacity = _letterVisible ? _displayedOpacity : 0;
    Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, opacity);
    // Colours are multiplied by the opacity for premultiplied textures: red 200 at opacity 128
    // becomes 100. An invisible letter ends up with all four channels at 0.
    if (_opacityModifyRGB) {
        color.r = static_cast<uint8_t>(color.r * opacity / 255);
        color.g = static_cast<uint8_t>(color.g * opacity / 255);
        color.b = static_cast<uint8_t>(color.b * opacity / 255);
    }
    _quad.bl.colors = color;
    _quad.br.colors = color;
    _quad.tl.colors = color;
    _quad.tr.colors = color;
    _textureAtlas->updateQuad(&_quad, _atlasIndex);
}

// ---- the label's side -------------------------------------------------------------------------

Sprite* Label::getLetter(int letterIndex)
{
    if (_systemFontDirty || _currentLabelType == LabelType::STRING_TEXTURE) {
        return nullptr;
    }
    // Brings the layout up to date first, since the checks and positions below read its results.
    if (_contentDirty) {
        updateContent();
    }
    if (_textSprite || letterIndex < 0 || letterIndex >= _lengthOfString) {
        return nullptr;
    }
    const LetterLayout& info = _lettersInfo[static_cast<size_t>(letterIndex)];
    // Skipped characters and letters clipped away by the box have no quad to control.
    if (!info.valid || info.atlasIndex < 0) {
        return nullptr;
    }
    auto found = _letters.find(letterIndex);
    // Repeated calls return the same sprite, so changes made to it earlier are kept.
    if (found != _letters.end() && found->second) {
        return found->second;
    }
    const FontLetterDefinition* def = findLetterDefinition(info.character);
    if (!def || def->textureID < 0 || def->textureID >= static_cast<int>(_batchNodes.size())) {
        return nullptr;
    }
    const Rect rect(def->U, def->V, def->width, def->height);
    LabelLetter* letter = nullptr;
    if (rect.size.width <= 0 || rect.size.height <= 0) {
        letter = LabelLetter::create();
    } else {
        computeBMFontScale();
        letter = LabelLetter::createWithTexture(_fontAtlas->getTexture(def->textureID), rect, def->rotated);
        if (letter) {
            // Atlas and index are set before position and opacity, because the update methods
            // write through them.
            letter->setTextureAtlas(_batchNodes.at(def->textureID)->getTextureAtlas());
            letter->setAtlasIndex(info.atlasIndex);
            const float lineOffsetX = _linesOffsetX[static_cast<size_t>(info.lineIndex)];
            // The layout stores the letter's top left, while this position is its centre. At scale
            // 1, a letter at 30 that is 20 wide, on a line shifted by 10, is centred at 50.
            letter->setPosition(info.positionX + _bmfontScale * def->width * 0.5f + lineOffsetX,
                                _letterOffsetY + info.positionY - _bmfontScale * def->height * 0.5f);
            letter->setOpacity(_realOpacity);
        }
    }
    if (!letter) {
        return nullptr;
    }
    if (rect.size.width > 0 && rect.size.height > 0) {
        applyLetterScale(letter);
    }
    addChild(letter);
    _letters[letterIndex] = letter;
    return letter;
}

void Label::refreshLetterSprites()
{
    for (auto it = _letters.begin(); it != _letters.end();) {
        const int index = it->first;
        Sprite* letter = it->second;
        if (index >= _lengthOfString) {
            // The entry goes before the child is removed, so the map never refers to a removed
            // letter. The pointer was read beforehand because erasing invalidates the iterator.
            it = _letters.erase(it);
            Node::removeChild(letter, true);
            continue;
        }
        const LetterLayout& info = _lettersInfo[static_cast<size_t>(index)];
        const FontLetterDefinition* def = info.valid ? findLetterDefinition(info.character) : nullptr;
        if (def && def->textureID >= 0 && def->textureID < static_cast<int>(_batchNodes.size())) {
            const Rect rect(def->U, def->V, def->width, def->height);
            TextureAtlas* atlas = _batchNodes.at(def->textureID)->getTextureAtlas();
            letter->setTextureAtlas(atlas);
            letter->setTexture(_fontAtlas->getTexture(def->textureID));
            // A letter clipped away by the box has no quad to write into.
            if (rect.size.width > 0 && rect.size.height > 0 && info.atlasIndex >= 0) {
                letter->setTextureRect(rect, def->rotated, rect.size);
                letter->setTextureAtlas(atlas);
                letter->setAtlasIndex(info.atlasIndex);
            } else {
                // Without an atlas both update methods skip their write; the old index may now
                // belong to another letter's quad.
                letter->setTextureAtlas(nullptr);
            }
            const float lineOffsetX = _linesOffsetX[static_cast<size_t>(info.lineIndex)];
            letter->setPosition(info.positionX + def->width * 0.5f + lineOffsetX,
                                _letterOffsetY + info.positionY - def->height * 0.5f);
        } else {
            // The character now at this index shows no glyph, so the sprite is detached but kept
            // for a later layout.
            letter->setTextureAtlas(nullptr);
        }
        applyLetterScale(letter);
        ++it;
    }
}

} // namespace kite
