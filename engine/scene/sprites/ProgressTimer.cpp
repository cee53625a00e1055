/*
 * Builds and draws the geometry for a part of a sprite. A change of percentage leads through
 * updateProgress to the radial or the bar builder, which work in the sprite's unit square and let
 * placeVertex turn each point into a position and texture coordinate from the sprite's quad. The
 * vertices stay in _vertexData, whose size also tells the builders whether their fixed vertices
 * are already placed; setters that change the layout clear it. Drawing queues a command, and the
 * GL calls happen in its callback.
 */
#include "scene/sprites/ProgressTimer.h"

#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "scene/director/Director.h"
#include "scene/sprites/Sprite.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cfloat>
#include <new>

namespace kite {

namespace {

// The corners of the unit square as bit pairs: clockwise from the top right, or read from the
// other end, counter-clockwise from the top left.
constexpr unsigned kBoundaryBits = 0x4b;
constexpr int kBoundaryPoints = 4;

Vec2 lerp(const Vec2& a, const Vec2& b, float t)
{
    return Vec2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
}

} // namespace

ProgressTimer* ProgressTimer::create(Sprite* sprite)
{
    auto* timer = new (std::nothrow) ProgressTimer();
    if (timer && timer->initWithSprite(sprite)) {
        timer->autorelease();
        return timer;
    }
    delete timer;
    return nullptr;
}

ProgressTimer::ProgressTimer() = default;

ProgressTimer::~ProgressTimer()
{
    if (_sprite) {
        _sprite->release();
    }
}

bool ProgressTimer::initWithSprite(Sprite* sprite)
{
    setPercentage(0.0f);
    // Cleared before setSprite, which could otherwise rebuild geometry; a fresh timer therefore
    // has no vertices until its percentage changes.
    _vertexData.clear();
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _type = Type::RADIAL;
    _reverseDirection = false;
    setMidpoint(Vec2(0.5f, 0.5f));
    setBarChangeRate(Vec2(1.0f, 1.0f));
    setSprite(sprite);
    // Without a sprite there is no texture to choose the program by.
    if (_sprite) {
        setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR,
                                                                        _sprite->getTexture()));
    } else {
        setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    }
    return true;
}

void ProgressTimer::setType(Type type)
{
    // A radial fan and a bar differ in vertex count and meaning, so old vertices must not reach
    // the other builder or draw mode.
    if (type != _type) {
        _vertexData.clear();
        _type = type;
    }
}

void ProgressTimer::setPercentage(float percentage)
{
    // Compared before clamping: at 100, a request for 150 clamps to 100 again and still rebuilds.
    if (percentage != _percentage) {
        _percentage = std::min(std::max(percentage, 0.0f), 100.0f);
        updateProgress();
    }
}

void ProgressTimer::setSprite(Sprite* sprite)
{
    if (sprite == _sprite) {
        return;
    }
    // The new sprite is retained before the old one is released, in case the old one holds the
    // last reference to it.
    if (sprite) {
        sprite->retain();
    }
    if (_sprite) {
        _sprite->release();
    }
    _sprite = sprite;
    setContentSize(_sprite ? _sprite->getContentSize() : Size());
    // Existing geometry holds positions and texture coordinates of the old sprite. Clearing it
    // first makes the builders place their fixed vertices again; with a null sprite they return at
    // once and the timer stays empty.
    if (!_vertexData.empty()) {
        _vertexData.clear();
        updateProgress();
    }
}

void ProgressTimer::setMidpoint(const Vec2& point)
{
    _midpoint = Vec2(std::min(std::max(point.x, 0.0f), 1.0f), std::min(std::max(point.y, 0.0f), 1.0f));
}

void ProgressTimer::setReverseDirection(bool reverse)
{
    if (reverse != _reverseDirection) {
        _reverseDirection = reverse;
        // The reversed bar fills its outer vertices only when they are allocated.
        _vertexData.clear();
    }
}

void ProgressTimer::setColor(const Color3B& color)
{
    if (_sprite) {
        _sprite->setColor(color);
    }
    updateColor();
}

const Color3B& ProgressTimer::getColor() const
{
    return _sprite ? _sprite->getColor() : Node::getColor();
}

void ProgressTimer::setOpacity(uint8_t opacity)
{
    if (_sprite) {
        _sprite->setOpacity(opacity);
    }
    updateColor();
}

uint8_t ProgressTimer::getOpacity() const
{
    return _sprite ? _sprite->getOpacity() : Node::getOpacity();
}

void ProgressTimer::updateColor()
{
    if (!_sprite || _vertexData.empty()) {
        return;
    }
    // The top-left corner's colour stands for the whole sprite, so differing corner colours are
    // not carried over.
    const Color4B color = _sprite->getQuad().tl.colors;
    for (V2F_C4B_T2F& vertex : _vertexData) {
        vertex.colors = color;
    }
}

