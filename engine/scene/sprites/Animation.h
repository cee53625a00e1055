#pragma once

#include "foundation/Ref.h"
#include "foundation/Value.h"
#include "foundation/Vector.h"

#include <cstdint>

namespace kite {

class SpriteFrame;

// One step of a frame animation: a sprite frame and how many delay units it stays. A frame
// with user info makes the animate action announce it when it is shown.
class AnimationFrame : public Ref, public Clonable {
public:
    // Null (logged) without a sprite frame.
    static AnimationFrame* create(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo);

    ~AnimationFrame() override;

    // With a clone of the sprite frame.
    AnimationFrame* clone() const override;

    SpriteFrame* getSpriteFrame() const { return _spriteFrame; }
    float getDelayUnits() const { return _delayUnits; }
    const ValueMap& getUserInfo() const { return _userInfo; }

    AnimationFrame(const AnimationFrame&) = delete;
    AnimationFrame& operator=(const AnimationFrame&) = delete;

protected:
    AnimationFrame() = default;
    bool initWithSpriteFrame(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo);

    SpriteFrame* _spriteFrame = nullptr;
    float _delayUnits = 0.0f;
    ValueMap _userInfo;
};

// Frames that share one delay unit; frame i starts after the delay units of the frames before
// it times the delay per unit. Played by the animate action.
class Animation : public Ref, public Clonable {
public:
    // One delay unit per frame. Null entries (frames that were not found) are skipped.
    static Animation* createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay, unsigned int loops = 1);
    static Animation* create(const Vector<AnimationFrame*>& frames, float delayPerUnit, unsigned int loops = 1);

    ~Animation() override;

    // Shares the frame objects.
    Animation* clone() const override;

    // One loop, in seconds.
    float getDuration() const { return _totalDelayUnits * _delayPerUnit; }
    const Vector<AnimationFrame*>& getFrames() const { return _frames; }
    float getDelayPerUnit() const { return _delayPerUnit; }
    float getTotalDelayUnits() const { return _totalDelayUnits; }
    unsigned int getLoops() const { return _loops; }
    bool getRestoreOriginalFrame() const { return _restoreOriginalFrame; }
    void setRestoreOriginalFrame(bool restore) { _restoreOriginalFrame = restore; }

    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

protected:
    Animation() = default;
    bool initWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay, unsigned int loops);
    bool initWithAnimationFrames(const Vector<AnimationFrame*>& frames, float delayPerUnit, unsigned int loops);

    float _totalDelayUnits = 0.0f;
    float _delayPerUnit = 0.0f;
    float _duration = 0.0f;
    Vector<AnimationFrame*> _frames;
    bool _restoreOriginalFrame = false;
    uint32_t _loops = 0;
};

} // namespace kite
