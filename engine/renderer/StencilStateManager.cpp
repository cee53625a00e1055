/*
 * Clips drawing to a shape through one stencil bit per nested layer. A manager's calls go
 * onBeforeVisit(), drawing of the shape, onAfterDrawStencil(), drawing of the clipped content,
 * onAfterVisit(). The first call saves the stencil and depth-write state in members and the later
 * two put it back, so calls must pair up and nest like brackets. The layer counter is shared by
 * all managers.
 */
#include "renderer/StencilStateManager.h"

#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/MatrixStacks.h"
#include "renderer/RenderState.h"
#include "renderer/Renderer.h"
#include "renderer/RendererHooks.h"

namespace kite {

namespace {

// Doubles as the bit number: the outermost layer uses bit 0, the next one inside it bit 1.
GLint s_layer = -1;

// Mirrors the glDepthMask() call made beside it, so the default state block agrees with GL.
void recordDepthWrite(bool enabled)
{
    if (RenderState::StateBlock* defaults = RenderState::StateBlock::getDefaultState()) {
        defaults->setDepthWrite(enabled);
    }
}

GLuint integerOf(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return static_cast<GLuint>(value);
}

} // namespace

StencilStateManager::StencilStateManager() = default;

GLint StencilStateManager::getLayer()
{
    return s_layer;
}

void StencilStateManager::drawFullScreenQuadClearStencil()
{
    // With both matrices at identity, the corners at -1 and 1 are the edges of clip space, so the
    // quad fills the viewport.
    MatrixStacks* stacks = hookedMatrixStacks();
    if (stacks) {
        stacks->push(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        stacks->loadIdentity(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        stacks->push(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        stacks->loadIdentity(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    }
    static const GLfloat vertices[] = {-1, -1, 1, -1, 1, 1, -1, 1};
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    if (program) {
        const GLint colorLocation = program->getUniformLocation("u_color");
        const GLfloat white[4] = {1, 1, 1, 1};
        program->use();
        program->setUniformsForBuiltins();
        program->setUniformLocationWith4fv(colorLocation, white, 1);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        GL::enableVertexAttribs(1u << GLProgram::VERTEX_ATTRIB_POSITION);
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, vertices);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        if (Renderer* renderer = hookedRenderer()) {
            renderer->addDrawnBatches(1);
            renderer->addDrawnVertices(4);
        }
    }
    if (stacks) {
        stacks->pop(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        stacks->pop(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    }
}

void StencilStateManager::onBeforeVisit()
{
    ++s_layer;
    // For layer 2 the mask is 4, the outer layers make 3, and _mask_layer_le becomes 7.
    const GLuint mask = 1u << s_layer;
    const GLuint maskLayerL = mask - 1;
    _mask_layer_le = mask | maskLayerL;

    _currentStencilEnabled = glIsEnabled(GL_STENCIL_TEST);
    _currentStencilWriteMask = integerOf(GL_STENCIL_WRITEMASK);
    _currentStencilFunc = integerOf(GL_STENCIL_FUNC);
    _currentStencilRef = static_cast<GLint>(integerOf(GL_STENCIL_REF));
    _currentStencilValueMask = integerOf(GL_STENCIL_VALUE_MASK);
    _currentStencilFail = integerOf(GL_STENCIL_FAIL);
    _currentStencilPassDepthFail = integerOf(GL_STENCIL_PASS_DEPTH_FAIL);
    _currentStencilPassDepthPass = integerOf(GL_STENCIL_PASS_DEPTH_PASS);

    glEnable(GL_STENCIL_TEST);
    glStencilMask(mask);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &_currentDepthWriteMask);
    glDepthMask(GL_FALSE);
    recordDepthWrite(false);

    // GL_NEVER fails every fragment, so no colour is written and only the fail operation runs; the
    // write mask confines it to this layer's bit. When inverted, the quad sets the bit and the
    // shape zeroes it, so the same later test passes outside the shape instead.
    glStencilFunc(GL_NEVER, static_cast<GLint>(mask), mask);
    glStencilOp(!_inverted ? GL_ZERO : GL_REPLACE, GL_KEEP, GL_KEEP);
    drawFullScreenQuadClearStencil();

    glStencilFunc(GL_NEVER, static_cast<GLint>(mask), mask);
    glStencilOp(!_inverted ? GL_REPLACE : GL_ZERO, GL_KEEP, GL_KEEP);
}

void StencilStateManager::onAfterDrawStencil()
{
    glDepthMask(_currentDepthWriteMask);
    recordDepthWrite(_currentDepthWriteMask != GL_FALSE);
    // In layer 2 a pixel passes only if its stencil value masked by 7 equals 7, that is, with bits
    // 0, 1 and 2 all set.
    glStencilFunc(GL_EQUAL, static_cast<GLint>(_mask_layer_le), _mask_layer_le);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void StencilStateManager::onAfterVisit()
{
    glStencilFunc(_currentStencilFunc, _currentStencilRef, _currentStencilValueMask);
    glStencilOp(_currentStencilFail, _currentStencilPassDepthFail, _currentStencilPassDepthPass);
    glStencilMask(_currentStencilWriteMask);
    if (!_currentStencilEnabled) {
        glDisable(GL_STENCIL_TEST);
    }
    --s_layer;
}

} // namespace kite
