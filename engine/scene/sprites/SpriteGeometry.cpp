// The geometry of a sprite: texture coordinates, vertex positions, stretching, colour, flips
// and the nine-slice grid.

#include "scene/sprites/Sprite.h"

#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "scene/director/Director.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kite {

namespace {

// The grid has 4 by 4 vertices and 9 cells of two triangles each: 9 * 6 = 54 indices.
constexpr int kSlice9Vertices = 16;
constexpr int kSlice9Indices = 54;

// A result that is not greater than 0 (0/0 included) draws nothing rather than inverted; one
// that is not finite (a centre band of no size) draws nothing rather than NaN vertices.
float positiveOrZero(float value)
{
    return value > 0.0f && std::isfinite(value) ? value : 0.0f;
}

} // namespace

// ---- stretching and geometry ---------------------------------------------------------------

void Sprite::updateStretchFactor()
{
    // Depends on the render mode and the sizes, so it has to run after those change and before
    // updatePoly, which reads the factor. The other two modes keep the old value.
    const Size& size = _contentSize;
    if (_renderMode == RenderMode::QUAD) {
        _stretchFactor = Vec2(positiveOrZero(size.width / _untrimmedContentSize.width),
                              positiveOrZero(size.height / _untrimmedContentSize.height));
    } else if (_renderMode == RenderMode::SLICE9) {
        const Rect& c = _centerRectNormalized;
        _stretchFactor = Vec2(
            slice9StretchFactor(size.width, _rect.size.width, _untrimmedContentSize.width, c.origin.x, c.size.width),
            slice9StretchFactor(size.height, _rect.size.height, _untrimmedContentSize.height, c.origin.y,
                                c.size.height));
    }
}

// The factor of the centre band alone: what the trimmed margin and both borders leave of the
// content, over the band's own size. With content 200, rect and untrimmed 100, origin 0.25 and
// size 0.5, the borders take 50 and (200 - 0 - 50) / 50 gives 3. Content smaller than the borders
// gives 0.
float Sprite::slice9StretchFactor(float content, float rect, float untrimmed, float origin, float size) const
{
    const float borders = rect * origin + rect * (1.0f - origin - size);
    return positiveOrZero((content - (untrimmed - rect) - borders) / (rect * size));
}

// Rebuilds the geometry for the current mode. In batch mode the quad gets only its texture
// coordinates here, and setVertexCoords marks the sprite dirty instead of placing it. A polygon
// keeps its vertices.
void Sprite::updatePoly()
{
    switch (_renderMode) {
    case RenderMode::QUAD:
    case RenderMode::QUAD_BATCHNODE: {
        Rect vertexRect;
        if (_stretchEnabled) {
            vertexRect = Rect(0, 0, _rect.size.width * _stretchFactor.x, _rect.size.height * _stretchFactor.y);
        } else {
            // Unstretched, the picture is centred: content width 200 and an untrimmed region 100
            // wide give a span from 50 to 150.
            vertexRect = Rect((_contentSize.width - _untrimmedContentSize.width) / 2,
                              (_contentSize.height - _untrimmedContentSize.height) / 2, _rect.size.width,
                              _rect.size.height);
        }
        setTextureCoords(_rect, &_quad);
        setVertexCoords(vertexRect, &_quad);
        _polyInfo.setQuad(&_quad);
        break;
    }
    case RenderMode::SLICE9:
        updateSlice9Poly();
        break;
    case RenderMode::POLYGON:
        break;
    }
}

void Sprite::setTextureCoords(const Rect& rect)
{
    setTextureCoords(rect, &_quad);
}

