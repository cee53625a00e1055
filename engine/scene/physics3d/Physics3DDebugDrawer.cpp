/*
 * Gathers the lines Bullet asks for, two vertices to a line, and draws them in one GL_LINES call.
 * drawLine only appends to an array in memory and marks it dirty; draw queues a custom command,
 * and the GL objects are made when that command first runs. The count and the array are read at
 * that moment, not at queuing, so the lines must stay collected until the renderer has run the
 * command.
 */
#include "scene/physics3d/Physics3DDebugDrawer.h"

#include "foundation/Configuration.h"
#include "foundation/Log.h"
#include "foundation/math/Mat4.h"
#include "renderer/GLExtensions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/RenderState.h"
#include "renderer/Renderer.h"

#include <cstddef>

namespace kite {

namespace {
constexpr int kInitialCapacity = 512;
constexpr float kContactLength = 0.1f;
} // namespace

Physics3DDebugDrawer::Physics3DDebugDrawer()
{
    ensureCapacity(kInitialCapacity);
}

Physics3DDebugDrawer::~Physics3DDebugDrawer()
{
    if (_vao) {
        if (GL::extensions().deleteVertexArrays) {
            GL::extensions().deleteVertexArrays(1, &_vao);
        }
        // The deleted array must not stay the bound one in the state cache.
        GL::bindVAO(0);
    }
    if (_vbo) {
        glDeleteBuffers(1, &_vbo);
    }
}

// The count is of further vertices, not the total. Room grows by doubling, which keeps appends
// cheap: with 512 of 512 used, a line needs 514 and the capacity becomes 1024.
void Physics3DDebugDrawer::ensureCapacity(int count)
{
    if (_bufferCount + count <= _bufferCapacity) {
        return;
    }
    int capacity = _bufferCapacity > 0 ? _bufferCapacity : kInitialCapacity;
    while (capacity < _bufferCount + count) {
        capacity *= 2;
    }
    _buffer.resize(static_cast<size_t>(capacity));
    _bufferCapacity = capacity;
}

void Physics3DDebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& color)
{
    ensureCapacity(2);
    const float rgba[4] = {static_cast<float>(color.x()), static_cast<float>(color.y()), static_cast<float>(color.z()),
                           1.0f};
    for (const btVector3* point : {&from, &to}) {
        Vertex& vertex = _buffer[static_cast<size_t>(_bufferCount++)];
        vertex.position[0] = static_cast<float>(point->x());
        vertex.position[1] = static_cast<float>(point->y());
        vertex.position[2] = static_cast<float>(point->z());
        for (int i = 0; i < 4; ++i) {
            vertex.color[i] = rgba[i];
        }
    }
    _dirty = true;
}

void Physics3DDebugDrawer::drawContactPoint(const btVector3& pointOnB, const btVector3& normalOnB, btScalar, int,
                                            const btVector3& color)
{
    // For a unit normal the line is 0.1 long, whatever the contact's distance.
    drawLine(pointOnB, pointOnB + normalOnB * kContactLength, color);
}

void Physics3DDebugDrawer::reportErrorWarning(const char* warningString)
{
    log("Physics3DDebugDrawer: %s", warningString);
}

void Physics3DDebugDrawer::draw(Renderer* renderer)
{
    const Mat4 identity;
    _customCommand.init(0.0f, identity, 0);
    // The command holds a bare pointer to this drawer, which therefore has to outlive the
    // renderer's queue.
    _customCommand.func = [this, renderer, identity] { drawImplementation(renderer, identity); };
    renderer->addCommand(&_customCommand);
}

void Physics3DDebugDrawer::pointAttributes()
{
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, position)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, color)));
}

bool Physics3DDebugDrawer::initGL()
{
    // Asked for every time: the cache, and its programs, go when the director restarts.
    _program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    if (!_program) {
        return false;
    }
    // A non-zero buffer name marks the set-up as done, so only the program is looked up again.
    if (_vbo) {
        return true;
    }
    glGenBuffers(1, &_vbo);
    const GL::Extensions& gl = GL::extensions();
    if (Configuration::getInstance()->supportsVertexArrayObject() && gl.genVertexArrays) {
        gl.genVertexArrays(1, &_vao);
        GL::bindVAO(_vao);
        // The attribute pointers record whichever buffer is bound when they are set, so the buffer
        // is bound before pointAttributes.
        glBindBuffer(GL_ARRAY_BUFFER, _vbo);
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
        pointAttributes();
        GL::bindVAO(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    // The new buffer has no storage yet; this makes the coming draw fill it even if no line was
    // added since.
    _dirty = true;
    return true;
}

void Physics3DDebugDrawer::drawImplementation(Renderer* renderer, const Mat4& transform)
{
    if (!initGL()) {
        return;
    }
    _program->use();
    _program->setUniformsForBuiltins(transform);
    glEnable(GL_DEPTH_TEST);
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    if (_dirty) {
        // The whole capacity is uploaded, not just the used part: 512 vertices of 28 bytes make
        // 14336 bytes. The drawn count can never exceed it.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(Vertex) * static_cast<size_t>(_bufferCapacity)),
                     _buffer.data(), GL_STREAM_DRAW);
        _dirty = false;
    }
    if (_vao) {
        GL::bindVAO(_vao);
    } else {
        // Without a vertex array object nothing remembers the attributes, so they are set for each
        // draw.
        GL::enableVertexAttribs((1u << GLProgram::VERTEX_ATTRIB_POSITION) | (1u << GLProgram::VERTEX_ATTRIB_COLOR));
        pointAttributes();
    }
    glDrawArrays(GL_LINES, 0, _bufferCount);
    // Left unbound, so that no later attribute set-up lands in this drawer's object.
    GL::bindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    renderer->addDrawnBatches(1);
    renderer->addDrawnVertices(static_cast<size_t>(_bufferCount));
    glDisable(GL_DEPTH_TEST);
    // Brings the default state block into line with the direct glDisable above.
    if (RenderState::StateBlock* defaults = RenderState::StateBlock::getDefaultState()) {
        defaults->setDepthTest(false);
    }
}

} // namespace kite
