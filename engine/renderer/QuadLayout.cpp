/*
 * Defines how quads are laid out for GL: their index pattern, the attribute pointers into the
 * interleaved vertex records, and the upload of buffer data. The attribute functions and the
 * upload act on whichever array buffer is bound, so the caller binds it first, and for
 * describeQuadVertexArray the vertex array object too.
 */
#include "renderer/QuadLayout.h"

#include "foundation/Configuration.h"
#include "foundation/Types.h"
#include "renderer/GLExtensions.h"

#include <cstddef>
#include <cstring>

namespace kite {

namespace {

// The stride is one whole vertex record, and the offset selects the field inside it.
void pointAttribute(GLuint index, GLint size, GLenum type, GLboolean normalized, size_t offset)
{
    glVertexAttribPointer(index, size, type, normalized, static_cast<GLsizei>(sizeof(V3F_C4B_T2F)),
                          reinterpret_cast<const GLvoid*>(offset));
}

} // namespace

bool quadBuffersUseVAO()
{
    return Configuration::getInstance()->supportsVertexArrayObject() && GL::extensions().genVertexArrays;
}

// Quad 2 starts at vertex 8 and gets 8, 9, 10, 11, 10, 9. Sixteen-bit indices can address 16384
// quads before they wrap.
void fillQuadIndices(GLushort* indices, ssize_t quadCount)
{
    for (ssize_t q = 0; q < quadCount; ++q) {
        const GLushort first = static_cast<GLushort>(q * 4);
        GLushort* out = indices + q * 6;
        out[0] = first;
        out[1] = static_cast<GLushort>(first + 1);
        out[2] = static_cast<GLushort>(first + 2);
        out[3] = static_cast<GLushort>(first + 3);
        out[4] = static_cast<GLushort>(first + 2);
        out[5] = static_cast<GLushort>(first + 1);
    }
}

void pointAttributesAtQuadVertices()
{
    pointAttribute(0, 3, GL_FLOAT, GL_FALSE, offsetof(V3F_C4B_T2F, vertices));
    // Normalized, so a colour byte of 255 reaches the shader as 1.0.
    pointAttribute(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(V3F_C4B_T2F, colors));
    pointAttribute(2, 2, GL_FLOAT, GL_FALSE, offsetof(V3F_C4B_T2F, texCoords));
}

void describeQuadVertexArray()
{
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    pointAttributesAtQuadVertices();
}

// Neither path allocates, so the buffer's store must already hold at least this many bytes. A
// mapping that fails falls back to the sub-data upload.
void writeBoundArrayBuffer(const void* data, size_t bytes)
{
    const GL::Extensions& gl = GL::extensions();
    void* mapped = gl.mapBuffer ? gl.mapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES) : nullptr;
    if (mapped) {
        std::memcpy(mapped, data, bytes);
        gl.unmapBuffer(GL_ARRAY_BUFFER);
    } else {
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data);
    }
}

} // namespace kite