void Sprite::setTextureCoords(const Rect& rectInPoints, V3F_C4B_T2F_Quad* outQuad)
{
    // A batched sprite is drawn from the atlas, so its coordinates must be fractions of the atlas
    // texture. Without a texture the quad keeps its old ones.
    Texture2D* texture = _renderMode == RenderMode::QUAD_BATCHNODE
                             ? (_textureAtlas ? _textureAtlas->getTexture() : nullptr)
                             : _texture;
    if (!texture) {
        return;
    }
    const float s = Director::getInstance()->getContentScaleFactor();
    const Rect rect(rectInPoints.origin.x * s, rectInPoints.origin.y * s, rectInPoints.size.width * s,
                    rectInPoints.size.height * s);
    const float atlasWidth = static_cast<float>(texture->getPixelsWide());
    const float atlasHeight = static_cast<float>(texture->getPixelsHigh());
    float rw = rect.size.width;
    float rh = rect.size.height;
    // The rect has the displayed size, but the region is stored turned, so its sides trade places
    // in the texture.
    if (_rectRotated) {
        std::swap(rw, rh);
    }
    float left = rect.origin.x / atlasWidth;
    float right = (rect.origin.x + rw) / atlasWidth;
    float top = rect.origin.y / atlasHeight;
    float bottom = (rect.origin.y + rh) / atlasHeight;
    // In a turned region the displayed x axis runs down the texture, so a horizontal flip swaps
    // top and bottom there, and a vertical one left and right.
    if ((!_rectRotated && _flippedX) || (_rectRotated && _flippedY)) {
        std::swap(left, right);
    }
    if ((!_rectRotated && _flippedY) || (_rectRotated && _flippedX)) {
        std::swap(top, bottom);
    }
    // At scale 1, a displayed 60 by 20 region turned at the origin of a 100 by 100 texture has
    // right 0.2 and bottom 0.6: bottom left reads (0, 0), bottom right (0, 0.6) and top left (0.2,
    // 0).
    if (_rectRotated) {
        outQuad->bl.texCoords = Tex2F{left, top};
        outQuad->br.texCoords = Tex2F{left, bottom};
        outQuad->tl.texCoords = Tex2F{right, top};
        outQuad->tr.texCoords = Tex2F{right, bottom};
    } else {
        outQuad->bl.texCoords = Tex2F{left, bottom};
        outQuad->br.texCoords = Tex2F{right, bottom};
        outQuad->tl.texCoords = Tex2F{left, top};
        outQuad->tr.texCoords = Tex2F{right, top};
    }
}

void Sprite::setVertexCoords(const Rect& rect, V3F_C4B_T2F_Quad* outQuad)
{
    float ox = _unflippedOffsetPositionFromCorner.x;
    float oy = _unflippedOffsetPositionFromCorner.y;
    // A flip mirrors the picture about the middle of the untrimmed size, so the offset changes
    // sign while the margin does not. With untrimmed width 100, region 60 and offset 5, the left
    // edge is 5 + 20 = 25, flipped -5 + 20 = 15.
    if (_flippedX) {
        ox = -ox;
    }
    if (_flippedY) {
        oy = -oy;
    }
    _offsetPosition.x = ox + (_untrimmedContentSize.width - _rect.size.width) / 2;
    _offsetPosition.y = oy + (_untrimmedContentSize.height - _rect.size.height) / 2;
    // Nine-slice mode leaves the offset unscaled because the trimmed margin keeps its size there;
    // slice9StretchFactor subtracts it unscaled too.
    if (_renderMode == RenderMode::QUAD) {
        _offsetPosition.x *= _stretchFactor.x;
        _offsetPosition.y *= _stretchFactor.y;
    }
    if (_renderMode == RenderMode::QUAD_BATCHNODE) {
        setDirty(true);
        return;
    }
    const float x1 = _offsetPosition.x + rect.origin.x;
    const float y1 = _offsetPosition.y + rect.origin.y;
    const float x2 = x1 + rect.size.width;
    const float y2 = y1 + rect.size.height;
    outQuad->bl.vertices = Vec3(x1, y1, 0);
    outQuad->br.vertices = Vec3(x2, y1, 0);
    outQuad->tl.vertices = Vec3(x1, y2, 0);
    outQuad->tr.vertices = Vec3(x2, y2, 0);
}

