#pragma once

#include "foundation/Ref.h"

#include <GLES2/gl2.h>

namespace kite {

class GLProgramState;
class Texture2D;

// Fixed-function GL state held as values. The global default block mirrors what the GL
// currently holds, so state can be set and put back without asking the GL.
class RenderState : public Ref {
public:
    class StateBlock : public Ref {
    public:
        // Bits of the states a block overrides (its values differ from the GL defaults).
        enum : long {
            RS_BLEND = 0x1,
            RS_BLEND_FUNC = 0x2,
            RS_CULL_FACE = 0x4,
            RS_DEPTH_TEST = 0x8,
            RS_DEPTH_WRITE = 0x10,
            RS_DEPTH_FUNC = 0x20,
            RS_CULL_FACE_SIDE = 0x40,
            RS_FRONT_FACE = 0x800,
        };

        // Autoreleased, with the GL defaults; null when allocation fails.
        static StateBlock* create();
        // Null before RenderState::initialize and after RenderState::finalize.
        static StateBlock* getDefaultState();

        // Puts back the GL default of every state the default block holds as changed and the
        // given bits do not override.
        static void restoreGlobalState(long overrideBits);

        void bind();
        void bindNoRestore();

        void setBlend(bool enabled);
        void setBlendSrc(GLenum src);
        void setBlendDst(GLenum dst);
        void setCullFace(bool enabled);
        void setDepthTest(bool enabled);
        void setDepthWrite(bool enabled);
        void setDepthFunction(GLenum func);

        bool isBlend() const { return _blendEnabled; }
        GLenum getBlendSrc() const { return _blendSrc; }
        GLenum getBlendDst() const { return _blendDst; }
        bool isCullFace() const { return _cullFaceEnabled; }
        bool isDepthTest() const { return _depthTestEnabled; }
        bool isDepthWrite() const { return _depthWriteEnabled; }
        GLenum getDepthFunction() const { return _depthFunction; }
        long getBits() const { return _bits; }

    private:
        friend class RenderState;
        StateBlock() = default;
        void updateBlendFuncBit();

        bool _cullFaceEnabled = false;
        bool _depthTestEnabled = true;
        bool _depthWriteEnabled = false;
        GLenum _depthFunction = GL_LESS;
        bool _blendEnabled = true;
        GLenum _blendSrc = GL_ONE;
        GLenum _blendDst = GL_ZERO;
        GLenum _cullFaceSide = GL_BACK;
        GLenum _frontFace = GL_CCW;
        bool _stencilTestEnabled = false;
        unsigned int _stencilWrite = 0xFFFFFFFF;
        GLenum _stencilFunction = GL_ALWAYS;
        int _stencilFunctionRef = 0;
        unsigned int _stencilFunctionMask = 0xFFFFFFFF;
        GLenum _stencilOpSfail = GL_KEEP;
        GLenum _stencilOpDpfail = GL_KEEP;
        GLenum _stencilOpDppass = GL_KEEP;
        long _bits = 0;
    };

    // What a material is drawn for (a mesh node, say): a pass without a program state of its
    // own draws with its target's.
    class Target {
    public:
        virtual ~Target() = default;
        virtual GLProgramState* getGLProgramState() const = 0;
    };

    // Creates and keeps the global default block unless it exists.
    static void initialize();
    // Releases it.
    static void finalize();

    // Binds the texture (unit 0), puts back the GL defaults the chain does not override, then
    // applies the blocks from the root of the parent chain down to this state.
    void bind();

    // Retained; either may be null.
    void setTexture(Texture2D* texture);
    Texture2D* getTexture() const { return _texture; }
    void setStateBlock(StateBlock* state);
    StateBlock* getStateBlock() const { return _state; }
    // Not retained: a parent outlives the states below it (pass, technique, material).
    void setParent(RenderState* parent) { _parent = parent; }
    RenderState* getParent() const { return _parent; }
    // Not retained, and must outlive the draws; a state without one of its own has its
    // parent's, so a material's target serves all its passes.
    void setTarget(Target* target) { _target = target; }
    Target* getTarget() const;

protected:
    RenderState() = default;
    ~RenderState() override;

private:
    Texture2D* _texture = nullptr;
    StateBlock* _state = nullptr;
    RenderState* _parent = nullptr;
    Target* _target = nullptr;
};

} // namespace kite
