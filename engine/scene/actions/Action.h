#pragma once

#include "foundation/Ref.h"

#include <cstdint>
#include <string>

namespace kite {

class Node;

// A timed change applied to one node: started on a target, stepped once per frame by the
// action manager, asked whether it is done, and stopped. An action does not retain its target.
class Action : public Ref, public Clonable {
public:
    static constexpr int INVALID_TAG = -1;

    ~Action() override;

    // "<Action | Tag = %d" with the tag.
    virtual std::string getDescription() const;
    // Autoreleased and not started; null for the base.
    Action* clone() const override;
    virtual Action* reverse() const;
    virtual bool isDone() const;
    virtual void startWithTarget(Node* target);
    // The target becomes null; the original target stays.
    virtual void stop();
    virtual void step(float dt);
    // t runs from 0 to 1 over the action's time.
    virtual void update(float t);

    Node* getTarget() const { return _target; }
    void setTarget(Node* target) { _target = target; }
    // The node the action was last started on; the action manager finds its list through it.
    Node* getOriginalTarget() const { return _originalTarget; }
    void setOriginalTarget(Node* originalTarget) { _originalTarget = originalTarget; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    unsigned int getFlags() const { return _flags; }
    void setFlags(unsigned int flags) { _flags = flags; }

    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;

protected:
    Action();

    Node* _originalTarget = nullptr;
    Node* _target = nullptr;
    int _tag = INVALID_TAG;
    unsigned int _flags = 0;
    int _scriptType = 0;
};

} // namespace kite