// ---- colour --------------------------------------------------------------------------------

void Sprite::updateColor()
{
    Color4B color(_displayedColor, _displayedOpacity);
    // With opacity 128, a red of 200 becomes 100, the fraction cut off. The sum starts from the
    // displayed colour, so repeated calls do not darken it further.
    if (_opacityModifyRGB) {
        const float alpha = _displayedOpacity / 255.0f;
        color.r = static_cast<uint8_t>(color.r * alpha);
        color.g = static_cast<uint8_t>(color.g * alpha);
        color.b = static_cast<uint8_t>(color.b * alpha);
    }
    if (_polyInfo.triangles.verts) {
        for (int i = 0; i < _polyInfo.triangles.vertCount; ++i) {
            _polyInfo.triangles.verts[i].colors = color;
        }
    }
    // Coloured in every mode, since updateSlice9Poly takes the colours of its grid from this quad.
    _quad.bl.colors = color;
    _quad.br.colors = color;
    _quad.tl.colors = color;
    _quad.tr.colors = color;
    if (_renderMode == RenderMode::QUAD_BATCHNODE) {
        // A sprite with a place in the atlas updates its quad there at once; without one it is
        // marked dirty.
        if (_atlasIndex != INDEX_NOT_INITIALIZED && _textureAtlas) {
            _textureAtlas->updateQuad(&_quad, _atlasIndex);
        } else {
            setDirty(true);
        }
    }
}

void Sprite::setOpacityModifyRGB(bool modify)
{
    if (_opacityModifyRGB != modify) {
        _opacityModifyRGB = modify;
        updateColor();
    }
}

// ---- flips and stretching ------------------------------------------------------------------

void Sprite::setFlippedX(bool flippedX)
{
    // The guard matters in polygon mode, where flipX mirrors the vertices in place and a second
    // call would undo the first: at width 100, x goes from 30 to 70 and back.
    if (_flippedX != flippedX) {
        _flippedX = flippedX;
        flipX();
    }
}

void Sprite::setFlippedY(bool flippedY)
{
    if (_flippedY != flippedY) {
        _flippedY = flippedY;
        flipY();
    }
}

void Sprite::flipX()
{
    if (_renderMode == RenderMode::QUAD_BATCHNODE) {
        setDirty(true);
    } else if (_renderMode == RenderMode::POLYGON) {
        for (int i = 0; i < _polyInfo.triangles.vertCount; ++i) {
            Vec3& v = _polyInfo.triangles.verts[i].vertices;
            v.x = _contentSize.width - v.x;
        }
    } else {
        updatePoly();
    }
}

void Sprite::flipY()
{
    if (_renderMode == RenderMode::QUAD_BATCHNODE) {
        setDirty(true);
    } else if (_renderMode == RenderMode::POLYGON) {
        for (int i = 0; i < _polyInfo.triangles.vertCount; ++i) {
            Vec3& v = _polyInfo.triangles.verts[i].vertices;
            v.y = _contentSize.height - v.y;
        }
    } else {
        updatePoly();
    }
}

void Sprite::setStretchEnabled(bool enabled)
{
    if (_stretchEnabled != enabled) {
        _stretchEnabled = enabled;
        updateStretchFactor();
        updatePoly();
    }
}

// ---- nine-slice mode -----------------------------------------------------------------------

void Sprite::setCenterRectNormalized(const Rect& rect)
{
    if (_renderMode != RenderMode::QUAD && _renderMode != RenderMode::SLICE9) {
        return;
    }
    // The caller's rect counts y from the top, the stored one from the bottom: y 0.2 with height
    // 0.5 is stored as y 0.3.
    const Rect stored(rect.origin.x, 1.0f - rect.origin.y - rect.size.height, rect.size.width, rect.size.height);
    if (stored.equals(_centerRectNormalized)) {
        return;
    }
    _centerRectNormalized = stored;
    if (stored.equals(Rect(0, 0, 1, 1))) {
        _renderMode = RenderMode::QUAD;
        freeSlice9Buffers();
    } else if (_renderMode != RenderMode::SLICE9) {
        _renderMode = RenderMode::SLICE9;
        allocateSlice9Buffers();
    }
    // The order matters: updatePoly reads the stretch factor, and updateColor writes through the
    // vertices in _polyInfo, which must already be those of the new mode.
    updateStretchFactor();
    updatePoly();
    updateColor();
}

