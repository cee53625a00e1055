/*
 * Turns elapsed time into progress and passes it down trees of actions. The base step divides
 * elapsed time by the duration and calls update with the result; Sequence, Spawn and Repeat
 * rescale that value where needed and hand it to their children through updateChild, so their
 * children are updated, not stepped. RepeatForever instead steps its inner action directly and
 * restarts it. Containers retain their children and release them on destruction. startWithTarget
 * has to come before the first update, because it prepares the split, the run boundary and the
 * target that update reads.
 */
#include "scene/actions/ActionInterval.h"

#include "foundation/Log.h"
#include "scene/actions/ActionInstant.h"
#include "scene/actions/ActionSupport.h"

#include <cfloat>
#include <cmath>

namespace kite {

namespace {

// The shortest duration an interval action has; also the elapsed time after its first step.
constexpr float kMinDuration = 1e-6f;

// Chains the actions after the first from the left into two-action composites; a lone action
// is paired with an ExtraAction.
template <class Composite>
Composite* chainFromLeft(FiniteTimeAction* first, va_list args)
{
    if (!first) {
        return nullptr;
    }
    FiniteTimeAction* chain = first;
    bool single = true;
    while (FiniteTimeAction* next = va_arg(args, FiniteTimeAction*)) {
        // Each pass wraps what has been built so far, so a, b, c becomes (a, b) and then ((a, b),
        // c).
        chain = Composite::createWithTwoActions(chain, next);
        single = false;
    }
    // The cast below needs a Composite, and a lone action is not known to be one, so it is wrapped
    // as well.
    if (single) {
        chain = Composite::createWithTwoActions(chain, ExtraAction::create());
    }
    return static_cast<Composite*>(chain);
}

} // namespace

// ---- ActionInterval -----------------------------------------------------------------------

bool ActionInterval::initWithDuration(float d)
{
    _duration = std::fabs(d) <= kMinDuration ? kMinDuration : d;
    _elapsed = 0.0f;
    _firstTick = true;
    _done = false;
    return true;
}

bool ActionInterval::isDone() const
{
    return _done;
}

void ActionInterval::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    _elapsed = 0.0f;
    _firstTick = true;
    _done = false;
}

void ActionInterval::step(float dt)
{
    if (_firstTick) {
        _firstTick = false;
        // Time that passed before the first step is not charged to the action. With a duration of
        // 2 s and frames of 0.5 s, t is about 0, then 0.25, then 0.5.
        _elapsed = kMinDuration;
    } else {
        _elapsed += dt;
    }
    // fminf yields 1 for a quotient that is not a number.
    const float t = std::fmax(0.0f, std::fmin(_elapsed / _duration, 1.0f));
    if (scriptHandlesActionUpdate(_scriptType, this, t)) {
        return;
    }
    update(t);
    // Set after update, so the action has received t = 1 before it counts as done. The elapsed
    // time itself is not clamped: RepeatForever reads the overshoot from it.
    _done = _elapsed >= _duration;
}

void ActionInterval::updateChild(Action* child, float t)
{
    // The script type tested is the parent's, while the event is sent for the child.
    if (!scriptHandlesActionUpdate(_scriptType, child, t)) {
        child->update(t);
    }
}

// ---- ExtraAction --------------------------------------------------------------------------

ExtraAction* ExtraAction::create()
{
    return createAction(new (std::nothrow) ExtraAction(), kNothingToInit);
}

ExtraAction* ExtraAction::clone() const
{
    return ExtraAction::create();
}

ExtraAction* ExtraAction::reverse() const
{
    return ExtraAction::create();
}

void ExtraAction::update(float) {}

void ExtraAction::step(float) {}

// ---- DelayTime ----------------------------------------------------------------------------

DelayTime* DelayTime::create(float d)
{
    return createAction(new (std::nothrow) DelayTime(), [d](DelayTime* delay) { return delay->initWithDuration(d); });
}

