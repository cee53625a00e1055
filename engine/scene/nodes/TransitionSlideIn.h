#pragma once

#include "scene/nodes/TransitionScene.h"

namespace kite {

class ActionInterval;

// The incoming scene slides in from the left, pushing the outgoing one out to the right; both
// move by the window width less half a point, eased out.
class TransitionSlideInL : public TransitionScene, public TransitionEaseScene {
public:
    static TransitionSlideInL* create(float duration, Scene* scene);

    // Ease-out of rate 2.
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
    // A new move over the duration each time it is asked.
    virtual ActionInterval* action();
    virtual void initScenes();

    void onEnter() override;
    void sceneOrder() override;

protected:
    TransitionSlideInL() = default;
    ~TransitionSlideInL() override = default;

    // The window width less half a point.
    float slideDistance() const;
};

// The incoming scene slides in from the right, over the outgoing one.
class TransitionSlideInR : public TransitionSlideInL {
public:
    static TransitionSlideInR* create(float duration, Scene* scene);

    ActionInterval* action() override;
    void initScenes() override;
    void sceneOrder() override;

protected:
    TransitionSlideInR() = default;
    ~TransitionSlideInR() override = default;
};

} // namespace kite
