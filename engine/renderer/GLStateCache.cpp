/*
 * Shadows the GL's current program, texture bindings, blend function, vertex-array object and
 * enabled attribute arrays, and issues a GL call only when the wanted value differs from the
 * shadow. The shadows are file-wide variables that describe a single context, so state changed
 * directly through GL leaves them out of step until invalidateStateCache() runs. Blending is also
 * mirrored into the default render state block, which blendFunc() reads back to notice changes
 * made elsewhere.
 */
#include "renderer/GLStateCache.h"

#include "foundation/Configuration.h"
#include "renderer/GLExtensions.h"
#include "renderer/MatrixStacks.h"
#include "renderer/RendererHooks.h"
#include "renderer/RenderState.h"
#include "renderer/Texture2D.h"

namespace kite {
namespace GL {

namespace {

constexpr int kMaxTextureUnits = 16;
constexpr int kMaxVertexAttribs = 16;
// No GL name is negative, so -1 never matches a real value.
constexpr int64_t kUnknown = -1;

// Held in 64 bits so that the whole GLuint range fits beside -1; in 32 bits, -1 would equal the
// name 4294967295.
int64_t s_currentProgram = kUnknown;
int64_t s_boundTextures[kMaxTextureUnits] = {kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown,
                                             kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown,
                                             kUnknown, kUnknown, kUnknown, kUnknown};
int64_t s_activeTexture = kUnknown;
int64_t s_blendSrc = kUnknown;
int64_t s_blendDst = kUnknown;
uint32_t s_attributeFlags = 0;
GLuint s_boundVAO = 0;

void mirrorBlend(bool enabled, GLenum src, GLenum dst)
{
    RenderState::StateBlock* defaults = RenderState::StateBlock::getDefaultState();
    if (!defaults) {
        return;
    }
    // When blending goes off, the block keeps its old factors, since they have no effect until it
    // is enabled again.
    defaults->setBlend(enabled);
    if (enabled) {
        defaults->setBlendSrc(src);
        defaults->setBlendDst(dst);
    }
}

} // namespace

void invalidateStateCache()
{
    if (MatrixStacks* stacks = hookedMatrixStacks()) {
        stacks->reset();
    }
    s_currentProgram = kUnknown;
    for (int64_t& name : s_boundTextures) {
        name = kUnknown;
    }
    s_activeTexture = kUnknown;
    s_blendSrc = kUnknown;
    s_blendDst = kUnknown;
    // Attribute arrays and the vertex-array object have no unknown value; they return to what a
    // new context starts with, all arrays disabled and object 0 bound.
    s_attributeFlags = 0;
    s_boundVAO = 0;
}

void setProjectionMatrixDirty() {}

void useProgram(GLuint program)
{
    if (static_cast<int64_t>(program) != s_currentProgram) {
        s_currentProgram = program;
        glUseProgram(program);
    }
}

void deleteProgram(GLuint program)
{
    // The GL may hand out a deleted name again, and a stale match would then keep the new program
    // from being put in use.
    if (static_cast<int64_t>(program) == s_currentProgram) {
        s_currentProgram = kUnknown;
    }
    glDeleteProgram(program);
}

void blendFunc(GLenum sfactor, GLenum dfactor)
{
    // The renderer switches blending for its groups straight through GL and tells only the
    // default block: the cached pair holds while GL blends as the pair says it does.
    const bool disables = sfactor == GL_ONE && dfactor == GL_ZERO;
    const RenderState::StateBlock* defaults = RenderState::StateBlock::getDefaultState();
    // If GL_ONE, GL_ZERO is cached but the block says blending is on, isBlend() equals disables,
    // the shortcut fails and blending is switched off again. Without a default block the cached
    // pair alone decides.
    if (static_cast<int64_t>(sfactor) == s_blendSrc && static_cast<int64_t>(dfactor) == s_blendDst &&
        (!defaults || defaults->isBlend() != disables)) {
        return;
    }
    s_blendSrc = sfactor;
    s_blendDst = dfactor;
    if (disables) {
        glDisable(GL_BLEND);
        mirrorBlend(false, sfactor, dfactor);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(sfactor, dfactor);
        mirrorBlend(true, sfactor, dfactor);
    }
}

void bindTexture2D(GLuint textureId)
{
    bindTexture2DN(0, textureId);
}

void bindTexture2D(Texture2D* texture)
{
    if (!texture) {
        return;
    }
    bindTexture2DN(0, texture->getName());
    // A texture without separate alpha leaves unit 1 as it was.
    if (const GLuint alpha = texture->getAlphaTextureName()) {
        bindTexture2DN(1, alpha);
    }
}

void bindTexture2DN(GLuint textureUnit, GLuint textureId)
{
    bindTextureN(textureUnit, textureId, GL_TEXTURE_2D);
}

void bindTextureN(GLuint textureUnit, GLuint textureId, GLenum textureType)
{
    // Units beyond the shadow array are ignored, which keeps the index below within bounds.
    if (textureUnit >= static_cast<GLuint>(kMaxTextureUnits)) {
        return;
    }
    // On a match the active unit is not switched either, so callers cannot count on textureUnit
    // being active afterwards.
    if (s_boundTextures[textureUnit] == static_cast<int64_t>(textureId)) {
        return;
    }
    s_boundTextures[textureUnit] = textureId;
    // The shadow holds the enum, not the index: unit 3 is stored as GL_TEXTURE0 + 3.
    const int64_t unit = GL_TEXTURE0 + static_cast<int64_t>(textureUnit);
    if (unit != s_activeTexture) {
        s_activeTexture = unit;
        glActiveTexture(static_cast<GLenum>(unit));
    }
    glBindTexture(textureType, textureId);
}

void deleteTexture(GLuint textureId)
{
    // One texture can sit on several units, so the whole array is searched. A name left behind
    // would suppress the bind of a later texture given the same name.
    for (int64_t& name : s_boundTextures) {
        if (name == static_cast<int64_t>(textureId)) {
            name = kUnknown;
        }
    }
    glDeleteTextures(1, &textureId);
}

void bindVAO(GLuint vaoId)
{
    if (!Configuration::getInstance()->supportsVertexArrayObject() || s_boundVAO == vaoId) {
        return;
    }
    const Extensions& gl = extensions();
    if (!gl.bindVertexArray) {
        return;
    }
    // Recorded only once the entry point is known to exist, so the shadow never names an object
    // that was not bound.
    s_boundVAO = vaoId;
    gl.bindVertexArray(vaoId);
}

void enableVertexAttribs(uint32_t flags)
{
    // Enabled arrays belong to the bound vertex-array object, while s_attributeFlags describes
    // object 0, so that one must be bound before comparing.
    bindVAO(0);
    for (int i = 0; i < kMaxVertexAttribs; ++i) {
        const uint32_t bit = 1u << i;
        const bool wanted = (flags & bit) != 0;
        // Only bits that differ cause a call: going from flags 7 to 3 disables array 2 and leaves
        // 0 and 1 alone.
        if (wanted != ((s_attributeFlags & bit) != 0)) {
            if (wanted) {
                glEnableVertexAttribArray(static_cast<GLuint>(i));
            } else {
                glDisableVertexAttribArray(static_cast<GLuint>(i));
            }
        }
    }
    s_attributeFlags = flags;
}

} // namespace GL
} // namespace kite
