/*
 * Builds frame animations in two levels: steps that hold one sprite frame with its delay units,
 * and sequences of steps that share one delay per unit. The factories return autoreleased objects,
 * or null after deleting one whose initialisation failed, so a caller that keeps a result must
 * retain it. Both sequence initialisers skip null entries and add up the delay units of the steps
 * they keep, and the loop duration is computed from that sum.
 */
#include "scene/sprites/Animation.h"

#include "foundation/Log.h"
#include "scene/sprites/SpriteFrame.h"

#include <new>

namespace kite {

AnimationFrame* AnimationFrame::create(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo)
{
    auto* frame = new (std::nothrow) AnimationFrame();
    if (frame && frame->initWithSpriteFrame(spriteFrame, delayUnits, userInfo)) {
        frame->autorelease();
        return frame;
    }
    delete frame;
    return nullptr;
}

AnimationFrame::~AnimationFrame()
{
    KITE_SAFE_RELEASE(_spriteFrame);
}

bool AnimationFrame::initWithSpriteFrame(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo)
{
    if (!spriteFrame) {
        log("AnimationFrame: no sprite frame");
        return false;
    }
    // Retained before the old one is released, so that passing the frame already held cannot
    // destroy it in between.
    spriteFrame->retain();
    KITE_SAFE_RELEASE(_spriteFrame);
    _spriteFrame = spriteFrame;
    _delayUnits = delayUnits;
    _userInfo = userInfo;
    return true;
}

AnimationFrame* AnimationFrame::clone() const
{
    // The new step takes its own reference to the copy. Without a sprite frame create logs and the
    // clone is null.
    SpriteFrame* copy = _spriteFrame ? _spriteFrame->clone() : nullptr;
    return create(copy, _delayUnits, _userInfo);
}

Animation* Animation::createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay, unsigned int loops)
{
    auto* animation = new (std::nothrow) Animation();
    if (animation && animation->initWithSpriteFrames(frames, delay, loops)) {
        animation->autorelease();
        return animation;
    }
    delete animation;
    return nullptr;
}

Animation* Animation::create(const Vector<AnimationFrame*>& frames, float delayPerUnit, unsigned int loops)
{
    auto* animation = new (std::nothrow) Animation();
    if (animation && animation->initWithAnimationFrames(frames, delayPerUnit, loops)) {
        animation->autorelease();
        return animation;
    }
    delete animation;
    return nullptr;
}

Animation::~Animation() = default;

bool Animation::initWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay, unsigned int loops)
{
    _delayPerUnit = delay;
    _loops = loops;
    // Three frames at a delay of 0.5 give 3 units, so one loop lasts 1.5 s.
    for (SpriteFrame* spriteFrame : frames) {
        if (!spriteFrame) {
            continue;
        }
        AnimationFrame* frame = AnimationFrame::create(spriteFrame, 1.0f, ValueMap());
        if (frame) {
            _frames.pushBack(frame);
            _totalDelayUnits += 1.0f;
        }
    }
    return true;
}

bool Animation::initWithAnimationFrames(const Vector<AnimationFrame*>& frames, float delayPerUnit,
                                        unsigned int loops)
{
    _delayPerUnit = delayPerUnit;
    _loops = loops;
    // Gathered apart and assigned after the loop, so the argument may even be this animation's own
    // list. Steps of 1, 2 and 1 units at 0.1 s add up to 4 units, or 0.4 s.
    Vector<AnimationFrame*> kept;
    kept.reserve(frames.size());
    _totalDelayUnits = 0.0f;
    for (AnimationFrame* frame : frames) {
        if (frame) {
            kept.pushBack(frame);
            _totalDelayUnits += frame->getDelayUnits();
        }
    }
    _frames = kept;
    return true;
}

Animation* Animation::clone() const
{
    // The total is summed again from the shared steps; create has no parameter for the restore
    // flag, so it is copied afterwards.
    Animation* copy = create(_frames, _delayPerUnit, _loops);
    if (copy) {
        copy->_restoreOriginalFrame = _restoreOriginalFrame;
    }
    return copy;
}

} // namespace kite