Vec2 ProgressTimer::boundaryTexCoord(int index) const
{
    if (index < 0 || index >= kBoundaryPoints) {
        return Vec2();
    }
    // Each corner takes two bits of kBoundaryBits. Forwards, index 1 reads bit 3 for x and bit 2
    // for y, giving (1, 0), the bottom right; reversed, it reads bits 5 and 4, giving (0, 0), the
    // bottom left.
    const auto bit = [](int n) { return float((kBoundaryBits >> n) & 1u); };
    if (_reverseDirection) {
        return Vec2(bit(7 - (index << 1)), bit(7 - ((index << 1) + 1)));
    }
    return Vec2(bit((index << 1) + 1), bit(index << 1));
}

void ProgressTimer::placeVertex(V2F_C4B_T2F& vertex, const Vec2& alpha) const
{
    if (!_sprite) {
        vertex.vertices = Vec2();
        vertex.texCoords = Tex2F{};
        return;
    }
    const V3F_C4B_T2F_Quad& quad = _sprite->getQuad();
    const Vec2 min(quad.bl.vertices.x, quad.bl.vertices.y);
    const Vec2 max(quad.tr.vertices.x, quad.tr.vertices.y);
    // Interpolates between the bottom-left and top-right corners: with these at (0, 0) and (100,
    // 50), alpha (0.25, 0.5) gives the position (25, 25).
    vertex.vertices = Vec2(min.x * (1.0f - alpha.x) + max.x * alpha.x, min.y * (1.0f - alpha.y) + max.y * alpha.y);
    // A rotated frame lies in its texture with the axes swapped.
    Vec2 t = alpha;
    if (_sprite->isTextureRectRotated()) {
        std::swap(t.x, t.y);
    }
    const Tex2F& lo = quad.bl.texCoords;
    const Tex2F& hi = quad.tr.texCoords;
    vertex.texCoords = Tex2F{lo.u * (1.0f - t.x) + hi.u * t.x, lo.v * (1.0f - t.y) + hi.v * t.y};
}

void ProgressTimer::updateProgress()
{
    if (_type == Type::RADIAL) {
        updateRadial();
    } else {
        updateBar();
    }
}

void ProgressTimer::updateRadial()
{
    if (!_sprite) {
        return;
    }
    const float alpha = _percentage / 100.0f;
    // The turn is counter-clockwise, so a clockwise sweep uses the remainder: 25 percent turns by
    // 270 degrees, which points to 3 o'clock.
    const float angle = 6.2831855f * (_reverseDirection ? alpha : 1.0f - alpha);
    const Vec2 topMid(_midpoint.x, 1.0f);
    const Vec2 percentagePoint = topMid.rotateByAngle(_midpoint, angle);

    int index = 0;
    Vec2 hit;
    // The ray points to 12 o'clock at both 0 and 100 percent, so these are told apart here: 0
    // gives a fan without area, 100 one through all four corners.
    if (alpha == 0.0f) {
        hit = topMid;
    } else if (alpha == 1.0f) {
        hit = topMid;
        index = 4;
    } else {
        float minT = FLT_MAX;
        bool found = false;
        for (int i = 0; i <= kBoundaryPoints; ++i) {
            Vec2 a = boundaryTexCoord(i % kBoundaryPoints);
            Vec2 b = boundaryTexCoord((i + kBoundaryPoints - 1) % kBoundaryPoints);
            // The top edge is split at 12 o'clock: its right part first, its left part last.
            if (i == 0) {
                b = lerp(a, b, 1.0f - _midpoint.x);
            } else if (i == kBoundaryPoints) {
                a = lerp(a, b, 1.0f - _midpoint.x);
            }
            float s = 0.0f;
            float t = 0.0f;
            if (!Vec2::isLineIntersect(a, b, _midpoint, percentagePoint, &s, &t)) {
                continue;
            }
            // Both top pieces lie on one line and give the same t, so s, the position along the
            // edge, decides between them. For the other edges the smallest non-negative t is
            // enough, since the ray leaves the square at the first line it meets.
            if ((i == 0 || i == kBoundaryPoints) && !(s >= 0.0f && s <= 1.0f)) {
                continue;
            }
            // A negative t lies behind the midpoint. On a tie the strict comparison keeps the
            // earlier edge.
            if (t >= 0.0f && t < minT) {
                minT = t;
                index = i;
                found = true;
            }
        }
        // A midpoint at 12 o'clock itself gives a ray of length zero, which meets no edge.
        if (!found) {
            _vertexData.clear();
            return;
        }
        hit = lerp(_midpoint, percentagePoint, minT);
    }

    // Midpoint, 12 o'clock, the corners already passed, and the hit point. At 25 percent around
    // the centre the ray meets the right edge, index 1, so the fan is midpoint, top middle, top
    // right and (1, 0.5): four vertices.
    const size_t count = size_t(index) + 3;
    const bool sameCount = _vertexData.size() == count;
    if (!sameCount) {
        _vertexData.assign(count, V2F_C4B_T2F{});
        placeVertex(_vertexData[0], _midpoint);
        placeVertex(_vertexData[1], topMid);
        for (int i = 0; i < index; ++i) {
            placeVertex(_vertexData[size_t(i) + 2], boundaryTexCoord(i));
        }
        updateColor();
    }
    placeVertex(_vertexData.back(), hit);
}