DelayTime* DelayTime::clone() const
{
    return DelayTime::create(_duration);
}

DelayTime* DelayTime::reverse() const
{
    return DelayTime::create(_duration);
}

// The waiting is done by the elapsed time in step, or by the share an enclosing sequence gives
// this action, so progress needs no work here.
void DelayTime::update(float) {}

// ---- Sequence -----------------------------------------------------------------------------

Sequence* Sequence::create(FiniteTimeAction* action1, ...)
{
    va_list args;
    va_start(args, action1);
    Sequence* sequence = createWithVariableList(action1, args);
    va_end(args);
    return sequence;
}

Sequence* Sequence::createWithVariableList(FiniteTimeAction* action1, va_list args)
{
    return chainFromLeft<Sequence>(action1, args);
}

Sequence* Sequence::createWithVector(const Vector<FiniteTimeAction*>& arrayOfActions)
{
    return createAction(new (std::nothrow) Sequence(), [&arrayOfActions](Sequence* sequence) {
        const ssize_t count = arrayOfActions.size();
        if (count == 0) {
            // An empty vector makes the initialisation fail; there is no empty sequence.
            return false;
        }
        if (count == 1) {
            return sequence->initWithTwoActions(arrayOfActions.at(0), ExtraAction::create());
        }
        FiniteTimeAction* chain = arrayOfActions.at(0);
        // Stops before the last action, which is paired into this object itself. Four actions give
        // (a, b), then ((a, b), c), and this sequence becomes (((a, b), c), d). With two actions
        // the loop does not run.
        for (ssize_t i = 1; i < count - 1; ++i) {
            chain = createWithTwoActions(chain, arrayOfActions.at(i));
        }
        return sequence->initWithTwoActions(chain, arrayOfActions.at(count - 1));
    });
}

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo)
{
    return createAction(new (std::nothrow) Sequence(), 
        [=](Sequence* sequence) { return sequence->initWithTwoActions(actionOne, actionTwo); });
}

bool Sequence::initWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo)
{
    if (!actionOne || !actionTwo) {
        log("Sequence::initWithTwoActions error: action is nullptr!!");
        return false;
    }
    initWithDuration(actionOne->getDuration() + actionTwo->getDuration());
    // Retained before the old children are released, so initialising again with the same action
    // cannot destroy it in between.
    actionOne->retain();
    actionTwo->retain();
    KITE_SAFE_RELEASE(_actions[0]);
    KITE_SAFE_RELEASE(_actions[1]);
    _actions[0] = actionOne;
    _actions[1] = actionTwo;
    // An instant action adds nothing to the duration, so elapsed time alone cannot tell whether it
    // has run; isDone uses this flag to ask it.
    _secondIsInstant = dynamic_cast<ActionInstant*>(actionTwo) != nullptr;
    return true;
}

Sequence::~Sequence()
{
    KITE_SAFE_RELEASE(_actions[0]);
    KITE_SAFE_RELEASE(_actions[1]);
}

Sequence* Sequence::clone() const
{
    if (!_actions[0] || !_actions[1]) {
        return nullptr;
    }
    // The children are cloned, not shared, because each one holds its own target and progress
    // while running.
    return Sequence::create(_actions[0]->clone(), _actions[1]->clone(), nullptr);
}

Sequence* Sequence::reverse() const
{
    if (!_actions[0] || !_actions[1]) {
        return nullptr;
    }
    // The order is swapped and each child reversed: (a, b) becomes (reverse of b, reverse of a). A
    // child whose reverse is null makes the initialisation fail.
    return Sequence::createWithTwoActions(_actions[1]->reverse(), _actions[0]->reverse());
}

