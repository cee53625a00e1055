#pragma once

#include "foundation/Ref.h"
#include "foundation/Vector.h"

#include <sys/types.h>

namespace kite {

class Action;
class Node;

// Holds every running action of every node and steps them once per frame, before any other
// per-frame update. It retains each running action and each node that has one. Actions may
// be removed (also their own, from inside their step) at any time. Main thread only.
class ActionManager : public Ref {
public:
    ActionManager();
    ~ActionManager() override;

    // Starts the action at once, also on a paused target. An existing target keeps its
    // paused state; a new one takes the argument.
    virtual void addAction(Action* action, Node* target, bool paused);
    virtual void removeAllActions();
    // Released without being stopped.
    virtual void removeAllActionsFromTarget(Node* target);
    virtual void removeAction(Action* action);
    // The first match only.
    virtual void removeActionByTag(int tag, Node* target);
    virtual void removeAllActionsByTag(int tag, Node* target);
    // Every action sharing a bit with the flags; 0 removes nothing.
    virtual void removeActionsByFlags(unsigned int flags, Node* target);
    virtual Action* getActionByTag(int tag, const Node* target) const;
    virtual ssize_t getNumberOfRunningActionsInTarget(const Node* target) const;
    virtual ssize_t getNumberOfRunningActions() const;
    virtual ssize_t getNumberOfRunningActionsInTargetByTag(const Node* target, int tag) const;
    virtual void pauseTarget(Node* target);
    virtual void resumeTarget(Node* target);
    // The targets that were running, now paused.
    virtual Vector<Node*> pauseAllRunningActions();
    virtual void resumeTargets(const Vector<Node*>& targetsToResume);
    virtual void update(float dt);

    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;

private:
    struct Element;

    Element* findElement(const Node* target) const;
    void deleteHashElement(Element* element);
    void removeActionAtIndex(ssize_t index, Element* element);
    void reserveActionSlot(Element* element);
    void removeMatching(Element* element, Node* target, bool (*matches)(const Action*, unsigned int),
                        unsigned int value, bool firstOnly);

    Element* _targets = nullptr;
    Element* _currentTarget = nullptr;
    bool _currentTargetSalvaged = false;
};

} // namespace kite
