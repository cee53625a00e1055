#pragma once

#include "foundation/math/Mat4.h"
#include "renderer/RenderCommand.h"
#include "renderer/RenderState.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <sys/types.h>

namespace kite {

class GLProgramState;
class Material;

// An indexed mesh in GL buffers of its own, drawn either with a program state and a
// render-state block or with a material, whose current technique's passes each bind their
// vertex-attribute binding, program and render state around one draw. Consecutive mesh
// commands of one material id share their set-up (pre-batch draw, one batch draw each,
// post-batch draw). The 3D path only: nothing in the game queues one.
class MeshCommand : public RenderCommand {
public:
    MeshCommand();
    ~MeshCommand() override;

    // The state and the block are not retained; they must live until the render.
    void init(float globalZOrder, GLuint textureID, GLProgramState* glProgramState,
              RenderState::StateBlock* stateBlock, GLuint vertexBuffer, GLuint indexBuffer, GLenum primitive,
              GLenum indexFormat, ssize_t indexCount, const Mat4& mv, uint32_t flags);

    // The material's passes bring their own program state and vertex-attribute binding; the
    // material is not retained and must live until the render.
    void init(float globalZOrder, Material* material, GLuint vertexBuffer, GLuint indexBuffer, GLenum primitive,
              GLenum indexFormat, ssize_t indexCount, const Mat4& mv, uint32_t flags);

    void preBatchDraw();
    void batchDraw();
    void postBatchDraw();
    void execute();

    uint32_t getMaterialID() const { return _materialID; }
    GLuint getTextureID() const { return _textureID; }
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    Material* getMaterial() const { return _material; }

    MeshCommand(const MeshCommand&) = delete;
    MeshCommand& operator=(const MeshCommand&) = delete;

private:
    void buildVAO();
    void releaseVAO();
    void genMaterialID();
    void countDraw() const;
    void drawPasses();

    GLuint _vao = 0;
    // The program state's attribute layout version the object was made from.
    uint32_t _vaoLayoutVersion = 0;
    GLuint _vertexBuffer = 0;
    GLuint _indexBuffer = 0;
    GLenum _primitive = GL_TRIANGLES;
    GLenum _indexFormat = GL_UNSIGNED_SHORT;
    ssize_t _indexCount = 0;
    Mat4 _mv;
    GLProgramState* _glProgramState = nullptr;
    RenderState::StateBlock* _stateBlock = nullptr;
    Material* _material = nullptr;
    GLuint _textureID = 0;
    uint32_t _materialID = 0;
};

} // namespace kite
