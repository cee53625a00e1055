/*
 * Shows the frames of an Animation on a sprite as the action progresses. initWithAnimation turns
 * the frames' delay units into start times, given as shares of one loop. update folds the overall
 * progress into the current loop and calls showFrame for each frame whose start has been reached.
 * startWithTarget resets the frame and loop counters and, when the animation asks for it, keeps
 * the sprite's frame for stop to put back. The animation and that kept frame are retained and
 * released here.
 */
#include "scene/actions/Animate.h"

#include "foundation/Log.h"
#include "foundation/events/EventCustom.h"
#include "foundation/events/EventDispatcher.h"
#include "scene/actions/ActionSupport.h"
#include "scene/sprites/Animation.h"
#include "scene/director/Director.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteFrame.h"

#include <cmath>

namespace kite {

const char* const Animate::FRAME_DISPLAYED_NOTIFICATION = "KTAnimationFrameDisplayedNotification";

Animate* Animate::create(Animation* animation)
{
    return createAction(new (std::nothrow) Animate(),
                        [animation](Animate* animate) { return animate->initWithAnimation(animation); });
}

Animate::Animate() = default;

Animate::~Animate()
{
    KITE_SAFE_RELEASE(_animation);
    KITE_SAFE_RELEASE(_origFrame);
}

bool Animate::initWithAnimation(Animation* animation)
{
    if (!animation) {
        log("Animate::initWithAnimation: argument Animation must be non-nullptr");
        return false;
    }
    const float singleDuration = animation->getDuration();
    // The action lasts for all loops together: a single duration of 0.5 with 4 loops gives 2.
    initWithDuration(singleDuration * static_cast<float>(animation->getLoops()));
    _nextFrame = 0;
    // Retained before the old one is released, so that passing the animation already held does not
    // free it.
    animation->retain();
    KITE_SAFE_RELEASE(_animation);
    _animation = animation;
    KITE_SAFE_RELEASE_NULL(_origFrame);
    _executedLoops = 0;

    _splitTimes.clear();
    _splitTimes.reserve(static_cast<size_t>(animation->getFrames().size()));
    const float newUnitOfTimeValue = singleDuration / animation->getTotalDelayUnits();
    float accumulatedUnits = 0.0f;
    for (AnimationFrame* frame : animation->getFrames()) {
        // Stored before the frame's own units are added, so the first frame starts at 0. Delays of
        // 1, 1 and 2 with a total of 4 give 0, 0.25 and 0.5.
        _splitTimes.push_back(accumulatedUnits * newUnitOfTimeValue / singleDuration);
        accumulatedUnits += frame->getDelayUnits();
    }
    return true;
}

Animate* Animate::clone() const
{
    return _animation ? Animate::create(_animation->clone()) : nullptr;
}

Animate* Animate::reverse() const
{
    if (!_animation) {
        return nullptr;
    }
    const Vector<AnimationFrame*>& frames = _animation->getFrames();
    Vector<AnimationFrame*> reversed(frames.size());
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        AnimationFrame* copy = *it ? (*it)->clone() : nullptr;
        // Copying ends at the first missing or uncloneable frame; the result then holds the frames
        // collected so far.
        if (!copy) {
            break;
        }
        reversed.pushBack(copy);
    }
    Animation* animation = Animation::create(reversed, _animation->getDelayPerUnit(), _animation->getLoops());
    if (!animation) {
        return nullptr;
    }
    // Animation::create is not given this flag, so it is carried over separately.
    animation->setRestoreOriginalFrame(_animation->getRestoreOriginalFrame());
    return Animate::create(animation);
}

void Animate::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // A target that is not a sprite has no frames to show: the animate then changes nothing.
    _sprite = dynamic_cast<Sprite*>(target);
    KITE_SAFE_RELEASE_NULL(_origFrame);
    if (_animation->getRestoreOriginalFrame() && _sprite) {
        _origFrame = _sprite->getSpriteFrame();
        // Retained so that it lives until stop puts it back, whatever the sprite shows meanwhile.
        KITE_SAFE_RETAIN(_origFrame);
    }
    _nextFrame = 0;
    _executedLoops = 0;
}

void Animate::stop()
{
    if (_animation->getRestoreOriginalFrame() && _target && _sprite) {
        // The frame change must not alter blending.
        const BlendFunc blend = _sprite->getBlendFunc();
        _sprite->setSpriteFrame(_origFrame);
        _sprite->setBlendFunc(blend);
    }
    ActionInterval::stop();
}

void Animate::update(float t)
{
    // At t = 1 the loop arithmetic is skipped, so the last frame is shown at the end.
    if (t < 1.0f) {
        // With 3 loops, t 0.5 becomes 1.5: loop number 1, and a share of 0.5 within it.
        t *= static_cast<float>(_animation->getLoops());
        const auto loopNumber = static_cast<unsigned int>(t);
        if (loopNumber > _executedLoops) {
            // Without going back to the first frame, the frames already passed would not be shown
            // again in the new loop.
            _nextFrame = 0;
            ++_executedLoops;
        }
        t = std::fmod(t, 1.0f);
    }
    // Several frames may be shown in one update when a frame was long.
    const int frameCount = static_cast<int>(_splitTimes.size());
    for (int i = _nextFrame; i < frameCount; ++i) {
        // A start equal to t counts as reached, so the first frame, at 0, appears on the first
        // update.
        if (_splitTimes[static_cast<size_t>(i)] > t) {
            break;
        }
        showFrame(i);
        // Moves on so that a later update in the same loop does not show and announce this frame
        // again.
        _nextFrame = i + 1;
    }
}

void Animate::showFrame(int index)
{
    if (!_target || !_sprite) {
        return;
    }
    Sprite* sprite = _sprite;
    AnimationFrame* frame = _animation->getFrames().at(index);
    const BlendFunc blend = sprite->getBlendFunc();
    // Set before the event is dispatched, so a listener that asks for the current index gets this
    // frame's.
    _currentFrameIndex = index;
    sprite->setSpriteFrame(frame->getSpriteFrame());
    sprite->setBlendFunc(blend);

    const ValueMap& userInfo = frame->getUserInfo();
    if (userInfo.empty()) {
        return;
    }
    // Created for the first frame that has user info, then reused.
    if (!_frameDisplayedEvent) {
        _frameDisplayedEvent.reset(new (std::nothrow) EventCustom(FRAME_DISPLAYED_NOTIFICATION));
        if (!_frameDisplayedEvent) {
            return;
        }
    }
    _frameDisplayedInfo.target = _target;
    // Points into the animation's frame, and the info struct is refilled for the next announced
    // frame, so a listener has to copy what it wants to keep.
    _frameDisplayedInfo.userInfo = &userInfo;
    _frameDisplayedEvent->setUserData(&_frameDisplayedInfo);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(_frameDisplayedEvent.get());
}

} // namespace kite
