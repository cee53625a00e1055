/*
 * Draws a rectangle filled with one colour or with a linear gradient. Size changes go into four
 * local corner positions and colour changes into four corner colours. draw transforms the corners
 * on the CPU and queues a command, and onDraw later hands both arrays to GL as a triangle strip.
 * The gradient reuses all of this and replaces only updateColor, giving each corner its own mix of
 * the start and end colours.
 */
#include "scene/nodes/LayerColor.h"

#include "foundation/StringUtils.h"
#include "foundation/math/Vec4.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "scene/director/Director.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

namespace kite {

// ---- LayerColor ----------------------------------------------------------------------------

LayerColor* LayerColor::create(const Color4B& color)
{
    auto* layer = new (std::nothrow) LayerColor();
    if (layer && layer->initWithColor(color)) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height)
{
    auto* layer = new (std::nothrow) LayerColor();
    if (layer && layer->initWithColor(color, width, height)) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

LayerColor::LayerColor() = default;

LayerColor::~LayerColor() = default;

bool LayerColor::init()
{
    const Size& size = _director->getWinSize();
    return initWithColor(Color4B(0, 0, 0, 0), size.width, size.height);
}

bool LayerColor::initWithColor(const Color4B& color)
{
    const Size& size = _director->getWinSize();
    return initWithColor(color, size.width, size.height);
}

bool LayerColor::initWithColor(const Color4B& color, float width, float height)
{
    // Qualified on purpose: a plain init() would reach LayerColor::init, which calls this method
    // again without end.
    Layer::init();
    _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    _displayedColor = _realColor = Color3B(color.r, color.g, color.b);
    _displayedOpacity = _realOpacity = color.a;
    // setContentSize writes only the coordinates that depend on the size, so the zeros along the
    // left and bottom edges come from here, and this loop must run before it.
    for (Vec2& vertex : _squareVertices) {
        vertex = Vec2();
    }
    updateColor();
    setContentSize(Size(width, height));
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP));
    return true;
}

std::string LayerColor::getDescription() const
{
    return StringUtils::format("<LayerColor | Tag = %d>", _tag);
}

void LayerColor::setContentSize(const Size& size)
{
    // The corners are ordered bottom left, bottom right, top left, top right, as a triangle strip
    // needs them. The corner colours use the same order.
    _squareVertices[1].x = size.width;
    _squareVertices[2].y = size.height;
    _squareVertices[3] = Vec2(size.width, size.height);
    Layer::setContentSize(size);
}

void LayerColor::updateColor()
{
    const Color4F color(_displayedColor.r / 255.0f, _displayedColor.g / 255.0f, _displayedColor.b / 255.0f,
                        _displayedOpacity / 255.0f);
    for (Color4F& c : _squareColors) {
        c = color;
    }
}

void LayerColor::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // Blended source-over, a colour of alpha 0 leaves every pixel as it was: drawing it would
    // only cost a software rasteriser a read and write of each pixel it covers.
    const bool invisible = std::all_of(std::begin(_squareColors), std::end(_squareColors),
                                       [](const Color4F& c) { return c.a <= 0.0f; });
    // The blend function has to be checked as well, since another one, such as one that adds the
    // colour unscaled, can change pixels even at alpha 0.
    if (invisible && _blendFunc == BlendFunc::ALPHA_NON_PREMULTIPLIED) {
        return;
    }
    _customCommand.init(_globalZOrder, transform, flags);
    // The transform is captured by value because the reference may not outlive this call. The
    // layer is captured as a plain pointer and the command is a member, so the layer must live
    // until the command has run.
    _customCommand.func = [this, transform, flags] { onDraw(transform, flags); };
    renderer->addCommand(&_customCommand);
    for (int i = 0; i < 4; ++i) {
        Vec4 pos(_squareVertices[i].x, _squareVertices[i].y, _positionZ, 1.0f);
        transform.transformVector(&pos);
        // The corners are stored already transformed, because the program chosen in initWithColor
        // applies no matrix of its own to positions.
        _noMVPVertices[i] = Vec3(pos.x / pos.w, pos.y / pos.w, pos.z / pos.w);
    }
}

