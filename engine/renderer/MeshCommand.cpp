/*
 * Draws one indexed mesh by either of two routes. Set-up can be shared: preBatchDraw binds the
 * vertex input, batchDraw issues the draw, and postBatchDraw undoes the binding, in that order;
 * execute does all of it for a single command. With a material, the vertex set-up and its undoing
 * are skipped and each pass binds and unbinds itself. The vertex-array object is built on first
 * need in preBatchDraw and kept across init calls until its buffers, program state or attribute
 * layout change.
 */
#include "renderer/MeshCommand.h"

#include "foundation/Configuration.h"
#include "renderer/GLExtensions.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Material.h"
#include "renderer/Pass.h"
#include "renderer/Renderer.h"
#include "renderer/RendererHooks.h"
#include "renderer/Technique.h"

#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kite {

MeshCommand::MeshCommand()
{
    _type = Type::MESH_COMMAND;
    _is3D = true;
}

MeshCommand::~MeshCommand()
{
    releaseVAO();
}

void MeshCommand::init(float globalZOrder, GLuint textureID, GLProgramState* glProgramState,
                       RenderState::StateBlock* stateBlock, GLuint vertexBuffer, GLuint indexBuffer, GLenum primitive,
                       GLenum indexFormat, ssize_t indexCount, const Mat4& mv, uint32_t flags)
{
    RenderCommand::init(globalZOrder, mv, flags);
    // The vertex-array object holds the program state's attribute layout over these buffers.
    if (_vertexBuffer != vertexBuffer || _indexBuffer != indexBuffer || _glProgramState != glProgramState) {
        // Only dropped here; preBatchDraw builds the next one when the command is drawn.
        releaseVAO();
    }
    _textureID = textureID;
    _glProgramState = glProgramState;
    _stateBlock = stateBlock;
    // A command may be reused after a material init, and a material left over would win over the
    // program state in every draw method.
    _material = nullptr;
    _vertexBuffer = vertexBuffer;
    _indexBuffer = indexBuffer;
    _primitive = primitive;
    _indexFormat = indexFormat;
    _indexCount = indexCount;
    _mv = mv;
    genMaterialID();
}

void MeshCommand::init(float globalZOrder, Material* material, GLuint vertexBuffer, GLuint indexBuffer,
                       GLenum primitive, GLenum indexFormat, ssize_t indexCount, const Mat4& mv, uint32_t flags)
{
    // The null program state also makes the shared init drop a vertex-array object built for an
    // earlier program state.
    init(globalZOrder, 0, nullptr, nullptr, vertexBuffer, indexBuffer, primitive, indexFormat, indexCount, mv, flags);
    _material = material;
    // The id made inside the shared init did not know the material yet, so it is computed again.
    genMaterialID();
}

// Hashes what the shared set-up depends on: program state or material at byte 0, state block at 8,
// then texture, vertex buffer and index buffer at 16, 20 and 24. The matrix, primitive and index
// count are left out because batchDraw applies them for each command, so meshes differing only in
// those get the same id.
void MeshCommand::genMaterialID()
{
    unsigned char record[32];
    // Bytes 28 to 31 are never written below but are hashed, so they must be zeroed for equal
    // inputs to give equal ids.
    std::memset(record, 0, sizeof(record));
    const uint64_t state = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(_glProgramState));
    const uint64_t block = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(_stateBlock));
    std::memcpy(record, &state, sizeof(state));
    std::memcpy(record + 8, &block, sizeof(block));
    std::memcpy(record + 16, &_textureID, sizeof(_textureID));
    std::memcpy(record + 20, &_vertexBuffer, sizeof(_vertexBuffer));
    std::memcpy(record + 24, &_indexBuffer, sizeof(_indexBuffer));
    // With a material its address stands where the program state's would.
    if (_material) {
        const uint64_t material = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(_material));
        std::memcpy(record, &material, sizeof(material));
    }
    _materialID = XXH32(record, sizeof(record), 0);
}

