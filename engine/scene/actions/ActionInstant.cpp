/*
 * Gives actions that finish in a single step. ActionInstant's step hands update the value 1, its
 * base update raises the done flag, and the concrete update then acts on the target or calls the
 * stored function. Copies and reverses are new objects made through the create functions, and Show
 * and Hide reverse into each other.
 */
#include "scene/actions/ActionInstant.h"

#include "scene/actions/ActionSupport.h"
#include "scene/nodes/Node.h"

namespace kite {

// ---- ActionInstant ------------------------------------------------------------------------

bool ActionInstant::isDone() const
{
    return _done;
}

void ActionInstant::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    // An enclosing Repeat starts the same object again for another run, so the flag of the earlier
    // run has to be cleared.
    _done = false;
}

void ActionInstant::step(float)
{
    const float t = 1.0f;
    if (scriptHandlesActionUpdate(_scriptType, this, t)) {
        return;
    }
    update(t);
}

void ActionInstant::update(float)
{
    _done = true;
}

// ---- Show and Hide ------------------------------------------------------------------------

Show* Show::create()
{
    return createAction(new (std::nothrow) Show(), kNothingToInit);
}

void Show::update(float t)
{
    // The base call marks the action as done. Without it isDone would stay false and the action
    // manager would step this action again every frame.
    ActionInstant::update(t);
    if (_target) {
        _target->setVisible(true);
    }
}

Show* Show::clone() const
{
    return Show::create();
}

ActionInstant* Show::reverse() const
{
    return Hide::create();
}

Hide* Hide::create()
{
    return createAction(new (std::nothrow) Hide(), kNothingToInit);
}

void Hide::update(float t)
{
    ActionInstant::update(t);
    if (_target) {
        _target->setVisible(false);
    }
}

Hide* Hide::clone() const
{
    return Hide::create();
}

ActionInstant* Hide::reverse() const
{
    return Show::create();
}

// ---- RemoveSelf ---------------------------------------------------------------------------

RemoveSelf* RemoveSelf::create(bool isNeedCleanUp)
{
    RemoveSelf* action = createAction(new (std::nothrow) RemoveSelf(), kNothingToInit);
    if (action) {
        action->_isNeedCleanUp = isNeedCleanUp;
    }
    return action;
}

void RemoveSelf::update(float t)
{
    ActionInstant::update(t);
    // With cleanup the target's actions, this one among them, are removed here; the action
    // manager keeps this one alive until its step returns.
    if (_target) {
        _target->removeFromParentAndCleanup(_isNeedCleanUp);
    }
}

RemoveSelf* RemoveSelf::clone() const
{
    return RemoveSelf::create(_isNeedCleanUp);
}

// A removal has no opposite, so the reverse is the same removal. A null here would make the
// reverse of an enclosing sequence fail.
RemoveSelf* RemoveSelf::reverse() const
{
    return RemoveSelf::create(_isNeedCleanUp);
}

// ---- CallFunc and CallFuncN ---------------------------------------------------------------

CallFunc* CallFunc::create(const std::function<void()>& func)
{
    CallFunc* action = createAction(new (std::nothrow) CallFunc(), kNothingToInit);
    if (action) {
        action->_function = func;
    }
    return action;
}

void CallFunc::execute()
{
    if (_function) {
        _function();
    }
}

void CallFunc::update(float t)
{
    ActionInstant::update(t);
    // Virtual call: CallFuncN inherits this update and changes only what execute does.
    execute();
}

CallFunc* CallFunc::clone() const
{
    return CallFunc::create(_function);
}

CallFunc* CallFunc::reverse() const
{
    // clone is virtual too, so a CallFuncN reverses into a CallFuncN with the same function.
    return clone();
}

CallFuncN* CallFuncN::create(const std::function<void(Node*)>& func)
{
    CallFuncN* action = createAction(new (std::nothrow) CallFuncN(), kNothingToInit);
    if (action) {
        // The inherited _function stays empty; execute reads only this one.
        action->_functionN = func;
    }
    return action;
}

void CallFuncN::execute()
{
    if (_functionN) {
        _functionN(_target);
    }
}

CallFuncN* CallFuncN::clone() const
{
    return CallFuncN::create(_functionN);
}

} // namespace kite
