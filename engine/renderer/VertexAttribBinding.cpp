/*
 * Matches a mesh's vertex layout to the attributes a shader program declares, and makes that match
 * current for drawing. init walks the mesh's attributes once, adding up byte offsets, and keeps an
 * entry for each one the program uses. bind and unbind then either switch a vertex-array object or
 * bind the two buffers and replay the entries. _handle picks the path and stays 0 when no object
 * was made.
 */
#include "renderer/VertexAttribBinding.h"

#include "foundation/Configuration.h"
#include "renderer/GLExtensions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLStateCache.h"
#include "renderer/MeshVertexData.h"
#include "renderer/VertexIndexBuffer.h"

#include <new>

namespace kite {

const char* const VertexAttribBinding::ATTRIBUTE_NAMES[11] = {
    "a_position", "a_color",  "a_texCoord",    "a_texCoord1", "a_texCoord2", "a_texCoord3",
    "a_normal",   "a_blendWeight", "a_blendIndex", "a_tangent",   "a_binormal",
};

VertexAttribBinding* VertexAttribBinding::create(MeshVertexData* meshVertexData, GLProgramState* glProgramState)
{
    auto* binding = new (std::nothrow) VertexAttribBinding();
    if (binding && binding->init(meshVertexData, glProgramState)) {
        binding->autorelease();
        return binding;
    }
    delete binding;
    return nullptr;
}

VertexAttribBinding::~VertexAttribBinding()
{
    // create deletes a binding whose init was refused, so this can run with a zero handle and null
    // members.
    if (_handle) {
        if (GL::extensions().deleteVertexArrays) {
            GL::extensions().deleteVertexArrays(1, &_handle);
        }
        GL::bindVAO(0);
    }
    KITE_SAFE_RELEASE(_meshVertexData);
    KITE_SAFE_RELEASE(_glProgramState);
}

bool VertexAttribBinding::init(MeshVertexData* meshVertexData, GLProgramState* glProgramState)
{
    if (!meshVertexData || !glProgramState || !glProgramState->getGLProgram()) {
        return false;
    }
    _meshVertexData = meshVertexData;
    _glProgramState = glProgramState;
    _meshVertexData->retain();
    _glProgramState->retain();

    const GLsizei stride = static_cast<GLsizei>(meshVertexData->getSizePerVertex());
    intptr_t offset = 0;
    for (const MeshVertexAttrib& attrib : meshVertexData->getAttribs()) {
        if (attrib.vertexAttrib >= 0 && attrib.vertexAttrib < 11) {
            setVertexAttribPointer(ATTRIBUTE_NAMES[attrib.vertexAttrib], attrib.size, attrib.type, GL_FALSE, stride,
                                   offset);
        }
        // Advances past attributes the program does not use as well, because their bytes are still
        // in each vertex. With sizes 12, 4 and 8 the offsets are 0, 12 and 16, even if the program
        // reads just the third.
        offset += attrib.attribSizeBytes;
    }

    const GL::Extensions& gl = GL::extensions();
    if (Configuration::getInstance()->supportsVertexArrayObject() && gl.genVertexArrays) {
        gl.genVertexArrays(1, &_handle);
        GL::bindVAO(_handle);
        // Both buffers are bound after the object: GL stores the element buffer in it, and each
        // pointer set below captures the array buffer bound at that moment.
        glBindBuffer(GL_ARRAY_BUFFER, meshVertexData->getVertexBuffer()->getVBO());
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, meshVertexData->getIndexBuffer()->getVBO());
        // Recorded in the object itself, not in the state cache's attribute flags.
        for (GLuint i = 0; i < 16; ++i) {
            if ((_vertexAttribsFlags & (1u << i)) != 0) {
                glEnableVertexAttribArray(i);
            }
        }
        for (auto& attribute : _attributes) {
            attribute.second.apply();
        }
        // The object goes first. Clearing the element buffer while it was still bound would record
        // 0 in it, and indexed draws would lose their indices.
        GL::bindVAO(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    return true;
}

void VertexAttribBinding::setVertexAttribPointer(const std::string& name, GLint size, GLenum type,
                                                 GLboolean normalized, GLsizei stride, intptr_t offset)
{
    // An attribute the program does not declare is not read.
    VertexAttrib* vertexAttrib = _glProgramState->getGLProgram()->getVertexAttrib(name);
    if (!vertexAttrib) {
        return;
    }
    VertexAttribValue value(vertexAttrib);
    value.setPointer(size, type, normalized, stride, reinterpret_cast<GLvoid*>(offset));
    _attributes.emplace_back(name, value);
    // The bit is the attribute's index in the program, not its kind in the mesh: index 3 sets 0x8.
    _vertexAttribsFlags |= 1u << vertexAttrib->index;
}

void VertexAttribBinding::bind()
{
    if (_handle) {
        GL::bindVAO(_handle);
        return;
    }
    glBindBuffer(GL_ARRAY_BUFFER, _meshVertexData->getVertexBuffer()->getVBO());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _meshVertexData->getIndexBuffer()->getVBO());
    GL::enableVertexAttribs(_vertexAttribsFlags);
    for (auto& attribute : _attributes) {
        attribute.second.apply();
    }
}

void VertexAttribBinding::unbind()
{
    if (_handle) {
        GL::bindVAO(0);
        return;
    }
    // The attribute enables stay as bind left them; just the buffer bindings are cleared.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

} // namespace kite
