#pragma once

#include "foundation/Ref.h"
#include "foundation/Types.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <set>

namespace kite {

class Texture2D;

namespace experimental {

// An off-screen render target for a camera. Every frame buffer in existence is in one
// process-wide set, which the director clears at the start of every frame.
class FrameBuffer : public Ref {
public:
    // Clears every frame buffer of the set, in set order; nothing when the set is empty.
    static void clearAllFBOs();

    // Autoreleased: a frame buffer of its own with an RGBA8888 texture as its colour target
    // and, where the GPU has packed depth and stencil, a depth-stencil render buffer. Null for
    // an empty size or when GL cannot make it.
    static FrameBuffer* create(uint8_t fid, int width, int height);

    void setClearColor(const Color4F& color) { _clearColor = color; }
    void setClearDepth(float depth) { _clearDepth = depth; }
    void setClearStencil(int8_t stencil) { _clearStencil = stencil; }
    const Color4F& getClearColor() const { return _clearColor; }
    // The colour target's texture, or null when it is a render buffer.
    Texture2D* getRenderTarget() const { return _colorTarget.kind == 1 ? _colorTarget.texture : nullptr; }

    // Binds this frame buffer, remembering the one bound before; attaches the targets the
    // first time.
    void applyFBO();
    // Binds the frame buffer that was bound before applyFBO.
    void restoreFBO();
    void clearFBO();

    GLuint getFBO() const { return _fbo; }
    uint8_t getFID() const { return _fid; }
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    bool isDefaultFBO() const { return _isDefault; }

protected:
    FrameBuffer();
    ~FrameBuffer() override;
    bool init(uint8_t fid, int width, int height);

    // The colour target is a texture (kind 1) or a render buffer.
    struct RenderTarget {
        int kind = 0;
        Texture2D* texture = nullptr;
        GLuint buffer = 0;
    };

    GLuint _fbo = 0;
    GLint _previousFBO = 0;
    bool _fboBindingDirty = true;
    uint8_t _fid = 0;
    Color4F _clearColor;
    float _clearDepth = 1.0f;
    int8_t _clearStencil = 0;
    int _width = 0;
    int _height = 0;
    RenderTarget _colorTarget;
    // A render buffer, or null.
    const RenderTarget* _depthStencilTarget = nullptr;
    bool _isDefault = false;
    // What create made, given back with the frame buffer.
    RenderTarget _ownedDepthStencil;
};

} // namespace experimental
} // namespace kite
