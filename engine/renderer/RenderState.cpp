/*
 * Applies blend, cull and depth state through a chain of parents while avoiding needless GL calls.
 * The global default block mirrors the values last applied, and its bits mark which of them differ
 * from a block's initial values. Binding first resets marked states that nothing in the chain
 * overrides, then applies the blocks from the root down, updating the mirror with each change.
 * RenderState::initialize must run first, since without the mirror no block state is applied.
 */
#include "renderer/RenderState.h"

#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"

#include <new>

namespace kite {

namespace {
RenderState::StateBlock* s_defaultState = nullptr;
}

void RenderState::initialize()
{
    if (!s_defaultState) {
        s_defaultState = StateBlock::create();
        // The block comes autoreleased, so this retain is what keeps it until finalize.
        KITE_SAFE_RETAIN(s_defaultState);
    }
}

void RenderState::finalize()
{
    KITE_SAFE_RELEASE_NULL(s_defaultState);
}

RenderState::~RenderState()
{
    KITE_SAFE_RELEASE(_texture);
    KITE_SAFE_RELEASE(_state);
}

void RenderState::setTexture(Texture2D* texture)
{
    // Retaining first keeps the texture alive when the one already held is set again;
    // setStateBlock follows the same order.
    KITE_SAFE_RETAIN(texture);
    KITE_SAFE_RELEASE(_texture);
    _texture = texture;
}

void RenderState::setStateBlock(StateBlock* state)
{
    KITE_SAFE_RETAIN(state);
    KITE_SAFE_RELEASE(_state);
    _state = state;
}

// The nearest target wins, starting with this state's own. The walk ends at a null parent, so the
// chain must not form a cycle.
RenderState::Target* RenderState::getTarget() const
{
    for (const RenderState* state = this; state; state = state->_parent) {
        if (state->_target) {
            return state->_target;
        }
    }
    return nullptr;
}

void RenderState::bind()
{
    if (_texture) {
        GL::bindTexture2D(_texture->getName());
    }
    // The bits of the whole chain are gathered first, so that a state some block is about to set
    // is not reset just before.
    long overrideBits = 0;
    for (const RenderState* state = this; state; state = state->_parent) {
        if (state->_state) {
            overrideBits |= state->_state->getBits();
        }
    }
    StateBlock::restoreGlobalState(overrideBits);

    // Top-down: each time the topmost state below the one applied last.
    const RenderState* applied = nullptr;
    // Parents link only upwards, so each round walks up from this state to the one whose parent
    // was applied last. For pass, technique, material, the first round stops at the material,
    // whose parent is null, then come the technique and the pass.
    while (applied != this) {
        const RenderState* next = this;
        while (next->_parent != applied) {
            next = next->_parent;
        }
        if (next->_state) {
            next->_state->bindNoRestore();
        }
        applied = next;
    }
}

RenderState::StateBlock* RenderState::StateBlock::create()
{
    auto* block = new (std::nothrow) StateBlock();
    if (block) {
        block->autorelease();
    }
    return block;
}

RenderState::StateBlock* RenderState::StateBlock::getDefaultState()
{
    return s_defaultState;
}

// Blending is on in a fresh block, so it is switching it off that counts as an override. The depth
// test works the same way, while culling and depth writes start off and set their bit when
// enabled.
void RenderState::StateBlock::setBlend(bool enabled)
{
    _blendEnabled = enabled;
    if (enabled) {
        _bits &= ~RS_BLEND;
    } else {
        _bits |= RS_BLEND;
    }
}

// One bit covers both factors, so it clears only when the pair is back at GL_ONE and GL_ZERO.
void RenderState::StateBlock::updateBlendFuncBit()
{
    if (_blendSrc == GL_ONE && _blendDst == GL_ZERO) {
        _bits &= ~RS_BLEND_FUNC;
    } else {
        _bits |= RS_BLEND_FUNC;
    }
}

void RenderState::StateBlock::setBlendSrc(GLenum src)
{
    _blendSrc = src;
    updateBlendFuncBit();
}

void RenderState::StateBlock::setBlendDst(GLenum dst)
{
    _blendDst = dst;
    updateBlendFuncBit();
}

void RenderState::StateBlock::setCullFace(bool enabled)
{
    _cullFaceEnabled = enabled;
    if (enabled) {
        _bits |= RS_CULL_FACE;
    } else {
        _bits &= ~RS_CULL_FACE;
    }
}

void RenderState::StateBlock::setDepthTest(bool enabled)
{
    _depthTestEnabled = enabled;
    if (enabled) {
        _bits &= ~RS_DEPTH_TEST;
    } else {
        _bits |= RS_DEPTH_TEST;
    }
}

void RenderState::StateBlock::setDepthWrite(bool enabled)
{
    _depthWriteEnabled = enabled;
    if (enabled) {
        _bits |= RS_DEPTH_WRITE;
    } else {
        _bits &= ~RS_DEPTH_WRITE;
    }
}

void RenderState::StateBlock::setDepthFunction(GLenum func)
{
    _depthFunction = func;
    if (func == GL_LESS) {
        _bits &= ~RS_DEPTH_FUNC;
    } else {
        _bits |= RS_DEPTH_FUNC;
    }
}

void RenderState::StateBlock::restoreGlobalState(long overrideBits)
{
    StateBlock* d = s_defaultState;
    // Nothing to do when every marked state is also overridden. With marks 0x9 (blend and depth
    // test) and overrides 0x1, the check fails and only the depth test is reset below.
    if (!d || (overrideBits | d->_bits) == overrideBits) {
        return;
    }
    auto restores = [d, overrideBits](long bit) { return (d->_bits & bit) != 0 && (overrideBits & bit) == 0; };
    // Each reset changes the GL, the mirrored value and the mark together; if they drifted apart,
    // later binds would skip calls that are needed.
    if (restores(RS_BLEND)) {
        glEnable(GL_BLEND);
        d->_blendEnabled = true;
        d->_bits &= ~RS_BLEND;
    }
    if (restores(RS_BLEND_FUNC)) {
        GL::blendFunc(GL_ONE, GL_ZERO);
        d->_blendSrc = GL_ONE;
        d->_blendDst = GL_ZERO;
        d->_bits &= ~RS_BLEND_FUNC;
    }
    if (restores(RS_CULL_FACE)) {
        glDisable(GL_CULL_FACE);
        d->_cullFaceEnabled = false;
        d->_bits &= ~RS_CULL_FACE;
    }
    if (restores(RS_CULL_FACE_SIDE)) {
        glCullFace(GL_BACK);
        d->_cullFaceSide = GL_BACK;
        d->_bits &= ~RS_CULL_FACE_SIDE;
    }
    if (restores(RS_FRONT_FACE)) {
        glFrontFace(GL_CCW);
        d->_frontFace = GL_CCW;
        d->_bits &= ~RS_FRONT_FACE;
    }
    if (restores(RS_DEPTH_TEST)) {
        glEnable(GL_DEPTH_TEST);
        d->_depthTestEnabled = true;
        d->_bits &= ~RS_DEPTH_TEST;
    }
    if (restores(RS_DEPTH_WRITE)) {
        glDepthMask(GL_FALSE);
        d->_depthWriteEnabled = false;
        d->_bits &= ~RS_DEPTH_WRITE;
    }
    if (restores(RS_DEPTH_FUNC)) {
        glDepthFunc(GL_LESS);
        d->_depthFunction = GL_LESS;
        d->_bits &= ~RS_DEPTH_FUNC;
    }
}

// Binds this block alone: states marked by earlier binds go back to their initial values unless
// this block overrides them.
void RenderState::StateBlock::bind()
{
    restoreGlobalState(_bits);
    bindNoRestore();
}

// Only overridden states are touched, and only where the mirror holds another value. A state that
// a lower block leaves at its initial value therefore keeps what a block above it in the chain has
// set.
void RenderState::StateBlock::bindNoRestore()
{
    StateBlock* d = s_defaultState;
    if (!d) {
        return;
    }
    if ((_bits & RS_BLEND) && _blendEnabled != d->_blendEnabled) {
        _blendEnabled ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        d->_blendEnabled = _blendEnabled;
    }
    if ((_bits & RS_BLEND_FUNC) && (_blendSrc != d->_blendSrc || _blendDst != d->_blendDst)) {
        GL::blendFunc(_blendSrc, _blendDst);
        d->_blendSrc = _blendSrc;
        d->_blendDst = _blendDst;
    }
    if ((_bits & RS_CULL_FACE) && _cullFaceEnabled != d->_cullFaceEnabled) {
        _cullFaceEnabled ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
        d->_cullFaceEnabled = _cullFaceEnabled;
    }
    if ((_bits & RS_CULL_FACE_SIDE) && _cullFaceSide != d->_cullFaceSide) {
        glCullFace(_cullFaceSide);
        d->_cullFaceSide = _cullFaceSide;
    }
    if ((_bits & RS_FRONT_FACE) && _frontFace != d->_frontFace) {
        glFrontFace(_frontFace);
        d->_frontFace = _frontFace;
    }
    if ((_bits & RS_DEPTH_TEST) && _depthTestEnabled != d->_depthTestEnabled) {
        _depthTestEnabled ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        d->_depthTestEnabled = _depthTestEnabled;
    }
    if ((_bits & RS_DEPTH_WRITE) && _depthWriteEnabled != d->_depthWriteEnabled) {
        glDepthMask(_depthWriteEnabled ? GL_TRUE : GL_FALSE);
        d->_depthWriteEnabled = _depthWriteEnabled;
    }
    if ((_bits & RS_DEPTH_FUNC) && _depthFunction != d->_depthFunction) {
        glDepthFunc(_depthFunction);
        d->_depthFunction = _depthFunction;
    }
    // Marks are added even where the value already matched, so that a later restore knows which
    // states to reset.
    d->_bits |= _bits;
}

} // namespace kite