void Sequence::startWithTarget(Node* target)
{
    if (!target) {
        log("Sequence::startWithTarget error: target is nullptr!");
        return;
    }
    if (!_actions[0] || !_actions[1]) {
        log("Sequence::startWithTarget error: _actions[0] or _actions[1] is nullptr!");
        return;
    }
    if (_duration > FLT_EPSILON) {
        // An instant first action runs as soon as the sequence starts.
        const float first = _actions[0]->getDuration();
        // For 1 s followed by 3 s the split is 0.25. If the second action takes no time, the split
        // is 1 and it runs when t reaches 1.
        _split = first > FLT_EPSILON ? first / _duration : 0.0f;
    }
    ActionInterval::startWithTarget(target);
    // Tells update that neither child has been started in this run.
    _last = -1;
}

void Sequence::stop()
{
    // Only the child updated last can still be running, since update stops one child before it
    // moves to the other.
    if (_last != -1 && _actions[_last]) {
        _actions[_last]->stop();
    }
    ActionInterval::stop();
}

bool Sequence::isDone() const
{
    if (_secondIsInstant) {
        return _done && _actions[1]->isDone();
    }
    return _done;
}

void Sequence::update(float t)
{
    int found = 0;
    float newT = 0.0f;
    // Rescales t to the child's own range from 0 to 1. With a split of 0.25, t = 0.1 gives the
    // first child 0.4, and t = 0.5 gives the second 0.25 / 0.75, about 0.33.
    if (t < _split) {
        found = 0;
        newT = _split != 0.0f ? t / _split : 1.0f;
    } else {
        found = 1;
        // A split of 1 would make the divisor zero; the second child then gets its end value at
        // once.
        newT = _split == 1.0f ? 1.0f : (t - _split) / (1.0f - _split);
    }

    if (found == 1) {
        if (_last == -1) {
            // The first action was skipped over (a long frame, or an instant first action).
            _actions[0]->startWithTarget(_target);
            updateChild(_actions[0], 1.0f);
            _actions[0]->stop();
        } else if (_last == 0) {
            // The previous frame may have left the first child at 0.97, say. This brings it to its
            // end value before the second one starts.
            updateChild(_actions[0], 1.0f);
            _actions[0]->stop();
        }
    } else if (_last == 1) {
        // Running backwards.
        updateChild(_actions[1], 0.0f);
        _actions[1]->stop();
    }

    // A finished child is not updated again; an instant action would otherwise act a second time.
    if (found == _last && _actions[found]->isDone()) {
        return;
    }
    if (found != _last) {
        // Started only when its turn comes, so the second child finds the target as the first one
        // left it.
        _actions[found]->startWithTarget(_target);
    }
    updateChild(_actions[found], newT);
    _last = found;
}

// ---- Spawn --------------------------------------------------------------------------------

Spawn* Spawn::create(FiniteTimeAction* action1, ...)
{
    va_list args;
    va_start(args, action1);
    Spawn* spawn = createWithVariableList(action1, args);
    va_end(args);
    return spawn;
}

Spawn* Spawn::createWithVariableList(FiniteTimeAction* action1, va_list args)
{
    return chainFromLeft<Spawn>(action1, args);
}

Spawn* Spawn::createWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2)
{
    return createAction(new (std::nothrow) Spawn(), [=](Spawn* spawn) { return spawn->initWithTwoActions(action1, action2); });
}

bool Spawn::initWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2)
{
    if (!action1 || !action2) {
        log("Spawn::initWithTwoActions error: action is nullptr!");
        return false;
    }
    const float d1 = action1->getDuration();
    const float d2 = action2->getDuration();
    initWithDuration(d1 < d2 ? d2 : d1);
    FiniteTimeAction* one = action1;
    FiniteTimeAction* two = action2;
    // Both halves last as long as the spawn.
    if (d1 > d2) {
        // With 3 s and 1 s, the second half becomes the 1 s action followed by a 2 s delay. Both
        // halves can then take the same t unchanged.
        two = Sequence::createWithTwoActions(action2, DelayTime::create(d1 - d2));
    } else if (d1 < d2) {
        one = Sequence::createWithTwoActions(action1, DelayTime::create(d2 - d1));
    }
    // A half is null here if its padding sequence could not be made.
    if (!one || !two) {
        return false;
    }
    one->retain();
    two->retain();
    KITE_SAFE_RELEASE(_one);
    KITE_SAFE_RELEASE(_two);
    _one = one;
    _two = two;
    return true;
}