Rect Sprite::getCenterRectNormalized() const
{
    const Rect& c = _centerRectNormalized;
    return Rect(c.origin.x, 1.0f - c.origin.y - c.size.height, c.size.width, c.size.height);
}

void Sprite::setCenterRect(const Rect& rect)
{
    if (_renderMode != RenderMode::QUAD && _renderMode != RenderMode::SLICE9) {
        return;
    }
    // A rectangle of no size cannot be sliced (the fractions would divide by zero).
    if (_untrimmedContentSize.equals(Size()) || !(_rect.size.width > 0) || !(_rect.size.height > 0)) {
        return;
    }
    // The fractions are of the region, not of the content: in a region of 100 by 50, the rect (20,
    // 10, 60, 30) becomes (0.2, 0.2, 0.6, 0.6).
    const float w = _rect.size.width;
    const float h = _rect.size.height;
    setCenterRectNormalized(Rect(rect.origin.x / w, rect.origin.y / h, rect.size.width / w, rect.size.height / h));
}

Rect Sprite::getCenterRect() const
{
    const Rect n = getCenterRectNormalized();
    return Rect(n.origin.x * _rect.size.width, n.origin.y * _rect.size.height, n.size.width * _rect.size.width,
                n.size.height * _rect.size.height);
}

void Sprite::allocateSlice9Buffers()
{
    if (!_trianglesVertex) {
        _trianglesVertex = new V3F_C4B_T2F[kSlice9Vertices];
    }
    if (!_trianglesIndex) {
        _trianglesIndex = new unsigned short[kSlice9Indices];
    }
    for (int i = 0; i < 9; ++i) {
        // Integer division skips the last vertex of each row of four: cells 0, 1, 2 start at
        // vertices 0, 1, 2, and cells 3, 4, 5 at 4, 5, 6.
        const auto b = static_cast<unsigned short>(4 * i / 3);
        unsigned short* out = _trianglesIndex + 6 * i;
        out[0] = static_cast<unsigned short>(b + 4);
        out[1] = b;
        out[2] = static_cast<unsigned short>(b + 5);
        out[3] = static_cast<unsigned short>(b + 1);
        out[4] = static_cast<unsigned short>(b + 5);
        out[5] = b;
    }
}

void Sprite::freeSlice9Buffers()
{
    delete[] _trianglesVertex;
    _trianglesVertex = nullptr;
    delete[] _trianglesIndex;
    _trianglesIndex = nullptr;
}

