/*
 * Runs a slide between two scenes by giving both the same eased move, so they travel as one strip.
 * onEnter shifts the incoming scene off to one side, starts the two moves, and ends the transition
 * from a callback behind the outgoing scene's move. The right-hand variant overrides only the
 * start offset, the direction of the move and the draw order.
 */
#include "scene/nodes/TransitionSlideIn.h"

#include "scene/actions/ActionEase.h"
#include "scene/actions/ActionInstant.h"
#include "scene/actions/ActionInterval.h"
#include "scene/actions/ActionTransform.h"
#include "scene/director/Director.h"

#include <new>

namespace kite {

TransitionSlideInL* TransitionSlideInL::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionSlideInL();
    if (transition && transition->initWithDuration(duration, scene)) {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

float TransitionSlideInL::slideDistance() const
{
    return _director->getWinSize().width - 0.5f;
}

ActionInterval* TransitionSlideInL::easeActionWithAction(ActionInterval* action)
{
    return EaseOut::create(action, 2.0f);
}

ActionInterval* TransitionSlideInL::action()
{
    return MoveBy::create(_duration, Vec2(slideDistance(), 0));
}

void TransitionSlideInL::initScenes()
{
    _inScene->setPosition(-slideDistance(), 0);
}

void TransitionSlideInL::sceneOrder()
{
    _isInSceneOnTop = false;
}

void TransitionSlideInL::onEnter()
{
    TransitionScene::onEnter();
    if (!_inScene || !_outScene) {
        return;
    }
    // Must come before the moves, which are relative: with a 480-point window the incoming scene
    // goes from -479.5 to 0 while the outgoing one goes from 0 to 479.5.
    initScenes();
    ActionInterval* in = easeActionWithAction(action());
    ActionInterval* out = easeActionWithAction(action());
    runOnScene(_inScene, in);
    // Both moves last _duration, so one finish callback, on the outgoing scene, serves for the
    // pair.
    runOnScene(_outScene, Sequence::create(out, CallFunc::create([this] { finish(); }), nullptr));
}

TransitionSlideInR* TransitionSlideInR::create(float duration, Scene* scene)
{
    auto* transition = new (std::nothrow) TransitionSlideInR();
    if (transition && transition->initWithDuration(duration, scene)) {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

ActionInterval* TransitionSlideInR::action()
{
    return MoveBy::create(_duration, Vec2(-slideDistance(), 0));
}

void TransitionSlideInR::initScenes()
{
    _inScene->setPosition(slideDistance(), 0);
}

void TransitionSlideInR::sceneOrder()
{
    _isInSceneOnTop = true;
}

} // namespace kite
