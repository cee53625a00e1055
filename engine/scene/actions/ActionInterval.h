#pragma once

#include "scene/actions/Action.h"

#include "foundation/Vector.h"

#include <cstdarg>

namespace kite {

// An action with a duration. Never created by itself.
class FiniteTimeAction : public Action {
public:
    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }

    FiniteTimeAction* clone() const override { return nullptr; }
    FiniteTimeAction* reverse() const override { return nullptr; }

protected:
    FiniteTimeAction() = default;

    float _duration = 0.0f;
};

// A finite action whose step turns elapsed time into a progress t in [0, 1] for update.
// Never created by itself.
class ActionInterval : public FiniteTimeAction {
public:
    float getElapsed() const { return _elapsed; }
    void setElapsed(float elapsed) { _elapsed = elapsed; }

    // A duration of magnitude at most 1e-6 becomes 1e-6, so t never divides by zero.
    bool initWithDuration(float d);

    ActionInterval* clone() const override { return nullptr; }
    ActionInterval* reverse() const override { return nullptr; }
    bool isDone() const override;
    void startWithTarget(Node* target) override;
    // The first step ignores dt: elapsed becomes 1e-6.
    void step(float dt) override;

protected:
    ActionInterval() = default;

    // Updates a child action with t unless an installed script engine takes the event.
    void updateChild(Action* child, float t);

    float _elapsed = 0.0f;
    bool _firstTick = true;
    bool _done = false;
};

// A filler of no duration that does nothing; not an interval action.
class ExtraAction : public FiniteTimeAction {
public:
    static ExtraAction* create();

    ExtraAction* clone() const override;
    ExtraAction* reverse() const override;
    void update(float t) override;
    void step(float dt) override;

protected:
    ExtraAction() = default;
};

// Waits for its duration.
class DelayTime : public ActionInterval {
public:
    static DelayTime* create(float d);

    DelayTime* clone() const override;
    DelayTime* reverse() const override;
    void update(float t) override;

protected:
    DelayTime() = default;
};

// Runs one action and then the other; longer lists nest from the left: ((a, b), c).
class Sequence : public ActionInterval {
public:
    // Further actions follow the first; the list ends with nullptr.
    static Sequence* create(FiniteTimeAction* action1, ...)
#if defined(__GNUC__)
        __attribute__((sentinel))
#endif
        ;
    static Sequence* createWithVector(const Vector<FiniteTimeAction*>& arrayOfActions);
    static Sequence* createWithVariableList(FiniteTimeAction* action1, va_list args);
    static Sequence* createWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo);

    bool initWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo);

    Sequence* clone() const override;
    Sequence* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    // Also waits for a closing instant action to have run.
    bool isDone() const override;
    void update(float t) override;

    ~Sequence() override;

protected:
    Sequence() = default;

    FiniteTimeAction* _actions[2] = {nullptr, nullptr};
    // The share of the time that belongs to the first action.
    float _split = 0.0f;
    // The action updated last; -1 between a start and the first update.
    int _last = 0;
    // Read by isDone every frame, so not looked up each time.
    bool _secondIsInstant = false;
};

// Runs two actions at once; the shorter is padded with a delay to the longer's duration.
class Spawn : public ActionInterval {
public:
    // Further actions follow the first; the list ends with nullptr.
    static Spawn* create(FiniteTimeAction* action1, ...)
#if defined(__GNUC__)
        __attribute__((sentinel))
#endif
        ;
    static Spawn* createWithVariableList(FiniteTimeAction* action1, va_list args);
    static Spawn* createWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2);

    bool initWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2);

    Spawn* clone() const override;
    Spawn* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

    ~Spawn() override;

protected:
    Spawn() = default;

    FiniteTimeAction* _one = nullptr;
    FiniteTimeAction* _two = nullptr;
};

// Runs its inner action a number of times, restarting it at each run boundary.
class Repeat : public ActionInterval {
public:
    static Repeat* create(FiniteTimeAction* action, unsigned int times);

    bool initWithAction(FiniteTimeAction* action, unsigned int times);

    FiniteTimeAction* getInnerAction() const { return _innerAction; }

    Repeat* clone() const override;
    Repeat* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    bool isDone() const override;
    void update(float t) override;

    ~Repeat() override;

protected:
    Repeat() = default;

    unsigned int _times = 0;
    unsigned int _total = 0;
    // The progress at which the current run completes.
    float _nextDt = 0.0f;
    bool _actionInstant = false;
    FiniteTimeAction* _innerAction = nullptr;
};

// Restarts its inner action whenever it finishes, carrying the overshoot into the next run.
// Never done; it ends only when removed.
class RepeatForever : public ActionInterval {
public:
    static RepeatForever* create(ActionInterval* action);

    bool initWithAction(ActionInterval* action);

    ActionInterval* getInnerAction() const { return _innerAction; }

    RepeatForever* clone() const override;
    RepeatForever* reverse() const override;
    void startWithTarget(Node* target) override;
    // Clears the target only: the inner action is left as it is.
    void stop() override;
    void step(float dt) override;
    bool isDone() const override;
    void update(float t) override;

    ~RepeatForever() override;

protected:
    RepeatForever() = default;

    ActionInterval* _innerAction = nullptr;
};

} // namespace kite
