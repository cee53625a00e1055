#pragma once

#include "scene/actions/ActionInterval.h"

#include <functional>

namespace kite {

// An action that does its whole work in one update, whatever the frame's delta time. Never
// created by itself.
class ActionInstant : public FiniteTimeAction {
public:
    ActionInstant* clone() const override { return nullptr; }
    ActionInstant* reverse() const override { return nullptr; }
    bool isDone() const override;
    void startWithTarget(Node* target) override;
    // Updates with 1.
    void step(float dt) override;
    // Sets the done flag; concrete classes then act.
    void update(float t) override;

protected:
    ActionInstant() = default;

    bool _done = false;
};

// Makes the target visible.
class Show : public ActionInstant {
public:
    static Show* create();

    void update(float t) override;
    Show* clone() const override;
    // A Hide.
    ActionInstant* reverse() const override;

protected:
    Show() = default;
};

// Makes the target invisible.
class Hide : public ActionInstant {
public:
    static Hide* create();

    void update(float t) override;
    Hide* clone() const override;
    // A Show.
    ActionInstant* reverse() const override;

protected:
    Hide() = default;
};

// Removes the target from its parent, with or without cleaning it up.
class RemoveSelf : public ActionInstant {
public:
    static RemoveSelf* create(bool isNeedCleanUp);

    void update(float t) override;
    RemoveSelf* clone() const override;
    RemoveSelf* reverse() const override;

protected:
    RemoveSelf() = default;

    bool _isNeedCleanUp = true;
};

// Calls a function once; the call happens inside the action update of the frame.
class CallFunc : public ActionInstant {
public:
    static CallFunc* create(const std::function<void()>& func);

    // Performs the call; an empty function does nothing.
    virtual void execute();

    void update(float t) override;
    CallFunc* clone() const override;
    // The same call again.
    CallFunc* reverse() const override;

protected:
    CallFunc() = default;

    std::function<void()> _function;
};

// Calls a function with the node the action runs on.
class CallFuncN : public CallFunc {
public:
    static CallFuncN* create(const std::function<void(Node*)>& func);

    void execute() override;
    CallFuncN* clone() const override;

protected:
    CallFuncN() = default;

    std::function<void(Node*)> _functionN;
};

} // namespace kite
