/*
 * Keeps coloured triangles, lines and points in three growable vertex arrays and draws each array
 * with its own command. Shapes are appended on the CPU and mark their array dirty; draw queues a
 * command for each array in use, and when the command runs it uploads the vertices if they are
 * dirty and draws them. Initialisation must come first, as it makes the arrays and their GL
 * buffers. Shapes stay from frame to frame until clear. The texture coordinates carry border
 * normals, not positions in a texture.
 */
#include "scene/sprites/DrawNode.h"

#include "foundation/Configuration.h"
#include "renderer/GLExtensions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "scene/director/Director.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace kite {

namespace {

// The three attributes of a vertex as a bit mask, for drawing without a vertex array object.
constexpr uint32_t kAllAttributes = (1u << GLProgram::VERTEX_ATTRIB_POSITION)
                                    | (1u << GLProgram::VERTEX_ATTRIB_COLOR)
                                    | (1u << GLProgram::VERTEX_ATTRIB_TEX_COORD);

// The shared program of the immediate drawing functions; nothing here makes one, but the
// director's reset lets it go when something did.
GLProgram* s_primitivesShader = nullptr;

// Twice the signed area of the triangle a, b, c: positive when the corners run counter-clockwise
// with y up, zero when they lie on one line. (0,0), (4,0), (0,3) gives 12.
float cross(const Vec2& a, const Vec2& b, const Vec2& c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The edge direction turned a quarter counter-clockwise and scaled to length 1: from (0,0) to
// (4,0) gives (0,1). Points that coincide give a zero vector instead of a division by zero.
Vec2 unitPerpendicular(const Vec2& from, const Vec2& to)
{
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    return length > 0.0f ? Vec2(-dy / length, dx / length) : Vec2();
}

V2F_C4B_T2F vertex(const Vec2& position, const Color4B& color, const Vec2& normal = Vec2())
{
    return V2F_C4B_T2F{position, color, Tex2F{normal.x, normal.y}};
}

// The pointers refer to whatever buffer is bound to GL_ARRAY_BUFFER at the time of the call, so
// the vertex buffer must be bound first. The offsets 8 and 12 must match the layout of
// V2F_C4B_T2F: position, colour, texture coordinate. Colour bytes are normalised, so 255 reaches
// the shader as 1.0.
void describeAttributes()
{
    const auto stride = static_cast<GLsizei>(sizeof(V2F_C4B_T2F));
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const GLvoid*>(0));
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const GLvoid*>(8));
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const GLvoid*>(12));
}

// The cached program, in use with the built-in uniforms for the transform; null when missing.
GLProgram* useCachedProgram(const std::string& name, const Mat4& transform)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(name);
    if (program) {
        program->use();
        program->setUniformsForBuiltins(transform);
    }
    return program;
}

bool useVAO()
{
    return Configuration::getInstance()->supportsVertexArrayObject() && GL::extensions().genVertexArrays
           && GL::extensions().deleteVertexArrays;
}

} // namespace

void freeDrawPrimitives()
{
    KITE_SAFE_RELEASE_NULL(s_primitivesShader);
}

DrawNode* DrawNode::create(float defaultLineWidth)
{
    auto* node = new (std::nothrow) DrawNode(defaultLineWidth);
    if (node && node->init()) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

DrawNode::DrawNode(float lineWidth) : _lineWidth(lineWidth), _defaultLineWidth(lineWidth) {}

DrawNode::~DrawNode()
{
    const bool vao = useVAO();
    // The checks for zero names matter when create deletes a node whose init failed before
    // setupBuffer ran; freeing a null pointer does nothing.
    for (VertexBuffer* buffer : {&_triangles, &_lines, &_points}) {
        std::free(buffer->data);
        buffer->data = nullptr;
        if (buffer->vbo) {
            glDeleteBuffers(1, &buffer->vbo);
        }
        if (vao && buffer->vao) {
            // Unbound first, so that the array being deleted is not left as the current one.
            GL::bindVAO(0);
            GL::extensions().deleteVertexArrays(1, &buffer->vao);
        }
    }
}

bool DrawNode::init()
{
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    setGLProgramState(
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR));
    // Room is counted in vertices, so 512 holds 170 triangles. This must come before setupBuffer,
    // which sizes the GL buffers by these capacities.
    if (!ensureCapacity(_triangles, 512) || !ensureCapacity(_points, 64) || !ensureCapacity(_lines, 256)) {
        return false;
    }
    setupBuffer();
    _triangles.dirty = _points.dirty = _lines.dirty = true;
    return true;
}

