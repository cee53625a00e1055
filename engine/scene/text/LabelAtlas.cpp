/*
 * Draws a string as one textured quad per byte, taking each glyph from a grid of equal cells in a
 * single texture. Setting the text grows the atlas when needed, stores the string and rewrites the
 * quads from it; recolouring rewrites the vertex colours alone and leaves positions and texture
 * coordinates as they were. Both paths write straight into the atlas's quad array, so they stop at
 * its capacity. The string, the atlas and _quadsToDraw have to agree, which is why they change
 * together in setString.
 */
#include "scene/text/LabelAtlas.h"

#include "foundation/StringUtils.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "scene/director/Director.h"

#include <algorithm>
#include <new>

namespace kite {

LabelAtlas* LabelAtlas::create()
{
    // Allocation failure gives null. The label returned has no texture or cell size until
    // initWithString succeeds.
    auto* label = new (std::nothrow) LabelAtlas();
    if (label) {
        label->autorelease();
    }
    return label;
}

bool LabelAtlas::initWithString(const std::string& string, Texture2D* texture, int itemWidth, int itemHeight,
                                int startCharMap)
{
    if (!AtlasNode::initWithTexture(texture, itemWidth, itemHeight, static_cast<int>(string.size()))) {
        return false;
    }
    // Has to be set before setString, which turns characters into cells by subtracting it.
    _mapStartChar = startCharMap;
    setString(string);
    return true;
}

std::string LabelAtlas::getDescription() const
{
    return StringUtils::format("<LabelAtlas | Tag = %d, Label = '%s'>", _tag, _string.c_str());
}

void LabelAtlas::setString(const std::string& label)
{
    const auto length = static_cast<ssize_t>(label.size());
    // Room is made before the quads are written, because updateAtlasValues gives up when the
    // string exceeds the capacity.
    if (_textureAtlas && length > _textureAtlas->getTotalQuads()) {
        _textureAtlas->resizeCapacity(length);
    }
    _string = label;
    updateAtlasValues();
    setContentSize(Size(static_cast<float>(length * _itemWidth), static_cast<float>(_itemHeight)));
    _quadsToDraw = length;
}

// One quad per character; a code before the start character wraps around (modulo 256).
void LabelAtlas::updateAtlasValues()
{
    // Also keeps the modulo and division by _itemsPerRow below from dividing by zero.
    if (_itemsPerRow == 0 || !_textureAtlas || !_textureAtlas->getTexture()) {
        return;
    }
    const auto n = static_cast<ssize_t>(_string.size());
    if (n > _textureAtlas->getCapacity()) {
        return;
    }
    Texture2D* texture = _textureAtlas->getTexture();
    const auto textureWide = static_cast<float>(texture->getPixelsWide());
    const auto textureHigh = static_cast<float>(texture->getPixelsHigh());
    float itemWidthInPixels = static_cast<float>(_itemWidth);
    float itemHeightInPixels = static_cast<float>(_itemHeight);
    // Cell sizes are in points while the texture is measured in pixels, so the cell is scaled for
    // texture coordinates only; the vertices further down stay in points.
    if (!_ignoreContentScaleFactor) {
        const float scale = Director::getInstance()->getContentScaleFactor();
        itemWidthInPixels *= scale;
        itemHeightInPixels *= scale;
    }
    const Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads(); // marks the atlas for upload
    for (ssize_t i = 0; i < n; ++i) {
        // With start character 32 and 16 cells per row, 'A' (65) gives 33: column 1, row 2. In a
        // 256-pixel texture with 16-pixel cells, left is 0.0625 and top is 0.125.
        const auto a = static_cast<unsigned char>(static_cast<unsigned char>(_string[static_cast<size_t>(i)]) -
                                                  static_cast<unsigned char>(_mapStartChar));
        const float column = static_cast<float>(a % _itemsPerRow);
        const float row = static_cast<float>(a / _itemsPerRow);
        const float left = column * itemWidthInPixels / textureWide;
        const float right = left + itemWidthInPixels / textureWide;
        const float top = row * itemHeightInPixels / textureHigh;
        const float bottom = top + itemHeightInPixels / textureHigh;

        V3F_C4B_T2F_Quad& quad = quads[i];
        quad.tl.texCoords = Tex2F{left, top};
        quad.tr.texCoords = Tex2F{right, top};
        quad.bl.texCoords = Tex2F{left, bottom};
        quad.br.texCoords = Tex2F{right, bottom};

        const float x = static_cast<float>(i * _itemWidth);
        const auto w = static_cast<float>(_itemWidth);
        const auto h = static_cast<float>(_itemHeight);
        quad.bl.vertices = Vec3(x, 0, 0);
        quad.br.vertices = Vec3(x + w, 0, 0);
        quad.tl.vertices = Vec3(x, h, 0);
        quad.tr.vertices = Vec3(x + w, h, 0);
        quad.tl.colors = quad.tr.colors = quad.bl.colors = quad.br.colors = color;
    }
    // The total is raised but not lowered here, so after a shorter string it can exceed the length
    // stored in _quadsToDraw.
    if (_textureAtlas->getTotalQuads() < n) {
        _textureAtlas->increaseTotalQuadsWith(n - _textureAtlas->getTotalQuads());
    }
}

// With opacity modifying the colour the node's own colour is already multiplied by the opacity
// (AtlasNode::setColor), so the colour as set is the one to multiply here, once.
void LabelAtlas::updateColor()
{
    if (!_textureAtlas) {
        return;
    }
    const Color3B& base = _isOpacityModifyRGB ? _colorUnmodified : _displayedColor;
    Color4B color(base.r, base.g, base.b, _displayedOpacity);
    if (_isOpacityModifyRGB) {
        // Integer arithmetic, rounding down: a channel of 200 at opacity 128 becomes 100.
        color.r = static_cast<uint8_t>(color.r * _displayedOpacity / 255);
        color.g = static_cast<uint8_t>(color.g * _displayedOpacity / 255);
        color.b = static_cast<uint8_t>(color.b * _displayedOpacity / 255);
    }
    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    // The string can be longer than the array if the atlas could not grow.
    const auto n = std::min(static_cast<ssize_t>(_string.size()), _textureAtlas->getCapacity());
    for (ssize_t i = 0; i < n; ++i) {
        quads[i].bl.colors = quads[i].br.colors = quads[i].tl.colors = quads[i].tr.colors = color;
        _textureAtlas->updateQuad(&quads[i], i);
    }
}

} // namespace kite
