/*
 * Owns a texture atlas and draws the first quads of it with a single command. Initialisation makes
 * the atlas first, because the blend function, the grid counts and the drawing all reach the
 * texture through it. The colour is kept twice, as set and as scaled by the opacity, and the flag
 * that says whether opacity is multiplied in decides which one getColor reports.
 */
#include "scene/sprites/AtlasNode.h"

#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"

#include <algorithm>
#include <new>

namespace kite {

AtlasNode::~AtlasNode()
{
    KITE_SAFE_RELEASE(_textureAtlas);
}

bool AtlasNode::initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender)
{
    _itemWidth = tileWidth;
    _itemHeight = tileHeight;
    // White and the flag must be in place before updateBlendFunc, which ends in
    // setOpacityModifyRGB and there reads the colour back through getColor.
    _colorUnmodified = Color3B::WHITE;
    _isOpacityModifyRGB = true;
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    KITE_SAFE_RELEASE_NULL(_textureAtlas);
    _textureAtlas = new (std::nothrow) TextureAtlas();
    if (!_textureAtlas || !_textureAtlas->initWithTexture(texture, itemsToRender)) {
        KITE_SAFE_RELEASE_NULL(_textureAtlas);
        return false;
    }
    // Also sets whether the opacity is multiplied into the colour.
    updateBlendFunc();
    calculateMaxItems();
    _quadsToDraw = itemsToRender;
    setGLProgramState(
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP, texture));
    return true;
}

void AtlasNode::updateAtlasValues() {}

void AtlasNode::calculateMaxItems()
{
    Texture2D* texture = getTexture();
    if (!texture || _itemWidth <= 0 || _itemHeight <= 0) {
        _itemsPerRow = 0;
        _itemsPerColumn = 0;
        return;
    }
    const Size s = _ignoreContentScaleFactor ? texture->getContentSizeInPixels() : texture->getContentSize();
    // A partial tile at the edge is dropped: a width of 100 with tiles of 32 gives 3 per row.
    _itemsPerRow = static_cast<int>(s.width / static_cast<float>(_itemWidth));
    _itemsPerColumn = static_cast<int>(s.height / static_cast<float>(_itemHeight));
}

void AtlasNode::updateBlendFunc()
{
    setOpacityModifyRGB(setBlendFuncForTexture(getTexture(), &_blendFunc));
}

Texture2D* AtlasNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

void AtlasNode::setTexture(Texture2D* texture)
{
    if (!_textureAtlas) {
        return;
    }
    _textureAtlas->setTexture(texture);
    updateBlendFunc();
}

void AtlasNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!_textureAtlas) {
        return;
    }
    // Never more quads than the atlas holds memory for.
    const ssize_t quads = std::max<ssize_t>(0, std::min(_quadsToDraw, _textureAtlas->getCapacity()));
    // The command is a member, so the address handed to the renderer stays valid after draw
    // returns.
    _quadCommand.init(_globalZOrder, _textureAtlas->getTexture(), getGLProgramState(), _blendFunc,
                      _textureAtlas->getQuads(), quads, transform, flags);
    renderer->addCommand(&_quadCommand);
}

void AtlasNode::setColor(const Color3B& color)
{
    _colorUnmodified = color;
    Color3B shown = color;
    if (_isOpacityModifyRGB) {
        // Integer arithmetic, rounded down: 200 at opacity 128 becomes 100.
        shown.r = static_cast<uint8_t>(color.r * _displayedOpacity / 255);
        shown.g = static_cast<uint8_t>(color.g * _displayedOpacity / 255);
        shown.b = static_cast<uint8_t>(color.b * _displayedOpacity / 255);
    }
    Node::setColor(shown);
}

const Color3B& AtlasNode::getColor() const
{
    return _isOpacityModifyRGB ? _colorUnmodified : Node::getColor();
}

void AtlasNode::setOpacity(uint8_t opacity)
{
    Node::setOpacity(opacity);
    if (_isOpacityModifyRGB) {
        // Scaled afresh from the colour as set, so that repeated opacity changes do not darken it
        // step by step.
        setColor(_colorUnmodified);
    }
}

void AtlasNode::setOpacityModifyRGB(bool modify)
{
    // Read before the flag changes, since getColor depends on it; read afterwards, switching the
    // flag off would return the darkened colour and lose the one that was set.
    const Color3B color = getColor();
    _isOpacityModifyRGB = modify;
    setColor(color);
}

} // namespace kite
