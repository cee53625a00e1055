#pragma once

#include <GLES2/gl2.h>

namespace kite {

// Saves and restores the stencil state around one stencil-clipped subtree. Each manager
// between onBeforeVisit and onAfterVisit owns one stencil bit (layers nest, at most as many
// as the stencil buffer has bits). Main (GL) thread only.
class StencilStateManager {
public:
    StencilStateManager();

    // Takes the next layer's bit, clears it over the whole target and sets GL up so that what
    // is drawn next (the stencil shape) sets it without colour output.
    void onBeforeVisit();
    // Lets through only fragments inside this layer and every outer one.
    void onAfterDrawStencil();
    // Puts back the stencil state saved before and frees the layer.
    void onAfterVisit();

    void setAlphaThreshold(GLfloat alphaThreshold) { _alphaThreshold = alphaThreshold; }
    GLfloat getAlphaThreshold() const { return _alphaThreshold; }
    void setInverted(bool inverted) { _inverted = inverted; }
    bool isInverted() const { return _inverted; }

    // The innermost open layer, -1 when none is open.
    static GLint getLayer();

private:
    void drawFullScreenQuadClearStencil();

    GLfloat _alphaThreshold = 1.0f;
    bool _inverted = false;
    GLboolean _currentStencilEnabled = GL_FALSE;
    GLuint _currentStencilWriteMask = ~0u;
    GLenum _currentStencilFunc = GL_ALWAYS;
    GLint _currentStencilRef = 0;
    GLuint _currentStencilValueMask = ~0u;
    GLenum _currentStencilFail = GL_KEEP;
    GLenum _currentStencilPassDepthFail = GL_KEEP;
    GLenum _currentStencilPassDepthPass = GL_KEEP;
    GLboolean _currentDepthWriteMask = GL_TRUE;
    GLuint _mask_layer_le = 0;
};

} // namespace kite