// Makes room for count more vertices beyond those in use; count is not the new total. The capacity
// at least doubles when it grows: with 510 of 512 used, asking for 6 gives 1024. Growing may move
// the block, so pointers into the data must be taken after this call.
bool DrawNode::ensureCapacity(VertexBuffer& buffer, int count)
{
    if (count < 0) {
        return false;
    }
    if (buffer.count + count <= buffer.capacity) {
        return true;
    }
    const int capacity = buffer.capacity + std::max(buffer.capacity, count);
    auto* data = static_cast<V2F_C4B_T2F*>(std::realloc(buffer.data, sizeof(V2F_C4B_T2F) * size_t(capacity)));
    // A failed realloc leaves the old block as it was, so the shapes already stored remain
    // drawable.
    if (!data) {
        return false;
    }
    buffer.data = data;
    buffer.capacity = capacity;
    return true;
}

void DrawNode::setupBuffer()
{
    const bool vao = useVAO();
    for (VertexBuffer* buffer : {&_triangles, &_lines, &_points}) {
        if (vao) {
            GL::extensions().genVertexArrays(1, &buffer->vao);
            GL::bindVAO(buffer->vao);
        }
        glGenBuffers(1, &buffer->vbo);
        glBindBuffer(GL_ARRAY_BUFFER, buffer->vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(V2F_C4B_T2F) * size_t(buffer->capacity)),
                     buffer->data, GL_STREAM_DRAW);
        if (vao) {
            // The vertex array object records the attribute pointers together with the buffer
            // bound now, so drawing later needs just the object. Without one, uploadAndBind
            // describes the attributes on each draw.
            describeAttributes();
        }
    }
    if (vao) {
        GL::bindVAO(0);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// ---- primitives ----------------------------------------------------------------------------

void DrawNode::drawLine(const Vec2& from, const Vec2& to, const Color4F& color)
{
    // Both ends are reserved before either is written. GL_LINES takes the vertices in pairs, so a
    // lone end would shift each line added after it.
    if (!ensureCapacity(_lines, 2)) {
        return;
    }
    const Color4B c(color);
    _lines.data[_lines.count++] = vertex(from, c);
    _lines.data[_lines.count++] = vertex(to, c);
    _lines.dirty = true;
}

void DrawNode::drawPolygon(const Vec2* verts, int count, const Color4F& fillColor, float borderWidth,
                           const Color4F& borderColor)
{
    // Fewer than three vertices enclose nothing (and would make the counts below negative).
    if (!verts || count < 3) {
        return;
    }
    const bool outline = borderColor.a > 0.0f && borderWidth > 0.0f;
    // The fill needs at most count - 2 triangles and the outline two per edge. Four vertices with
    // a border reserve 30: 6 for the fill and 24 for the outline; without a border, 6.
    const int reserved = outline ? 3 * (3 * count - 2) : 3 * (count - 2);
    if (!ensureCapacity(_triangles, reserved)) {
        return;
    }
    // Taken after ensureCapacity, which may have moved the data.
    V2F_C4B_T2F* out = _triangles.data + _triangles.count;
    // Only what was written counts: an ear search that gives up leaves fewer fill triangles.
    int written = fillPolygon(verts, count, fillColor, out);
    if (outline) {
        written += outlinePolygon(verts, count, borderWidth, borderColor, out + written);
    }
    _triangles.count += written;
    _triangles.dirty = true;
}

// Writes the fill triangles to out and returns the number of vertices written, at most 3 * (count
// - 2), which the caller must have reserved. A counter-clockwise outline is cut into ears, so it
// may be concave; other outlines become a fan.
int DrawNode::fillPolygon(const Vec2* verts, int count, const Color4F& fill, V2F_C4B_T2F* out)
{
    const Color4B color(fill);
    float area = 0.0f;
    for (int i = 0; i < count; ++i) {
        const Vec2& p = verts[(i + count - 1) % count];
        const Vec2& q = verts[i];
        // The sum is twice the signed area: the unit square taken counter-clockwise adds up to 2,
        // and half of that is 1.
        area += p.x * q.y - q.x * p.y;
    }
    int written = 0;
    if (area / 2 > 0.0f) {
        std::vector<int> remaining(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            remaining[size_t(i)] = i;
        }
        int n = count;
        // Failed tries allowed before giving up, renewed after each cut. An outline that crosses
        // itself may have no ear left, and without this limit the loop would not end.
        int budget = 2 * n;
        int v = n - 1;
        while (n > 2 && budget > 0) {
            // Three neighbours in the remaining list, wrapping at its end. With 4 vertices the
            // first try is 3, 0, 1. If 0 is cut, v then points at vertex 1, and the next try is 1,
            // 2, 3, which finishes the polygon.
            const int u = v >= n ? 0 : v;
            v = u + 1 >= n ? 0 : u + 1;
            const int w = v + 1 >= n ? 0 : v + 1;
            const Vec2& a = verts[remaining[size_t(u)]];
            const Vec2& b = verts[remaining[size_t(v)]];
            const Vec2& c = verts[remaining[size_t(w)]];
            // The corner at b must turn left by more than a tiny amount; corners that bend inwards
            // or lie flat are no ears.
            bool ear = cross(a, b, c) >= 1e-10f;
            for (int k = 0; ear && k < n; ++k) {
                if (k == u || k == v || k == w) {
                    continue;
                }
                const Vec2& p = verts[remaining[size_t(k)]];
                // A remaining vertex inside the triangle or on its edge rules the ear out, as the
                // cut would cover area beyond the outline.
                ear = !(cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0);
            }
            if (ear) {
                out[written++] = vertex(a, color);
                out[written++] = vertex(b, color);
                out[written++] = vertex(c, color);
                remaining.erase(remaining.begin() + v);
                --n;
                budget = 2 * n;
            } else {
                --budget;
            }
        }
    } else {
        // A fan from the first vertex, for clockwise or zero-area outlines: four vertices give 0 1
        // 2 and 0 2 3.
        for (int i = 0; i + 2 < count; ++i) {
            out[written++] = vertex(verts[0], color);
            out[written++] = vertex(verts[i + 1], color);
            out[written++] = vertex(verts[i + 2], color);
        }
    }
    return written;
}

// Writes two triangles per edge, 6 * count vertices in all. The band reaches width to either side
// of the outline, so a width of 2 covers 4 across.
int DrawNode::outlinePolygon(const Vec2* verts, int count, float width, const Color4F& border, V2F_C4B_T2F* out)
{
    const Color4B color(border);
    std::vector<Vec2> offsets(static_cast<size_t>(count));
    std::vector<Vec2> normals(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Vec2& p = verts[(i - 1 + count) % count];
        const Vec2& q = verts[i];
        const Vec2& r = verts[(i + 1) % count];
        const Vec2 n1 = unitPerpendicular(p, q);
        const Vec2 n2 = unitPerpendicular(q, r);
        // The sum of both normals divided by one plus their dot product gives a corner offset that
        // lies exactly 1 away from each edge line. Normals (0,1) and (-1,0) give (-1,1). For a
        // repeated vertex one normal is zero, and the offset is simply the other.
        const float denominator = n1.x * n2.x + n1.y * n2.y + 1.0f;
        // An edge that doubles back has no mitre; its border takes the next edge's normal.
        offsets[size_t(i)] = std::fabs(denominator) > 1e-6f
                                 ? Vec2((n1.x + n2.x) / denominator, (n1.y + n2.y) / denominator)
                                 : n2;
        normals[size_t(i)] = n2;
    }
    int written = 0;
    for (int i = 0; i < count; ++i) {
        const int j = (i + 1) % count;
        const Vec2& n = normals[size_t(i)];
        const Vec2 minusN(-n.x, -n.y);
        const Vec2& oi = offsets[size_t(i)];
        const Vec2& oj = offsets[size_t(j)];
        // Edges that meet at a vertex use the same offset there, so their quads join without gap
        // or overlap. The two sides carry opposite normals, which the shader receives interpolated
        // across the band.
        const Vec2 innerI(verts[i].x - oi.x * width, verts[i].y - oi.y * width);
        const Vec2 innerJ(verts[j].x - oj.x * width, verts[j].y - oj.y * width);
        const Vec2 outerI(verts[i].x + oi.x * width, verts[i].y + oi.y * width);
        const Vec2 outerJ(verts[j].x + oj.x * width, verts[j].y + oj.y * width);
        out[written++] = vertex(innerI, color, minusN);
        out[written++] = vertex(innerJ, color, minusN);
        out[written++] = vertex(outerJ, color, n);
        out[written++] = vertex(innerI, color, minusN);
        out[written++] = vertex(outerI, color, n);
        out[written++] = vertex(outerJ, color, n);
    }
    return written;
}

void DrawNode::clear()
{
    // The memory is kept, so refilling the node up to its former size allocates nothing. A changed
    // line width goes back to the one given at creation.
    _triangles.count = _points.count = _lines.count = 0;
    _triangles.dirty = _points.dirty = _lines.dirty = true;
    _lineWidth = _defaultLineWidth;
}

// ---- drawing -------------------------------------------------------------------------------

void DrawNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // An isolated node ignores where its parents are: its own transform is applied to the
    // identity.
    Node::visit(renderer, _isolated ? Mat4::IDENTITY : parentTransform, parentFlags);
}

void DrawNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // Each function holds its own copy of the transform but reads the vertices through this when
    // it runs, so the node must still exist then, and shapes added in the meantime are drawn too.
    // An empty array queues nothing.
    if (_triangles.count > 0) {
        _customCommand.init(_globalZOrder, transform, flags);
        _customCommand.func = [this, transform, flags] { onDraw(transform, flags); };
        renderer->addCommand(&_customCommand);
    }
    if (_points.count > 0) {
        _customCommandGLPoint.init(_globalZOrder, transform, flags);
        _customCommandGLPoint.func = [this, transform, flags] { onDrawGLPoint(transform, flags); };
        renderer->addCommand(&_customCommandGLPoint);
    }
    if (_lines.count > 0) {
        _customCommandGLLine.init(_globalZOrder, transform, flags);
        _customCommandGLLine.func = [this, transform, flags] { onDrawGLLine(transform, flags); };
        renderer->addCommand(&_customCommandGLLine);
    }
}

void DrawNode::uploadAndBind(VertexBuffer& buffer)
{
    const bool vao = useVAO() && buffer.vao;
    if (buffer.dirty) {
        // Only the vertices in use: the rest of the room is never drawn.
        glBindBuffer(GL_ARRAY_BUFFER, buffer.vbo);
        // Replaces the whole storage, so an array that has outgrown the size given in setupBuffer
        // needs no separate step. The buffer keeps its name, and the attribute pointers recorded
        // in the vertex array object stay valid.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(V2F_C4B_T2F) * size_t(buffer.count)),
                     buffer.data, GL_STREAM_DRAW);
        buffer.dirty = false;
    }
    if (vao) {
        GL::bindVAO(buffer.vao);
    } else {
        GL::enableVertexAttribs(kAllAttributes);
        glBindBuffer(GL_ARRAY_BUFFER, buffer.vbo);
        describeAttributes();
    }
}

