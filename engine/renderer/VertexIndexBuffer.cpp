/*
 * Allocates GL buffers of a fixed size and fills them piece by piece. create reserves the storage
 * without contents, and the update methods pass their range to one shared routine that checks it
 * against the capacity before uploading. Each buffer object is deleted with its owner.
 */
#include "renderer/VertexIndexBuffer.h"

#include <new>

namespace kite {

namespace {

// Positions and counts are in elements; stride turns them into bytes. With a capacity of 100 and
// begin 90, a count of 10 fits and 11 is refused. A count of 0 passes, even at begin 100.
bool uploadRange(GLenum target, GLuint buffer, const void* data, int count, int begin, int capacity, int stride)
{
    // Subtracting from the capacity, once begin is known to lie within it, avoids the overflow
    // that begin + count could have.
    if (!data || count < 0 || begin < 0 || begin > capacity || count > capacity - begin) {
        return false;
    }
    glBindBuffer(target, buffer);
    glBufferSubData(target, static_cast<GLintptr>(begin) * stride, static_cast<GLsizeiptr>(count) * stride, data);
    glBindBuffer(target, 0);
    return true;
}

} // namespace

VertexBuffer* VertexBuffer::create(int sizePerVertex, int vertexNumber, GLenum usage)
{
    auto* buffer = new (std::nothrow) VertexBuffer();
    if (buffer && buffer->init(sizePerVertex, vertexNumber, usage)) {
        buffer->autorelease();
        return buffer;
    }
    delete buffer;
    return nullptr;
}

VertexBuffer::~VertexBuffer()
{
    if (_vbo) {
        glDeleteBuffers(1, &_vbo);
    }
}

bool VertexBuffer::init(int sizePerVertex, int vertexNumber, GLenum usage)
{
    if (sizePerVertex <= 0 || vertexNumber <= 0) {
        return false;
    }
    _sizePerVertex = sizePerVertex;
    _vertexNumber = vertexNumber;
    glGenBuffers(1, &_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    // The cast comes before the multiplication so the product is formed in the wider type. Null
    // data reserves storage whose contents are undefined until updateVertices writes them.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizePerVertex) * vertexNumber, nullptr, usage);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

bool VertexBuffer::updateVertices(const void* verts, int count, int begin)
{
    return uploadRange(GL_ARRAY_BUFFER, _vbo, verts, count, begin, _vertexNumber, _sizePerVertex);
}

IndexBuffer* IndexBuffer::create(IndexType type, int number, GLenum usage)
{
    auto* buffer = new (std::nothrow) IndexBuffer();
    if (buffer && buffer->init(type, number, usage)) {
        buffer->autorelease();
        return buffer;
    }
    delete buffer;
    return nullptr;
}

IndexBuffer::~IndexBuffer()
{
    if (_vbo) {
        glDeleteBuffers(1, &_vbo);
    }
}

bool IndexBuffer::init(IndexType type, int number, GLenum usage)
{
    if (number <= 0) {
        return false;
    }
    // Set before the storage is sized, because getSizePerIndex reads it: 6 indices take 12 bytes
    // at 16 bits and 24 at 32 bits.
    _type = type;
    _indexNumber = number;
    glGenBuffers(1, &_vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _vbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(getSizePerIndex()) * number, nullptr, usage);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return true;
}

bool IndexBuffer::updateIndices(const void* indices, int count, int begin)
{
    return uploadRange(GL_ELEMENT_ARRAY_BUFFER, _vbo, indices, count, begin, _indexNumber, getSizePerIndex());
}

} // namespace kite