void ProgressTimer::updateBar()
{
    if (!_sprite) {
        return;
    }
    const float alpha = _percentage / 100.0f;
    // At 40 percent a rate of 1 gives a half width of 0.2, while a rate of 0 gives 0.5, the full
    // width.
    const float halfX = ((1.0f - _barChangeRate.x) + alpha * _barChangeRate.x) * 0.5f;
    const float halfY = ((1.0f - _barChangeRate.y) + alpha * _barChangeRate.y) * 0.5f;
    Vec2 min(_midpoint.x - halfX, _midpoint.y - halfY);
    Vec2 max(_midpoint.x + halfX, _midpoint.y + halfY);
    // Slid back inside the unit square, keeping its size.
    const auto fit = [](float& lo, float& hi) {
        // A midpoint of 0 at 40 percent starts as -0.2..0.2 and becomes 0..0.4, so the bar grows
        // from the left edge.
        if (lo < 0.0f) {
            hi += -lo;
            lo = 0.0f;
        }
        if (hi > 1.0f) {
            lo -= hi - 1.0f;
            hi = 1.0f;
        }
    };
    fit(min.x, max.x);
    fit(min.y, max.y);

    if (!_reverseDirection) {
        // Non-empty means already the right size, because setType and setReverseDirection clear
        // the vector.
        if (_vertexData.empty()) {
            _vertexData.assign(4, V2F_C4B_T2F{});
        }
        placeVertex(_vertexData[0], Vec2(min.x, max.y));
        placeVertex(_vertexData[1], Vec2(min.x, min.y));
        placeVertex(_vertexData[2], Vec2(max.x, max.y));
        placeVertex(_vertexData[3], Vec2(max.x, min.y));
    } else {
        if (_vertexData.empty()) {
            _vertexData.assign(8, V2F_C4B_T2F{});
            // Vertices 0, 1, 6 and 7 are the sprite's own corners and do not depend on the
            // percentage; 2 to 5 follow the bar.
            placeVertex(_vertexData[0], Vec2(0.0f, 1.0f));
            placeVertex(_vertexData[1], Vec2(0.0f, 0.0f));
            placeVertex(_vertexData[6], Vec2(1.0f, 1.0f));
            placeVertex(_vertexData[7], Vec2(1.0f, 0.0f));
        }
        placeVertex(_vertexData[2], Vec2(min.x, max.y));
        placeVertex(_vertexData[3], Vec2(min.x, min.y));
        placeVertex(_vertexData[4], Vec2(max.x, max.y));
        placeVertex(_vertexData[5], Vec2(max.x, min.y));
    }
    updateColor();
}

void ProgressTimer::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (_vertexData.empty() || !_sprite) {
        return;
    }
    _customCommand.init(_globalZOrder, transform, flags);
    // Runs when the renderer reaches the command, hence the second check of the sprite and the
    // vertices in onDraw.
    _customCommand.func = [this, transform, flags] { onDraw(transform, flags); };
    renderer->addCommand(&_customCommand);
}

void ProgressTimer::onDraw(const Mat4& transform, uint32_t)
{
    GLProgramState* state = getGLProgramState();
    GLProgram* program = state ? state->getGLProgram() : nullptr;
    if (!program || !_sprite || _vertexData.empty()) {
        return;
    }
    program->use();
    program->setUniformsForBuiltins(transform);
    const BlendFunc& blend = _sprite->getBlendFunc();
    GL::blendFunc(blend.src, blend.dst);
    GL::enableVertexAttribs((1u << GLProgram::VERTEX_ATTRIB_POSITION) | (1u << GLProgram::VERTEX_ATTRIB_COLOR)
                            | (1u << GLProgram::VERTEX_ATTRIB_TEX_COORD));
    GL::bindTexture2D(_sprite->getTexture());

    // With no buffer bound, the attribute pointers below are plain addresses inside _vertexData.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const auto stride = static_cast<GLsizei>(sizeof(V2F_C4B_T2F));
    const V2F_C4B_T2F* first = _vertexData.data();
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, stride, &first->vertices);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride, &first->texCoords);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, &first->colors);

    const auto count = static_cast<GLsizei>(_vertexData.size());
    size_t calls = 1;
    if (_type == Type::RADIAL) {
        glDrawArrays(GL_TRIANGLE_FAN, 0, count);
    } else if (!_reverseDirection) {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, count);
    } else {
        // Two separate strips of four, left and right of the bar; one strip of eight would also
        // fill the bar between them.
        glDrawArrays(GL_TRIANGLE_STRIP, 0, count / 2);
        glDrawArrays(GL_TRIANGLE_STRIP, 4, count / 2);
        calls = 2;
    }
    if (Renderer* renderer = _director ? _director->getRenderer() : nullptr) {
        renderer->addDrawnBatches(calls);
        renderer->addDrawnVertices(size_t(count));
    }
}

} // namespace kite