Spawn::~Spawn()
{
    KITE_SAFE_RELEASE(_one);
    KITE_SAFE_RELEASE(_two);
}

Spawn* Spawn::clone() const
{
    if (!_one || !_two) {
        return nullptr;
    }
    // The stored halves already contain the padding, so the copy is built from the padded forms.
    return Spawn::createWithTwoActions(_one->clone(), _two->clone());
}

Spawn* Spawn::reverse() const
{
    if (!_one || !_two) {
        return nullptr;
    }
    // A padded half reverses with its delay in front. A 1 s action beside a 3 s one therefore
    // waits 2 s and then plays backwards, ending together with the other half.
    return Spawn::createWithTwoActions(_one->reverse(), _two->reverse());
}

void Spawn::startWithTarget(Node* target)
{
    if (!target) {
        log("Spawn::startWithTarget error: target is nullptr!");
        return;
    }
    if (!_one || !_two) {
        log("Spawn::startWithTarget error: _one or _two is nullptr!");
        return;
    }
    ActionInterval::startWithTarget(target);
    // Both children start right away, unlike in a sequence, so each sees the target before the
    // other has changed it through update.
    _one->startWithTarget(target);
    _two->startWithTarget(target);
}

void Spawn::stop()
{
    if (_one) {
        _one->stop();
    }
    if (_two) {
        _two->stop();
    }
    ActionInterval::stop();
}

void Spawn::update(float t)
{
    if (_one) {
        updateChild(_one, t);
    }
    if (_two) {
        updateChild(_two, t);
    }
}

// ---- Repeat -------------------------------------------------------------------------------

Repeat* Repeat::create(FiniteTimeAction* action, unsigned int times)
{
    return createAction(new (std::nothrow) Repeat(), [=](Repeat* repeat) { return repeat->initWithAction(action, times); });
}

bool Repeat::initWithAction(FiniteTimeAction* action, unsigned int times)
{
    if (!action) {
        return false;
    }
    // An instant inner action gives 0 here, which initWithDuration raises to its minimum.
    initWithDuration(action->getDuration() * static_cast<float>(times));
    _times = times;
    action->retain();
    KITE_SAFE_RELEASE(_innerAction);
    _innerAction = action;
    _actionInstant = dynamic_cast<ActionInstant*>(action) != nullptr;
    _total = 0;
    return true;
}

Repeat::~Repeat()
{
    KITE_SAFE_RELEASE(_innerAction);
}

Repeat* Repeat::clone() const
{
    return _innerAction ? Repeat::create(_innerAction->clone(), _times) : nullptr;
}

Repeat* Repeat::reverse() const
{
    return _innerAction ? Repeat::create(_innerAction->reverse(), _times) : nullptr;
}

void Repeat::startWithTarget(Node* target)
{
    _total = 0;
    // Four runs of 0.5 s give 0.25. An instant inner action gives 0, so the first update already
    // passes every boundary and performs all runs.
    _nextDt = _innerAction->getDuration() / _duration;
    ActionInterval::startWithTarget(target);
    _innerAction->startWithTarget(target);
}

void Repeat::stop()
{
    _innerAction->stop();
    ActionInterval::stop();
}

bool Repeat::isDone() const
{
    // Counts completed runs instead of using the base flag, which follows elapsed time only.
    return _total == _times;
}