void MeshCommand::buildVAO()
{
    releaseVAO();
    const GL::Extensions& gl = GL::extensions();
    // Leaves _vao at 0, which sends preBatchDraw down its path of binding the buffers directly.
    if (!gl.genVertexArrays || !_glProgramState) {
        return;
    }
    gl.genVertexArrays(1, &_vao);
    _vaoLayoutVersion = _glProgramState->getAttributeLayoutVersion();
    GL::bindVAO(_vao);
    glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
    // The pointers first: applying them brings the state's attribute flags up to date.
    _glProgramState->applyAttributes(false);
    const uint32_t flags = _glProgramState->getVertexAttribsFlags();
    // Enabled flags are part of the vertex-array object, so they are set while it is bound; flag
    // bit 3, for instance, enables attribute 3.
    for (GLuint i = 0; i < 16; ++i) {
        if (flags & (1u << i)) {
            glEnableVertexAttribArray(i);
        }
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    // The object must be unbound before the index buffer: the element-array binding is recorded in
    // it, and clearing that first would leave it without indices.
    GL::bindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void MeshCommand::releaseVAO()
{
    if (_vao) {
        if (GL::extensions().deleteVertexArrays) {
            GL::extensions().deleteVertexArrays(1, &_vao);
        }
        _vao = 0;
        // Brings the binding back to none, so the deleted name is not left as the current one.
        GL::bindVAO(0);
    }
}

// Counts one batch and the index count as vertices, so a vertex shared by several triangles counts
// each time. Without a renderer nothing is counted.
void MeshCommand::countDraw() const
{
    if (Renderer* renderer = hookedRenderer()) {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(static_cast<size_t>(_indexCount));
    }
}

void MeshCommand::drawPasses()
{
    Technique* technique = _material->getTechnique();
    if (!technique) {
        return;
    }
    // Every pass draws the whole mesh again, so a technique of two passes counts as two batches.
    for (Pass* pass : technique->getPasses()) {
        pass->bind(_mv, true);
        glDrawElements(_primitive, static_cast<GLsizei>(_indexCount), _indexFormat, nullptr);
        countDraw();
        pass->unbind();
    }
}

void MeshCommand::preBatchDraw()
{
    // A material's passes set up their own vertex input.
    if (_material) {
        return;
    }
    // The state's attribute pointers may have moved since the object was made from them.
    if (_vao && _glProgramState && _glProgramState->getAttributeLayoutVersion() != _vaoLayoutVersion) {
        releaseVAO();
    }
    if (Configuration::getInstance()->supportsVertexArrayObject() && !_vao) {
        buildVAO();
    }
    if (_vao) {
        GL::bindVAO(_vao);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
        if (_glProgramState) {
            _glProgramState->applyAttributes();
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    }
}

void MeshCommand::batchDraw()
{
    if (_material) {
        drawPasses();
        return;
    }
    // No attributes are applied here, since preBatchDraw has already set them for the whole run of
    // commands.
    if (_glProgramState) {
        _glProgramState->applyGLProgram(_mv);
        _glProgramState->applyUniforms();
    }
    GL::bindTexture2D(_textureID);
    if (_stateBlock) {
        _stateBlock->bind();
    }
    glDrawElements(_primitive, static_cast<GLsizei>(_indexCount), _indexFormat, nullptr);
    countDraw();
}

void MeshCommand::postBatchDraw()
{
    if (_material) {
        return;
    }
    // The same test as in preBatchDraw, so what is undone matches what was bound.
    if (_vao) {
        GL::bindVAO(0);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    RenderState::StateBlock::restoreGlobalState(0);
}

void MeshCommand::execute()
{
    // Bound for the material route too, unlike in preBatchDraw; the draw takes its indices from
    // offset 0 of the bound index buffer.
    glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    if (_material) {
        drawPasses();
    } else {
        if (_glProgramState) {
            _glProgramState->apply(_mv);
        }
        GL::bindTexture2D(_textureID);
        if (_stateBlock) {
            _stateBlock->bind();
        }
        glDrawElements(_primitive, static_cast<GLsizei>(_indexCount), _indexFormat, nullptr);
        countDraw();
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

} // namespace kite