// Needs the buffers from allocateSlice9Buffers and a current stretch factor. The middle cells get
// no vertices of their own; they share those of the corners.
void Sprite::updateSlice9Poly()
{
    const Rect& c = _centerRectNormalized;
    const float cx2 = c.origin.x + c.size.width;
    const float cy2 = c.origin.y + c.size.height;
    const float x = _rect.origin.x, y = _rect.origin.y, w = _rect.size.width, h = _rect.size.height;

    // Displayed columns from the left and rows from the bottom.
    const float colW[3] = {c.origin.x * w, (cx2 - c.origin.x) * w, (1.0f - cx2) * w};
    const float rowH[3] = {c.origin.y * h, (cy2 - c.origin.y) * h, (1.0f - cy2) * h};

    // Borders keep their texture size unless together they exceed the content size.
    const float cw = _contentSize.width;
    const float ch = _contentSize.height;
    float outerW[2] = {colW[0], colW[2]};
    // Borders of 30 and 50 in a content width of 60 become 30 each.
    if (colW[0] + colW[2] > cw) {
        outerW[0] = outerW[1] = cw / 2;
    }
    float outerH[2] = {rowH[0], rowH[2]};
    if (rowH[0] + rowH[2] > ch) {
        outerH[0] = outerH[1] = ch / 2;
    }
    const float vertW[3] = {outerW[0], _stretchFactor.x * colW[1], outerW[1]};
    const float vertH[3] = {outerH[0], _stretchFactor.y * rowH[1], outerH[1]};
    float vertX[3];
    float vertY[3];
    // Columns keep their numbers but are laid out from the other end: widths 10, 80 and 20 start
    // at 0, 10 and 90, flipped at 100, 20 and 0.
    if (_flippedX) {
        vertX[2] = 0;
        vertX[1] = vertW[2];
        vertX[0] = vertW[2] + vertW[1];
    } else {
        vertX[0] = 0;
        vertX[1] = vertW[0];
        vertX[2] = vertW[0] + vertW[1];
    }
    if (_flippedY) {
        vertY[2] = 0;
        vertY[1] = vertH[2];
        vertY[0] = vertH[2] + vertH[1];
    } else {
        vertY[0] = 0;
        vertY[1] = vertH[0];
        vertY[2] = vertH[0] + vertH[1];
    }

    // Copied for its colours, as the two setters below write only texture coordinates and
    // vertices.
    V3F_C4B_T2F_Quad copy = _quad;
    // The four corner quads cover every vertex of the grid.
    for (int i : {0, 2, 6, 8}) {
        const int row = i / 3;
        const int col = i % 3;
        Rect texRect;
        if (_rectRotated) {
            // In a turned region the displayed bottom lies at the texture's left and the displayed
            // left at its top, so rows add to x and columns to y. The size stays as displayed;
            // setTextureCoords swaps it.
            float below = 0;
            for (int r = 0; r < row; ++r) {
                below += rowH[r];
            }
            float left = 0;
            for (int k = 0; k < col; ++k) {
                left += colW[k];
            }
            texRect = Rect(x + below, y + left, colW[col], rowH[row]);
        } else {
            const float colStart[3] = {x, x + colW[0], x + colW[0] + colW[1]};
            // Texture y runs down while rows count from the bottom, so row 0 starts after the
            // other two.
            const float rowStart[3] = {y + rowH[2] + rowH[1], y + rowH[2], y};
            texRect = Rect(colStart[col], rowStart[row], colW[col], rowH[row]);
        }
        setTextureCoords(texRect, &copy);
        setVertexCoords(Rect(vertX[col], vertY[row], vertW[col], vertH[row]), &copy);
        populateTriangle(i, copy);
    }
    TrianglesCommand::Triangles triangles;
    triangles.verts = _trianglesVertex;
    triangles.indices = _trianglesIndex;
    triangles.vertCount = kSlice9Vertices;
    triangles.indexCount = kSlice9Indices;
    _polyInfo.setTriangles(triangles);
}

// A flipped corner already has its place on the opposite side, so it goes into the mirrored cell;
// this keeps the vertices in the left-to-right, bottom-to-top order the indices expect. Flipped in
// x, cell 0 becomes 2 and fills vertices 2, 3, 6 and 7. The arithmetic holds for the corner cells
// 0, 2, 6 and 8 only.
void Sprite::populateTriangle(int quadIndex, const V3F_C4B_T2F_Quad& quad)
{
    int target = quadIndex;
    if (_flippedX) {
        target = target % 3 == 0 ? target + 2 : target - 2;
    }
    if (_flippedY) {
        target = target <= 2 ? target + 6 : target - 6;
    }
    const int b = 4 * target / 3;
    _trianglesVertex[b + 5] = quad.tr;
    _trianglesVertex[b + 1] = quad.br;
    _trianglesVertex[b + 4] = quad.tl;
    _trianglesVertex[b] = quad.bl;
}

} // namespace kite
