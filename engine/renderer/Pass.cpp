/*
 * Sets up and tears down the GL state around one draw of a mesh. MeshCommand calls bind, draws,
 * then calls unbind for each pass in turn. The pass holds references to its program state and
 * vertex-attribute binding and drops them when replaced or destroyed.
 */
#include "renderer/Pass.h"

#include "renderer/GLProgramState.h"
#include "renderer/Technique.h"
#include "renderer/VertexAttribBinding.h"

#include <new>

namespace kite {

Pass* Pass::create(Technique* technique)
{
    auto* pass = new (std::nothrow) Pass();
    if (!pass) {
        return nullptr;
    }
    pass->setParent(technique);
    if (technique) {
        // The technique takes the pass before autorelease gives up the creator's reference.
        technique->addPass(pass);
    }
    pass->autorelease();
    return pass;
}

Pass* Pass::createWithGLProgramState(Technique* technique, GLProgramState* glProgramState)
{
    Pass* pass = create(technique);
    if (pass) {
        pass->setGLProgramState(glProgramState);
    }
    return pass;
}

Pass::~Pass()
{
    KITE_SAFE_RELEASE(_glProgramState);
    KITE_SAFE_RELEASE(_vertexAttribBinding);
}

void Pass::setGLProgramState(GLProgramState* glProgramState)
{
    if (glProgramState != _glProgramState) {
        // Retaining before releasing keeps the new state alive even if the old one held the last
        // reference to it.
        KITE_SAFE_RETAIN(glProgramState);
        KITE_SAFE_RELEASE(_glProgramState);
        _glProgramState = glProgramState;
    }
}

void Pass::setVertexAttribBinding(VertexAttribBinding* binding)
{
    if (binding != _vertexAttribBinding) {
        KITE_SAFE_RETAIN(binding);
        KITE_SAFE_RELEASE(_vertexAttribBinding);
        _vertexAttribBinding = binding;
    }
}

void Pass::bind(const Mat4& modelView)
{
    bind(modelView, true);
}

void Pass::bind(const Mat4& modelView, bool bindAttributes)
{
    if (bindAttributes && _vertexAttribBinding) {
        _vertexAttribBinding->bind();
    }
    GLProgramState* glProgramState = _glProgramState;
    // The fallback is looked up at each bind and not stored, so a change of the target's program
    // state shows at the next draw.
    if (!glProgramState) {
        if (Target* target = getTarget()) {
            glProgramState = target->getGLProgramState();
        }
    }
    if (glProgramState) {
        // The program must be in use before its uniforms are set, since GL writes them to the
        // current program.
        glProgramState->applyGLProgram(modelView);
        glProgramState->applyUniforms();
    }
    RenderState::bind();
}

void Pass::unbind()
{
    RenderState::StateBlock::restoreGlobalState(0);
    if (_vertexAttribBinding) {
        _vertexAttribBinding->unbind();
    }
}

} // namespace kite