void DrawNode::unbind()
{
    // A buffer left bound would make later code that passes client memory to glVertexAttribPointer
    // have its addresses read as offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (useVAO()) {
        GL::bindVAO(0);
    }
}

void DrawNode::onDraw(const Mat4& transform, uint32_t)
{
    // The triangles use the program state set on the node, so a custom one affects them; lines and
    // points look up their programs by name in the cache.
    GLProgramState* state = getGLProgramState();
    if (!state || !state->getGLProgram()) {
        return;
    }
    state->apply(transform);
    drawBuffer(_triangles, GL_TRIANGLES, state->getGLProgram());
}

void DrawNode::onDrawGLLine(const Mat4& transform, uint32_t)
{
    if (GLProgram* program = useCachedProgram(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR, transform)) {
        // One width for the whole batch: the value at the time of drawing applies to every line
        // stored, whenever it was added.
        glLineWidth(_lineWidth);
        drawBuffer(_lines, GL_LINES, program);
    }
}

void DrawNode::onDrawGLPoint(const Mat4& transform, uint32_t)
{
    if (GLProgram* program = useCachedProgram(GLProgram::SHADER_NAME_POSITION_COLOR_TEXASPOINTSIZE, transform)) {
        drawBuffer(_points, GL_POINTS, program);
    }
}

void DrawNode::drawBuffer(VertexBuffer& buffer, GLenum mode, GLProgram* program)
{
    // Opacity goes in as a uniform, so fading the node needs no new upload: 128 gives about 0.5.
    program->setUniformLocationWith1f(program->getUniformLocation("u_alpha"), _displayedOpacity / 255.0f);
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);
    uploadAndBind(buffer);
    glDrawArrays(mode, 0, buffer.count);
    unbind();
    if (Renderer* renderer = _director->getRenderer()) {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(size_t(buffer.count));
    }
}

} // namespace kite