void Repeat::update(float t)
{
    const float runShare = _innerAction->getDuration() / _duration;
    // The end always completes the last run: the boundary of that run can round to just above 1
    // (9 runs of 0.45 s), and then t never reaches it.
    const bool atEnd = std::fabs(t - 1.0f) < FLT_EPSILON;
    if (t < _nextDt && !atEnd) {
        // Still inside the current run, so the fraction is its progress: with 4 runs, t = 0.65
        // gives 2.6 and the inner action gets 0.6.
        updateChild(_innerAction, std::fmod(t * static_cast<float>(_times), 1.0f));
        return;
    }
    // Catches up on each boundary passed since the last frame. With 4 runs, a jump from t = 0.1 to
    // 0.6 completes two runs and leaves the next boundary at 0.75.
    while (t >= _nextDt && _total < _times) {
        updateChild(_innerAction, 1.0f);
        ++_total;
        _innerAction->stop();
        // Restarting resets the inner action for its next run. This happens after the final run
        // too; the stop below, or the one in stop(), then ends it.
        _innerAction->startWithTarget(_target);
        // Computed from the run count, not added up, so rounding errors do not accumulate over
        // many runs.
        _nextDt = runShare * static_cast<float>(_total + 1);
    }
    // The last run ends on its end value even when no frame fell on the boundary.
    if (atEnd && _total < _times) {
        updateChild(_innerAction, 1.0f);
        ++_total;
    }
    // An instant inner action has no partial progress, and one more update would perform its work
    // again.
    if (!_actionInstant) {
        if (_total == _times) {
            _innerAction->stop();
        } else {
            updateChild(_innerAction, t - (_nextDt - runShare));
        }
    }
}

// ---- RepeatForever ------------------------------------------------------------------------

RepeatForever* RepeatForever::create(ActionInterval* action)
{
    return createAction(new (std::nothrow) RepeatForever(), [action](RepeatForever* repeat) { return repeat->initWithAction(action); });
}

bool RepeatForever::initWithAction(ActionInterval* action)
{
    if (!action) {
        log("RepeatForever::initWithAction error:action is nullptr!");
        return false;
    }
    action->retain();
    KITE_SAFE_RELEASE(_innerAction);
    // No duration is set for the repeat itself; step goes by the inner action's duration.
    _innerAction = action;
    return true;
}

RepeatForever::~RepeatForever()
{
    KITE_SAFE_RELEASE(_innerAction);
}

RepeatForever* RepeatForever::clone() const
{
    return _innerAction ? RepeatForever::create(_innerAction->clone()) : nullptr;
}

RepeatForever* RepeatForever::reverse() const
{
    return _innerAction ? RepeatForever::create(_innerAction->reverse()) : nullptr;
}

void RepeatForever::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _innerAction->startWithTarget(target);
}

void RepeatForever::stop()
{
    ActionInterval::stop();
}

void RepeatForever::step(float dt)
{
    // The base step is not used, so the repeat's own elapsed time does not advance. The inner
    // action keeps the time.
    _innerAction->step(dt);
    const float innerDuration = _innerAction->getDuration();
    // The duration check also keeps a zero divisor out of fmod below.
    if (_innerAction->isDone() && innerDuration > 0.0f) {
        // The overshoot of the finished run carries into the next one.
        float diff = _innerAction->getElapsed() - innerDuration;
        // With an inner duration of 1 s, an overshoot of 2.5 s becomes 0.5 s: the whole runs in
        // between are skipped, not played.
        if (diff > innerDuration) {
            diff = std::fmod(diff, innerDuration);
        }
        _innerAction->startWithTarget(_target);
        // The first step after a start ignores its dt. This empty one uses that up; otherwise the
        // overshoot passed next would be lost.
        _innerAction->step(0.0f);
        _innerAction->step(diff);
    }
}

bool RepeatForever::isDone() const
{
    return false;
}

// Progress reaches the inner action through step, so there is nothing to do with t.
void RepeatForever::update(float) {}

} // namespace kite
