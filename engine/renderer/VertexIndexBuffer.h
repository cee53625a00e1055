#pragma once

#include "foundation/Ref.h"

#include <GLES2/gl2.h>

namespace kite {

// A GL vertex buffer of a fixed number of vertices of one size.
class VertexBuffer : public Ref {
public:
    // Autoreleased; null for a non-positive size or count.
    static VertexBuffer* create(int sizePerVertex, int vertexNumber, GLenum usage = GL_STATIC_DRAW);

    // False when the range lies outside the buffer.
    bool updateVertices(const void* verts, int count, int begin);

    GLuint getVBO() const { return _vbo; }
    int getSizePerVertex() const { return _sizePerVertex; }
    int getVertexNumber() const { return _vertexNumber; }

protected:
    VertexBuffer() = default;
    ~VertexBuffer() override;
    bool init(int sizePerVertex, int vertexNumber, GLenum usage);

private:
    GLuint _vbo = 0;
    int _sizePerVertex = 0;
    int _vertexNumber = 0;
};

// A GL element buffer of 16-bit (type 0) or 32-bit (type 1) indices.
class IndexBuffer : public Ref {
public:
    enum class IndexType { INDEX_TYPE_SHORT_16 = 0, INDEX_TYPE_UINT_32 = 1 };

    static IndexBuffer* create(IndexType type, int number, GLenum usage = GL_STATIC_DRAW);

    bool updateIndices(const void* indices, int count, int begin);

    GLuint getVBO() const { return _vbo; }
    IndexType getType() const { return _type; }
    int getSizePerIndex() const { return _type == IndexType::INDEX_TYPE_UINT_32 ? 4 : 2; }
    int getIndexNumber() const { return _indexNumber; }

protected:
    IndexBuffer() = default;
    ~IndexBuffer() override;
    bool init(IndexType type, int number, GLenum usage);

private:
    GLuint _vbo = 0;
    IndexType _type = IndexType::INDEX_TYPE_SHORT_16;
    int _indexNumber = 0;
};

} // namespace kite
