#pragma once

#include "scene/actions/ActionInterval.h"

#include "foundation/Value.h"

#include <memory>
#include <vector>

namespace kite {

class Animation;
class EventCustom;
class Sprite;
class SpriteFrame;

// Plays a frame animation on a sprite: each frame is shown when the progress reaches the share
// of a loop at which it starts. A shown frame with user info is announced synchronously with
// the custom event "KTAnimationFrameDisplayedNotification", whose user data is a
// FrameDisplayedInfo.
class Animate : public ActionInterval {
public:
    static const char* const FRAME_DISPLAYED_NOTIFICATION;

    struct FrameDisplayedInfo {
        Node* target = nullptr;
        const ValueMap* userInfo = nullptr;
    };

    // Null (logged) without an animation.
    static Animate* create(Animation* animation);

    bool initWithAnimation(Animation* animation);

    Animation* getAnimation() const { return _animation; }
    // The index of the frame shown last.
    int getCurrentFrameIndex() const { return _currentFrameIndex; }

    // An animate of a clone of the animation.
    Animate* clone() const override;
    // The frames in reverse order, cloned.
    Animate* reverse() const override;
    // Shows frames only on a Sprite.
    void startWithTarget(Node* target) override;
    // Puts the sprite's earlier frame back when the animation asks for it.
    void stop() override;
    void update(float t) override;

    ~Animate() override;

protected:
    Animate();

    void showFrame(int index);

    // The share of one loop at which each frame starts.
    std::vector<float> _splitTimes;
    int _nextFrame = 0;
    SpriteFrame* _origFrame = nullptr;
    int _currentFrameIndex = 0;
    unsigned int _executedLoops = 0;
    Animation* _animation = nullptr;
    std::unique_ptr<EventCustom> _frameDisplayedEvent;
    FrameDisplayedInfo _frameDisplayedInfo;
    // The target as a sprite; null for any other node.
    Sprite* _sprite = nullptr;
};

} // namespace kite
