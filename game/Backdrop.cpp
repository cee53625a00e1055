/*
 * Draws the background picture minus the rectangle that an opaque cover sprite will overwrite. On
 * each draw, coveredRect checks that the cover hides all of its own quad and maps that quad into
 * this sprite's space; draw then cuts the picture into up to four strips around the hole and lends
 * them to Sprite::draw through _polyInfo. Whenever a check fails the whole quad is drawn, so a
 * doubtful case costs only fill time.
 */
#include "game/Backdrop.h"

#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/Texture2D.h"

#include <algorithm>
#include <new>

using namespace kite;

namespace {

// Left of the rounding of two transforms that put the same edge on screen.
constexpr float kHair = 0.01f;

struct Box {
    float x0, y0, x1, y1;
    bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

} // namespace

Backdrop* Backdrop::create(const std::string& file)
{
    auto* sprite = new (std::nothrow) Backdrop();
    if (sprite && sprite->initWithFile(file)) {
        sprite->autorelease();
        return sprite;
    }
    delete sprite;
    return nullptr;
}

bool Backdrop::coveredRect(Rect* covered) const
{
    const Sprite* cover = _cover;
    // Drawn without blending through the sprite's own program, which discards nothing: it
    // overwrites every pixel of its quad.
    static const std::string plain(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    if (!cover || !cover->getTexture() || !cover->getTexture()->isOpaque() || cover->getDisplayedOpacity() != 255 ||
        cover->getBatchNode() || cover->getPolygonInfo().triangles.vertCount != 4 ||
        !(cover->getBlendFunc() == BlendFunc::ALPHA_PREMULTIPLIED ||
          cover->getBlendFunc() == BlendFunc::ALPHA_NON_PREMULTIPLIED) ||
        cover->getGLProgram() != GLProgramCache::getInstance()->getGLProgram(plain)) {
        return false;
    }
    const Node* root = this;
    while (root->getParent()) {
        root = root->getParent();
    }
    const Node* up = cover;
    // One hidden ancestor is enough to keep the cover off the screen. The loop stops short of the
    // root, whose own flag is checked afterwards, together with the test that both sprites hang in
    // the same tree.
    for (; up->getParent(); up = up->getParent()) {
        if (!up->isVisible()) {
            return false;
        }
    }
    if (up != root || !up->isVisible()) {
        return false;
    }
    // The cover's corners go to world space and from there into this sprite's space, so the two
    // may have different parents, positions and scales. The comparisons below are exact: even a
    // slight tilt turns the cut off.
    Mat4 toLocal;
    Mat4::multiply(getWorldToNodeTransform(), cover->getNodeToWorldTransform(), &toLocal);
    const V3F_C4B_T2F* v = cover->getPolygonInfo().triangles.verts;
    Vec3 c[4];
    for (int i = 0; i < 4; ++i) {
        toLocal.transformVector(v[i].vertices.x, v[i].vertices.y, v[i].vertices.z, 1.0f, &c[i]);
    }
    // Top-left, bottom-left, top-right, bottom-right, all on this sprite's plane.
    if (!(c[0].x == c[1].x && c[2].x == c[3].x && c[0].y == c[2].y && c[1].y == c[3].y) || c[0].z != 0 ||
        c[1].z != 0 || c[2].z != 0 || c[3].z != 0) {
        return false;
    }
    const float x0 = std::min(c[0].x, c[2].x) + kHair;
    const float x1 = std::max(c[0].x, c[2].x) - kHair;
    const float y0 = std::min(c[0].y, c[1].y) + kHair;
    const float y1 = std::max(c[0].y, c[1].y) - kHair;
    if (x1 <= x0 || y1 <= y0) {
        return false;
    }
    *covered = Rect(x0, y0, x1 - x0, y1 - y0);
    return true;
}

void Backdrop::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Rect hole;
    if (_renderMode != RenderMode::QUAD || !coveredRect(&hole)) {
        Sprite::draw(renderer, transform, flags);
        return;
    }
    const V3F_C4B_T2F_Quad& q = _quad;
    const Box whole{std::min(q.bl.vertices.x, q.tr.vertices.x), std::min(q.bl.vertices.y, q.tr.vertices.y),
                    std::max(q.bl.vertices.x, q.tr.vertices.x), std::max(q.bl.vertices.y, q.tr.vertices.y)};
    const Box cut{hole.getMinX(), hole.getMinY(), hole.getMaxX(), hole.getMaxY()};
    if (!whole.overlaps(cut) || whole.x1 == whole.x0 || whole.y1 == whole.y0) {
        Sprite::draw(renderer, transform, flags);
        return;
    }
    Box parts[4];
    int count = 0;
    // The strips below and above the hole run the full width, those beside it only from y0 to y1,
    // so no two overlap. For a picture of 640 by 960 and a hole from (100, 300) to (540, 700) they
    // are 640 by 300, 640 by 260 and twice 100 by 400.
    const float y0 = std::max(whole.y0, cut.y0);
    const float y1 = std::min(whole.y1, cut.y1);
    if (whole.y0 < cut.y0) {
        parts[count++] = {whole.x0, whole.y0, whole.x1, cut.y0};
    }
    if (cut.y1 < whole.y1) {
        parts[count++] = {whole.x0, cut.y1, whole.x1, whole.y1};
    }
    if (whole.x0 < cut.x0) {
        parts[count++] = {whole.x0, y0, cut.x0, y1};
    }
    if (cut.x1 < whole.x1) {
        parts[count++] = {cut.x1, y0, whole.x1, y1};
    }
    // The hole takes in the whole quad, so nothing of this sprite would show.
    if (count == 0) {
        return;
    }
    // The quad's texture coordinates are affine over it: from its bottom-left corner along x
    // towards bottom-right and along y towards top-left.
    const float spanX = q.br.vertices.x - q.bl.vertices.x;
    const float spanY = q.tl.vertices.y - q.bl.vertices.y;
    // A strip's corner takes colour and depth from the bottom-left vertex and its texture place
    // from its share of the spans: x = 160 in a quad from 0 to 640 gives s = 0.25, which turns a u
    // range of 0 to 0.8 into 0.2.
    auto at = [&](float x, float y) {
        const float s = (x - q.bl.vertices.x) / spanX;
        const float t = (y - q.bl.vertices.y) / spanY;
        V3F_C4B_T2F out = q.bl;
        out.vertices = Vec3(x, y, q.bl.vertices.z);
        out.texCoords.u = q.bl.texCoords.u + s * (q.br.texCoords.u - q.bl.texCoords.u) +
                          t * (q.tl.texCoords.u - q.bl.texCoords.u);
        out.texCoords.v = q.bl.texCoords.v + s * (q.br.texCoords.v - q.bl.texCoords.v) +
                          t * (q.tl.texCoords.v - q.bl.texCoords.v);
        return out;
    };
    static const unsigned short kQuad[6] = {0, 1, 2, 3, 2, 1};
    for (int p = 0; p < count; ++p) {
        const Box& b = parts[p];
        V3F_C4B_T2F* corners = _parts + p * 4;
        corners[0] = at(b.x0, b.y1);
        corners[1] = at(b.x0, b.y0);
        corners[2] = at(b.x1, b.y1);
        corners[3] = at(b.x1, b.y0);
        for (int i = 0; i < 6; ++i) {
            _partIndices[p * 6 + i] = static_cast<unsigned short>(p * 4 + kQuad[i]);
        }
    }
    // The strips sit in members, so the pointers handed over here outlive this call. _polyInfo
    // returns to the quad after the draw, or the next uncut draw would still show the strips.
    TrianglesCommand::Triangles triangles;
    triangles.verts = _parts;
    triangles.indices = _partIndices;
    triangles.vertCount = count * 4;
    triangles.indexCount = count * 6;
    _polyInfo.setTriangles(triangles);
    Sprite::draw(renderer, transform, flags);
    _polyInfo.setQuad(&_quad);
}
