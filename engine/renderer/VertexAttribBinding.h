#pragma once

#include "foundation/Ref.h"
#include "renderer/GLProgramState.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kite {

class MeshVertexData;

// How a pass's program reads a mesh's vertices: each attribute of the mesh that the program
// declares, pointed into the mesh's vertex buffer. Where shareable vertex-array objects are
// supported the whole set-up is recorded once in one; otherwise it is applied attribute by
// attribute at every bind. Main (GL) thread only.
class VertexAttribBinding : public Ref {
public:
    // The program attribute name of each mesh attribute kind, by GLProgram::VERTEX_ATTRIB_*.
    static const char* const ATTRIBUTE_NAMES[11];

    // Autoreleased; retains both; null without either.
    static VertexAttribBinding* create(MeshVertexData* meshVertexData, GLProgramState* glProgramState);

    void bind();
    void unbind();

    // 0 when the binding has no vertex-array object.
    GLuint getVAO() const { return _handle; }
    uint32_t getVertexAttribsFlags() const { return _vertexAttribsFlags; }

protected:
    VertexAttribBinding() = default;
    ~VertexAttribBinding() override;

private:
    bool init(MeshVertexData* meshVertexData, GLProgramState* glProgramState);
    void setVertexAttribPointer(const std::string& name, GLint size, GLenum type, GLboolean normalized,
                                GLsizei stride, intptr_t offset);

    GLuint _handle = 0;
    MeshVertexData* _meshVertexData = nullptr;
    GLProgramState* _glProgramState = nullptr;
    uint32_t _vertexAttribsFlags = 0;
    // Applied in this order.
    std::vector<std::pair<std::string, VertexAttribValue>> _attributes;
};

} // namespace kite
