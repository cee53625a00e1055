#pragma once

#include "renderer/RenderState.h"

namespace kite {

class GLProgramState;
class Mat4;
class Technique;
class VertexAttribBinding;

// One drawing pass of a technique: a program state, the vertex-attribute binding its program
// reads the mesh through, and its own render state below the technique's.
class Pass : public RenderState {
public:
    // Autoreleased; the technique (may be null) becomes the render-state parent and keeps it.
    static Pass* create(Technique* technique);
    static Pass* createWithGLProgramState(Technique* technique, GLProgramState* glProgramState);

    // Retained.
    void setGLProgramState(GLProgramState* glProgramState);
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    void setVertexAttribBinding(VertexAttribBinding* binding);
    VertexAttribBinding* getVertexAttribBinding() const { return _vertexAttribBinding; }

    // The binding (when asked and present), the program and its uniforms with the matrix (the
    // target's program state when the pass has none), then the render state of the chain.
    void bind(const Mat4& modelView);
    void bind(const Mat4& modelView, bool bindAttributes);
    // The GL defaults back, then the binding undone.
    void unbind();

protected:
    Pass() = default;
    ~Pass() override;

private:
    GLProgramState* _glProgramState = nullptr;
    VertexAttribBinding* _vertexAttribBinding = nullptr;
};

} // namespace kite
