/*
 * Turns caller-supplied vertex and index arrays into a pair of GL buffers plus the layout needed
 * to read them. All arguments are checked and both buffers made before the object exists, so a
 * caller gets either a filled object or null. The object holds a reference to each buffer until
 * its destructor.
 */
#include "renderer/MeshVertexData.h"

#include "renderer/VertexIndexBuffer.h"

#include <new>

namespace kite {

MeshVertexData* MeshVertexData::create(const void* vertices, int vertexCount,
                                       const std::vector<MeshVertexAttrib>& attribs, const uint16_t* indices,
                                       int indexCount)
{
    if (!vertices || vertexCount <= 0 || !indices || indexCount <= 0 || attribs.empty()) {
        return nullptr;
    }
    int sizePerVertex = 0;
    // The stride is the sum of the attribute sizes, so the vertices must be packed without
    // padding: 12 bytes of position and 8 of texture coordinates give 20.
    for (const MeshVertexAttrib& attrib : attribs) {
        sizePerVertex += attrib.attribSizeBytes;
    }
    VertexBuffer* vertexBuffer = VertexBuffer::create(sizePerVertex, vertexCount);
    IndexBuffer* indexBuffer = IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, indexCount);
    auto* data = vertexBuffer && indexBuffer ? new (std::nothrow) MeshVertexData() : nullptr;
    if (!data) {
        return nullptr;
    }
    vertexBuffer->updateVertices(vertices, vertexCount, 0);
    indexBuffer->updateIndices(indices, indexCount, 0);
    data->_vertexBuffer = vertexBuffer;
    data->_indexBuffer = indexBuffer;
    // These references are balanced by the releases in the destructor.
    vertexBuffer->retain();
    indexBuffer->retain();
    data->_attribs = attribs;
    data->_sizePerVertex = sizePerVertex;
    data->_indexCount = indexCount;
    data->autorelease();
    return data;
}

MeshVertexData::~MeshVertexData()
{
    KITE_SAFE_RELEASE(_vertexBuffer);
    KITE_SAFE_RELEASE(_indexBuffer);
}

} // namespace kite
