/*
 * Collects primitives between begin and end and draws them later, when the renderer runs the
 * queued command. The vertices share one list and each primitive keeps the range it covers, so a
 * single buffer serves them all. It is uploaded only when _dirty shows that vertices were added
 * since the last upload. The buffer is created in drawImplementation and deleted in the
 * destructor, so both need a current GL context.
 */
#include "scene/navigation/NavMeshDebugDraw.h"

#include "foundation/math/Mat4.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "scene/nodes/Node.h"

#include <cstddef>

namespace kite {

namespace {

GLenum glPrimitive(duDebugDrawPrimitives prim)
{
    switch (prim) {
    case DU_DRAW_LINES:
        return GL_LINES;
    case DU_DRAW_TRIS:
        return GL_TRIANGLES;
    default:
        return GL_POINTS;
    }
}

} // namespace

NavMeshDebugDraw::NavMeshDebugDraw()
{
    _stateBlock = RenderState::StateBlock::create();
    KITE_SAFE_RETAIN(_stateBlock);
}

NavMeshDebugDraw::~NavMeshDebugDraw()
{
    KITE_SAFE_RELEASE(_stateBlock);
    // Still 0 if nothing was ever drawn, since the buffer is made in drawImplementation.
    if (_vbo) {
        glDeleteBuffers(1, &_vbo);
    }
}

void NavMeshDebugDraw::depthMask(bool state)
{
    _currentDepthMask = state;
}

void NavMeshDebugDraw::begin(duDebugDrawPrimitives prim, float size)
{
    if (_primitiveOpen) {
        return;
    }
    _currentPrimitive = Primitive();
    _currentPrimitive.type = glPrimitive(prim);
    // Copied here, so a depthMask call made while the primitive is open affects the next one.
    _currentPrimitive.depthMask = _currentDepthMask;
    _currentPrimitive.start = static_cast<uint32_t>(_vertices.size());
    _currentPrimitive.size = size;
    _primitiveOpen = true;
}

void NavMeshDebugDraw::vertex(const float* pos, unsigned int color)
{
    vertex(pos[0], pos[1], pos[2], color);
}

void NavMeshDebugDraw::vertex(const float x, const float y, const float z, unsigned int color)
{
    if (!_primitiveOpen) {
        return;
    }
    Vertex v{{x, y, z}, {}};
    for (int i = 0; i < 4; ++i) {
        // A colour of 0xff0000ff gives the bytes 255, 0, 0, 255 and so an opaque red of 1, 0, 0,
        // 1.
        v.color[i] = static_cast<float>((color >> (8 * i)) & 0xffu) / 255.0f;
    }
    _vertices.push_back(v);
    _dirty = true;
}

void NavMeshDebugDraw::vertex(const float* pos, unsigned int color, const float*)
{
    vertex(pos[0], pos[1], pos[2], color);
}

void NavMeshDebugDraw::vertex(const float x, const float y, const float z, unsigned int color, const float,
                              const float)
{
    vertex(x, y, z, color);
}

void NavMeshDebugDraw::end()
{
    if (!_primitiveOpen) {
        return;
    }
    // One past the last vertex: with 4 vertices before begin and 6 added, start is 4, end is 10
    // and 6 are drawn.
    _currentPrimitive.end = static_cast<uint32_t>(_vertices.size());
    _primitives.push_back(_currentPrimitive);
    _primitiveOpen = false;
}

void NavMeshDebugDraw::clear()
{
    // The GL buffer keeps its old contents, but with no primitives nothing reads them, and the
    // next vertex marks it for a new upload.
    _vertices.clear();
    _primitives.clear();
}

void NavMeshDebugDraw::draw(Renderer* renderer)
{
    const Mat4 identity;
    _customCommand.init(0.0f, identity, Node::FLAGS_RENDER_AS_3D);
    // Runs when the renderer reaches the command, so it draws what is collected by then. The
    // command is a member and its function captures this, so the object must live until that
    // point.
    _customCommand.func = [this, renderer, identity] { drawImplementation(renderer, identity); };
    renderer->addCommand(&_customCommand);
}

void NavMeshDebugDraw::drawImplementation(Renderer* renderer, const Mat4& transform)
{
    // Asked for every time: the cache, and its programs, go when the director restarts.
    _program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    if (!_program) {
        return;
    }
    _program->use();
    _program->setUniformsForBuiltins(transform);
    if (!_vbo) {
        glGenBuffers(1, &_vbo);
    }
    // Bound before the attribute pointers are set, because those take the buffer bound at the time
    // and read their last argument as an offset into it.
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    GL::enableVertexAttribs((1u << GLProgram::VERTEX_ATTRIB_POSITION) | (1u << GLProgram::VERTEX_ATTRIB_COLOR));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, position)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, color)));
    if (_dirty) {
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(Vertex) * _vertices.size()), _vertices.data(),
                     GL_STATIC_DRAW);
        _dirty = false;
    }
    for (const Primitive& primitive : _primitives) {
        if (primitive.type == GL_POINTS) {
            continue;
        }
        if (_stateBlock) {
            _stateBlock->setDepthWrite(primitive.depthMask);
        }
        if (primitive.type == GL_LINES) {
            glLineWidth(primitive.size);
        }
        if (_stateBlock) {
            _stateBlock->bind();
        }
        const GLsizei count = static_cast<GLsizei>(primitive.end - primitive.start);
        glDrawArrays(primitive.type, static_cast<GLint>(primitive.start), count);
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(static_cast<size_t>(count));
    }
    // Left bound, it would turn another caller's client-side vertex pointers into offsets into
    // this buffer.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

} // namespace kite