void LayerColor::onDraw(const Mat4& transform, uint32_t)
{
    GLProgramState* state = getGLProgramState();
    GLProgram* program = state ? state->getGLProgram() : nullptr;
    if (!program) {
        return;
    }
    program->use();
    program->setUniformsForBuiltins(transform);
    GL::enableVertexAttribs((1u << GLProgram::VERTEX_ATTRIB_POSITION) | (1u << GLProgram::VERTEX_ATTRIB_COLOR));
    // With no buffer bound, GL takes the pointers below as client memory; with one bound it would
    // read them as offsets into that buffer.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 0, _noMVPVertices);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, 0, _squareColors);
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    if (Renderer* renderer = _director->getRenderer()) {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(4);
    }
}

// ---- LayerGradient -------------------------------------------------------------------------

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end)
{
    auto* layer = new (std::nothrow) LayerGradient();
    if (layer && layer->initWithColor(start, end)) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end, const Vec2& vector)
{
    auto* layer = new (std::nothrow) LayerGradient();
    if (layer && layer->initWithColor(start, end, vector)) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

bool LayerGradient::init()
{
    return initWithColor(Color4B(0, 0, 0, 255), Color4B(0, 0, 0, 255));
}

bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end)
{
    return initWithColor(start, end, Vec2(0.0f, -1.0f));
}

bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end, const Vec2& vector)
{
    // The end colour, opacities and vector are set before the base init, because that init calls
    // updateColor, which reads them.
    _endColor = Color3B(end.r, end.g, end.b);
    _endOpacity = end.a;
    _startOpacity = start.a;
    _alongVector = vector;
    _compressedInterpolation = true;
    // The base opacity is 255, not the start alpha. The start alpha is applied separately in
    // updateColor, so the layer's own opacity can scale both ends alike.
    return LayerColor::initWithColor(Color4B(start.r, start.g, start.b, 255));
}

std::string LayerGradient::getDescription() const
{
    return StringUtils::format("<LayerGradient | Tag = %d>", _tag);
}

void LayerGradient::setEndColor(const Color3B& color)
{
    _endColor = color;
    updateColor();
}

void LayerGradient::setStartOpacity(uint8_t opacity)
{
    _startOpacity = opacity;
    updateColor();
}

void LayerGradient::setEndOpacity(uint8_t opacity)
{
    _endOpacity = opacity;
    updateColor();
}

void LayerGradient::setVector(const Vec2& vector)
{
    _alongVector = vector;
    updateColor();
}

void LayerGradient::setCompressedInterpolation(bool compress)
{
    _compressedInterpolation = compress;
    updateColor();
}

void LayerGradient::updateColor()
{
    // Fills all corners with the plain displayed colour first; for a zero vector, which has no
    // direction, that fill is the final result.
    LayerColor::updateColor();
    const float h = std::sqrt(_alongVector.x * _alongVector.x + _alongVector.y * _alongVector.y);
    if (h == 0.0f) {
        return;
    }
    constexpr float c = 1.4142135f;
    Vec2 u(_alongVector.x / h, _alongVector.y / h);
    if (_compressedInterpolation) {
        // Scales u so that |x| + |y| equals c. The corner weights then span exactly 0 to 2c, and
        // both pure colours are reached at corners for any direction. Uncompressed, (0, -1) gives
        // weights of about 0.41 and 2.41, so the edges show mixes of 15% and 85%.
        const float k = c / (std::fabs(u.x) + std::fabs(u.y));
        u = Vec2(u.x * k, u.y * k);
    }
    const float opacity = _displayedOpacity / 255.0f;
    // The opacities multiply: a start opacity of 128 on a layer at 128 gives an alpha of about
    // 0.25.
    const Color4F S(_displayedColor.r / 255.0f, _displayedColor.g / 255.0f, _displayedColor.b / 255.0f,
                    _startOpacity * opacity / 255.0f);
    const Color4F E(_endColor.r / 255.0f, _endColor.g / 255.0f, _endColor.b / 255.0f, _endOpacity * opacity / 255.0f);
    // The start colour lies where the weight is 0: with the default (0, -1), along the bottom.
    auto mix = [&](float weight) {
        const float t = weight / (2.0f * c);
        return Color4F(S.r + (E.r - S.r) * t, S.g + (E.g - S.g) * t, S.b + (E.b - S.b) * t, S.a + (E.a - S.a) * t);
    };
    // For the default (0, -1), compressed, u is (0, -1.414). The two bottom corners get weight 0,
    // the start colour, and the two top corners get 2.828, which is t = 1, the end colour.
    _squareColors[0] = mix(c + u.x + u.y);
    _squareColors[1] = mix(c - u.x + u.y);
    _squareColors[2] = mix(c + u.x - u.y);
    _squareColors[3] = mix(c - u.x - u.y);
}

} // namespace kite
