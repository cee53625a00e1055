/*
 * Holds one batchable draw and hashes its GL state into an id that is cheap to compare. init fills
 * the command and refreshes the id; useMaterial later puts the state into GL. Only the pointers to
 * vertices and indices are copied, so the arrays have to stay valid until the command is drawn.
 */
#include "renderer/TrianglesCommand.h"

#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"

#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kite {

TrianglesCommand::TrianglesCommand()
{
    _type = Type::TRIANGLES_COMMAND;
}

TrianglesCommand::~TrianglesCommand() = default;

void TrianglesCommand::init(float globalOrder, GLuint textureID, GLProgramState* glProgramState,
                            BlendFunc blendType, const Triangles& triangles, const Mat4& mv, uint32_t flags)
{
    RenderCommand::init(globalOrder, mv, flags);
    _triangles = triangles;
    // Drops a trailing partial triangle: 8 indices become 6. Only the command's copy of the count
    // changes, not the caller's struct.
    if (_triangles.indexCount % 3 != 0) {
        _triangles.indexCount -= _triangles.indexCount % 3;
    }
    _mv = mv;
    if (_textureID != textureID || _blendType != blendType || _glProgramState != glProgramState) {
        _textureID = textureID;
        _blendType = blendType;
        _glProgramState = glProgramState;
        generateMaterialID();
    }
}

void TrianglesCommand::init(float globalOrder, Texture2D* texture, GLProgramState* glProgramState,
                            BlendFunc blendType, const Triangles& triangles, const Mat4& mv, uint32_t flags)
{
    // A null texture becomes name 0, which in GL means no texture.
    init(globalOrder, texture ? texture->getName() : 0, glProgramState, blendType, triangles, mv, flags);
    _alphaTextureID = texture ? texture->getAlphaTextureName() : 0;
}

void TrianglesCommand::generateMaterialID()
{
    // Zeroed first so that padding and the spare word never differ between equal materials.
    unsigned char record[24];
    std::memset(record, 0, sizeof(record));
    // Widened to 64 bits so the layout does not depend on pointer size: state in bytes 0 to 7,
    // texture in 8 to 11, source factor in 12 to 15, destination factor in 16 to 19.
    const uint64_t state = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(_glProgramState));
    const uint32_t texture = _textureID;
    const uint32_t src = _blendType.src;
    const uint32_t dst = _blendType.dst;
    std::memcpy(record, &state, sizeof(state));
    std::memcpy(record + 8, &texture, sizeof(texture));
    std::memcpy(record + 12, &src, sizeof(src));
    std::memcpy(record + 16, &dst, sizeof(dst));
    // The seed is fixed, so equal materials get equal ids in different commands.
    _materialID = XXH32(record, sizeof(record), 0);
}

void TrianglesCommand::useMaterial(GLProgramState* programState) const
{
    GL::bindTexture2D(_textureID);
    if (_alphaTextureID) {
        GL::bindTexture2DN(1, _alphaTextureID);
    }
    GL::blendFunc(_blendType.src, _blendType.dst);
    // With neither a given state nor one of its own, the command applies no program state.
    if (GLProgramState* state = programState ? programState : _glProgramState) {
        state->apply(_mv);
    }
}

} // namespace kite
