/*
 * Holds vertex streams with their buffers and draws them as a single GL primitive. A VertexData
 * maps attribute locations to retained buffers, and a Primitive retains one VertexData and
 * optionally an index buffer. Drawing first lets the vertex data bind its buffers and attribute
 * pointers, then cuts the requested range to what the buffers hold and issues the draw call.
 */
#include "renderer/Primitive.h"

#include "renderer/GLStateCache.h"
#include "renderer/VertexIndexBuffer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

namespace kite {

VertexData* VertexData::create()
{
    auto* data = new (std::nothrow) VertexData();
    if (data) {
        data->autorelease();
    }
    return data;
}

VertexData::~VertexData()
{
    for (auto& entry : _vertexStreams) {
        entry.second.buffer->release();
    }
}

bool VertexData::setStream(VertexBuffer* buffer, const VertexStreamAttribute& stream)
{
    // The semantic doubles as a bit number in use(), so it is held to 0 to 15.
    if (!buffer || stream._semantic < 0 || stream._semantic >= 16) {
        return false;
    }
    // Retaining before the old stream is released keeps the buffer alive when the same one is set
    // again.
    buffer->retain();
    auto it = _vertexStreams.find(stream._semantic);
    if (it != _vertexStreams.end()) {
        it->second.buffer->release();
        it->second = BufferAttribute{buffer, stream};
    } else {
        _vertexStreams.emplace(stream._semantic, BufferAttribute{buffer, stream});
    }
    return true;
}

void VertexData::removeStream(int semantic)
{
    auto it = _vertexStreams.find(semantic);
    if (it != _vertexStreams.end()) {
        it->second.buffer->release();
        _vertexStreams.erase(it);
    }
}

// Streams are read in step, so the shortest one is the limit: buffers of 100 and 80 vertices give
// 80.
int VertexData::getVertexCount() const
{
    if (_vertexStreams.empty()) {
        return 0;
    }
    int fewest = INT_MAX;
    for (const auto& entry : _vertexStreams) {
        fewest = std::min(fewest, entry.second.buffer->getVertexNumber());
    }
    return fewest;
}

void VertexData::use()
{
    // One bit per location: streams at 0 and 2 give 1 + 4 = 5.
    uint32_t flags = 0;
    for (const auto& entry : _vertexStreams) {
        flags |= 1u << entry.first;
    }
    GL::enableVertexAttribs(flags);
    GLuint lastBuffer = 0;
    bool first = true;
    for (const auto& entry : _vertexStreams) {
        const VertexBuffer* buffer = entry.second.buffer;
        const VertexStreamAttribute& stream = entry.second.stream;
        // Neighbouring streams in one buffer share a single bind. The flag forces the first bind
        // even if the buffer's name is 0, the starting value of lastBuffer.
        if (first || buffer->getVBO() != lastBuffer) {
            glBindBuffer(GL_ARRAY_BUFFER, buffer->getVBO());
            lastBuffer = buffer->getVBO();
            first = false;
        }
        // GL records the array buffer bound at this call, so the bind has to come first; the
        // pointer argument is then a byte offset into it.
        glVertexAttribPointer(static_cast<GLuint>(stream._semantic), stream._size, stream._type,
                              stream._normalize ? GL_TRUE : GL_FALSE, buffer->getSizePerVertex(),
                              reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(stream._offset)));
    }
}

Primitive* Primitive::create(VertexData* verts, IndexBuffer* indices, GLenum type)
{
    if (!verts) {
        return nullptr;
    }
    auto* primitive = new (std::nothrow) Primitive();
    if (!primitive) {
        return nullptr;
    }
    primitive->_verts = verts;
    primitive->_indices = indices;
    primitive->_type = type;
    verts->retain();
    KITE_SAFE_RETAIN(indices);
    primitive->autorelease();
    return primitive;
}

Primitive::~Primitive()
{
    KITE_SAFE_RELEASE(_verts);
    KITE_SAFE_RELEASE(_indices);
}

void Primitive::draw()
{
    // The count starts at 0, so a new primitive draws nothing until setCount is called.
    if (!_verts || _start < 0 || _count <= 0) {
        return;
    }
    _verts->use();
    if (_indices) {
        // With 100 indices, start 90 and count 30 leave 10 to draw; start 120 gives -20 and the
        // draw is skipped.
        const int count = std::min(_count, _indices->getIndexNumber() - _start);
        if (count > 0) {
            const GLenum type =
                _indices->getType() == IndexBuffer::IndexType::INDEX_TYPE_SHORT_16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indices->getVBO());
            // GL wants the start in bytes: index 90 of 2-byte indices is offset 180.
            const uintptr_t offset = static_cast<uintptr_t>(_start) * static_cast<uintptr_t>(_indices->getSizePerIndex());
            glDrawElements(_type, count, type, reinterpret_cast<const GLvoid*>(offset));
        }
    } else {
        const int count = std::min(_count, _verts->getVertexCount() - _start);
        if (count > 0) {
            glDrawArrays(_type, _start, count);
        }
    }
    // With a buffer left bound, later code passing client memory pointers would have them taken as
    // offsets.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

} // namespace kite
