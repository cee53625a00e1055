#pragma once

#include "scene/actions/ActionInterval.h"

namespace kite {

// Replays an inner interval action over its duration with a distorted time curve: each
// update with t updates the inner action with f(t). The inner action is started, updated and
// stopped by the ease, never stepped.
class ActionEase : public ActionInterval {
public:
    // False for a null action.
    bool initWithAction(ActionInterval* action);

    virtual ActionInterval* getInnerAction();

    // Null for the base.
    ActionEase* clone() const override { return nullptr; }
    ActionEase* reverse() const override { return nullptr; }
    void startWithTarget(Node* target) override;
    void stop() override;
    // Passes t unchanged.
    void update(float t) override;

    ~ActionEase() override;

protected:
    ActionEase() = default;

    ActionInterval* _inner = nullptr;
};

class EaseBounceIn : public ActionEase {
public:
    static EaseBounceIn* create(ActionInterval* action);

    void update(float t) override;
    EaseBounceIn* clone() const override;
    // An EaseBounceOut around the reversed inner action.
    ActionEase* reverse() const override;

protected:
    EaseBounceIn() = default;
};

class EaseBounceOut : public ActionEase {
public:
    static EaseBounceOut* create(ActionInterval* action);

    void update(float t) override;
    EaseBounceOut* clone() const override;
    // An EaseBounceIn around the reversed inner action.
    ActionEase* reverse() const override;

protected:
    EaseBounceOut() = default;
};

// An ease with a rate. Never created by itself.
class EaseRateAction : public ActionEase {
public:
    void setRate(float rate) { _rate = rate; }
    float getRate() const { return _rate; }

protected:
    EaseRateAction() = default;

    float _rate = 0.0f;
};

class EaseIn : public EaseRateAction {
public:
    static EaseIn* create(ActionInterval* action, float rate);

    void update(float t) override;
    EaseIn* clone() const override;
    // The reversed inner action with the rate inverted, so the shape mirrors in time.
    EaseIn* reverse() const override;

protected:
    EaseIn() = default;
};

class EaseOut : public EaseRateAction {
public:
    static EaseOut* create(ActionInterval* action, float rate);

    void update(float t) override;
    EaseOut* clone() const override;
    // The reversed inner action with the rate inverted.
    EaseOut* reverse() const override;

protected:
    EaseOut() = default;
};

} // namespace kite
