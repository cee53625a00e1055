/*
 * Wraps an interval action and bends its progress. The ease takes over the inner action's
 * duration, starts and stops it alongside itself, and on each update hands it a curved t. Copies
 * and reversals build a new ease around a cloned or reversed inner action, so two eases do not
 * drive the same one.
 */
#include "scene/actions/ActionEase.h"

#include "foundation/Log.h"
#include "scene/actions/ActionSupport.h"
#include "scene/actions/TweenFunction.h"

namespace kite {

// ---- ActionEase ---------------------------------------------------------------------------

bool ActionEase::initWithAction(ActionInterval* action)
{
    if (!action) {
        return false;
    }
    initWithDuration(action->getDuration());
    // Retained before the old one is released, so passing the action already held does not destroy
    // it.
    action->retain();
    KITE_SAFE_RELEASE(_inner);
    _inner = action;
    return true;
}

ActionEase::~ActionEase()
{
    KITE_SAFE_RELEASE(_inner);
}

ActionInterval* ActionEase::getInnerAction()
{
    return _inner;
}

void ActionEase::startWithTarget(Node* target)
{
    // A refused start leaves both this action and the inner one untouched.
    if (!target || !_inner) {
        log("ActionEase::startWithTarget error: target or _inner is nullptr!");
        return;
    }
    ActionInterval::startWithTarget(target);
    // The base call has just set _target, so the inner action works on the same node.
    _inner->startWithTarget(_target);
}

void ActionEase::stop()
{
    if (_inner) {
        _inner->stop();
    }
    ActionInterval::stop();
}

void ActionEase::update(float t)
{
    // Needs an inner action, so initWithAction must have succeeded before any update.
    _inner->update(t);
}

// ---- EaseBounceIn and EaseBounceOut -------------------------------------------------------

EaseBounceIn* EaseBounceIn::create(ActionInterval* action)
{
    return createAction(new (std::nothrow) EaseBounceIn(),
                        [action](EaseBounceIn* ease) { return ease->initWithAction(action); });
}

void EaseBounceIn::update(float t)
{
    _inner->update(tweenfunc::bounceEaseIn(t));
}

EaseBounceIn* EaseBounceIn::clone() const
{
    // If the inner clone is null, initWithAction refuses it and no ease is set up around it.
    return _inner ? EaseBounceIn::create(_inner->clone()) : nullptr;
}

ActionEase* EaseBounceIn::reverse() const
{
    // Played backwards, a bounce at the start becomes a bounce at the end, hence the other class.
    // An inner action without a reverse, such as FadeTo, passes null on, which initWithAction
    // refuses.
    return _inner ? EaseBounceOut::create(_inner->reverse()) : nullptr;
}

EaseBounceOut* EaseBounceOut::create(ActionInterval* action)
{
    return createAction(new (std::nothrow) EaseBounceOut(),
                        [action](EaseBounceOut* ease) { return ease->initWithAction(action); });
}

void EaseBounceOut::update(float t)
{
    _inner->update(tweenfunc::bounceEaseOut(t));
}

EaseBounceOut* EaseBounceOut::clone() const
{
    return _inner ? EaseBounceOut::create(_inner->clone()) : nullptr;
}

ActionEase* EaseBounceOut::reverse() const
{
    return _inner ? EaseBounceIn::create(_inner->reverse()) : nullptr;
}

// ---- EaseIn and EaseOut -------------------------------------------------------------------

EaseIn* EaseIn::create(ActionInterval* action, float rate)
{
    return createAction(new (std::nothrow) EaseIn(), [=](EaseIn* ease) {
        if (!ease->initWithAction(action)) {
            return false;
        }
        // Set once the inner action is accepted; until then the rate is 0.
        ease->_rate = rate;
        return true;
    });
}

void EaseIn::update(float t)
{
    _inner->update(tweenfunc::easeIn(t, _rate));
}

EaseIn* EaseIn::clone() const
{
    return _inner ? EaseIn::create(_inner->clone(), _rate) : nullptr;
}

EaseIn* EaseIn::reverse() const
{
    // The class stays the same and the rate carries the change: 2 becomes 0.5, and reversing again
    // brings back 2.
    return _inner ? EaseIn::create(_inner->reverse(), 1.0f / _rate) : nullptr;
}

EaseOut* EaseOut::create(ActionInterval* action, float rate)
{
    return createAction(new (std::nothrow) EaseOut(), [=](EaseOut* ease) {
        if (!ease->initWithAction(action)) {
            return false;
        }
        ease->_rate = rate;
        return true;
    });
}

void EaseOut::update(float t)
{
    _inner->update(tweenfunc::easeOut(t, _rate));
}

EaseOut* EaseOut::clone() const
{
    return _inner ? EaseOut::create(_inner->clone(), _rate) : nullptr;
}

EaseOut* EaseOut::reverse() const
{
    // Inverts the rate as EaseIn does, so a rate of 4 becomes 0.25.
    return _inner ? EaseOut::create(_inner->reverse(), 1.0f / _rate) : nullptr;
}

} // namespace kite
