#pragma once

#include "foundation/Types.h"
#include "foundation/math/Mat4.h"
#include "renderer/RenderCommand.h"

#include <GLES2/gl2.h>

#include <cstdint>

namespace kite {

class GLProgramState;
class Texture2D;

// Triangles that batch with their neighbours: consecutive commands with the same material
// id (program state, texture and blend function) are drawn by the renderer in one call.
class TrianglesCommand : public RenderCommand {
public:
    // The arrays belong to the node that queues the command.
    struct Triangles {
        V3F_C4B_T2F* verts = nullptr;
        unsigned short* indices = nullptr;
        int vertCount = 0;
        int indexCount = 0;
    };

    TrianglesCommand();
    ~TrianglesCommand() override;

    // The index count is cut down to a multiple of 3; the material id is recomputed only when
    // texture, blend function or program state changed.
    void init(float globalOrder, GLuint textureID, GLProgramState* glProgramState, BlendFunc blendType,
              const Triangles& triangles, const Mat4& mv, uint32_t flags);
    // With the texture's name and its alpha texture's name.
    void init(float globalOrder, Texture2D* texture, GLProgramState* glProgramState, BlendFunc blendType,
              const Triangles& triangles, const Mat4& mv, uint32_t flags);

    // Texture on unit 0 (its alpha texture on unit 1), blend function, program state with the
    // model-view matrix; `programState`, when given, in place of the command's own.
    void useMaterial(GLProgramState* programState = nullptr) const;

    uint32_t getMaterialID() const { return _materialID; }
    GLuint getTextureID() const { return _textureID; }
    GLuint getAlphaTextureID() const { return _alphaTextureID; }
    const Triangles& getTriangles() const { return _triangles; }
    int getVertexCount() const { return _triangles.vertCount; }
    int getIndexCount() const { return _triangles.indexCount; }
    const V3F_C4B_T2F* getVertices() const { return _triangles.verts; }
    const unsigned short* getIndices() const { return _triangles.indices; }
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    BlendFunc getBlendType() const { return _blendType; }
    const Mat4& getModelView() const { return _mv; }

protected:
    void generateMaterialID();

    uint32_t _materialID = 0;
    GLuint _textureID = 0;
    GLProgramState* _glProgramState = nullptr;
    BlendFunc _blendType = BlendFunc::DISABLE;
    Triangles _triangles;
    Mat4 _mv;
    GLuint _alphaTextureID = 0;
};

} // namespace kite
