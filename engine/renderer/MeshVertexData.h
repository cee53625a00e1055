#pragma once

#include "foundation/Ref.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

namespace kite {

class IndexBuffer;
class VertexBuffer;

// Where one attribute sits in a mesh vertex: its kind (GLProgram::VERTEX_ATTRIB_POSITION and
// the rest), its components and their GL type.
struct MeshVertexAttrib {
    int vertexAttrib = 0;
    GLint size = 0;
    GLenum type = GL_FLOAT;
    // The attribute's bytes within a vertex.
    int attribSizeBytes = 0;
};

// A mesh's interleaved vertices and 16-bit indices in GL buffers of their own, with the
// layout of one vertex. What a vertex-attribute binding draws from.
class MeshVertexData : public Ref {
public:
    // Autoreleased; null without vertices, indices or attributes, or when a buffer cannot be
    // made. The data are copied.
    static MeshVertexData* create(const void* vertices, int vertexCount, const std::vector<MeshVertexAttrib>& attribs,
                                  const uint16_t* indices, int indexCount);

    VertexBuffer* getVertexBuffer() const { return _vertexBuffer; }
    IndexBuffer* getIndexBuffer() const { return _indexBuffer; }
    const std::vector<MeshVertexAttrib>& getAttribs() const { return _attribs; }
    int getSizePerVertex() const { return _sizePerVertex; }
    int getIndexCount() const { return _indexCount; }

protected:
    MeshVertexData() = default;
    ~MeshVertexData() override;

private:
    VertexBuffer* _vertexBuffer = nullptr;
    IndexBuffer* _indexBuffer = nullptr;
    std::vector<MeshVertexAttrib> _attribs;
    int _sizePerVertex = 0;
    int _indexCount = 0;
};

} // namespace kite
