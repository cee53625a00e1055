#pragma once

// Pieces for action tests that need no GL and no running scene: a fixture with a node and an
// action manager of its own, an interval action that records what it is told, and helpers to
// start and step actions by hand.

#include "foundation/AutoreleasePool.h"
#include "scene/actions/ActionInterval.h"
#include "scene/actions/ActionManager.h"
#include "scene/nodes/Node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace kite_test {

struct ActionEvent {
    std::string what; // "<name>:start", "<name>:update", "<name>:stop"
    float t = 0.0f;   // the update value; 0 for the others
};

using ActionLog = std::vector<ActionEvent>;

// Compares names exactly and update values within 1e-5.
inline ::testing::AssertionResult sameEvents(const ActionLog& actual, const ActionLog& expected)
{
    bool same = actual.size() == expected.size();
    for (size_t i = 0; same && i < actual.size(); ++i) {
        same = actual[i].what == expected[i].what && std::fabs(actual[i].t - expected[i].t) < 1e-5f;
    }
    if (same) {
        return ::testing::AssertionSuccess();
    }
    std::string text = "\n  actual:  ";
    for (const ActionEvent& e : actual) {
        text += e.what + (e.what.find(":update") != std::string::npos ? "(" + std::to_string(e.t) + ")" : "") + " ";
    }
    text += "\n  expected: ";
    for (const ActionEvent& e : expected) {
        text += e.what + (e.what.find(":update") != std::string::npos ? "(" + std::to_string(e.t) + ")" : "") + " ";
    }
    return ::testing::AssertionFailure() << text;
}

// An interval action that writes its start, updates and stop into a shared log.
class RecordingAction : public kite::ActionInterval {
public:
    static RecordingAction* create(const std::string& name, float duration, ActionLog* log)
    {
        auto* action = new (std::nothrow) RecordingAction(name, log);
        action->initWithDuration(duration);
        action->autorelease();
        return action;
    }
    RecordingAction* clone() const override { return create(_name, _duration, _log); }
    RecordingAction* reverse() const override { return create(_name + "'", _duration, _log); }
    void startWithTarget(kite::Node* target) override
    {
        _log->push_back({_name + ":start", 0.0f});
        ActionInterval::startWithTarget(target);
    }
    void stop() override
    {
        _log->push_back({_name + ":stop", 0.0f});
        ActionInterval::stop();
    }
    void update(float t) override { _log->push_back({_name + ":update", t}); }

private:
    RecordingAction(const std::string& name, ActionLog* log) : _name(name), _log(log) {}
    std::string _name;
    ActionLog* _log;
};

// A node for each test and an action manager that only the test steps.
class ActionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        node = kite::Node::create();
        node->retain();
        manager = new kite::ActionManager();
    }
    void TearDown() override
    {
        manager->release();
        node->release();
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // Starts the action on the node and gives it its first step (whose dt is never used).
    static void start(kite::Action* action, kite::Node* target)
    {
        action->startWithTarget(target);
        action->step(0.0f);
    }
    // Steps until done, at most `limit` steps of dt.
    static int runToEnd(kite::Action* action, kite::Node* target, float dt = 0.25f, int limit = 1000)
    {
        start(action, target);
        int steps = 1;
        while (!action->isDone() && steps < limit) {
            action->step(dt);
            ++steps;
        }
        action->stop();
        return steps;
    }

    kite::Node* node = nullptr;
    kite::ActionManager* manager = nullptr;
};

} // namespace kite_test
