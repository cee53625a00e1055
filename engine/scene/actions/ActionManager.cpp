/*
 * Keeps the running actions of each node and advances them once per update. A hash table maps a
 * node to an Element with its action array, and elements are created by addAction and deleted once
 * they are no longer needed. Actions may add or remove actions, even themselves, while being
 * stepped. Removal therefore keeps a running action alive with an extra reference, corrects the
 * loop index, and leaves deletion of the element being updated to update itself.
 */
#include "scene/actions/ActionManager.h"

#include "foundation/Array.h"
#include "scene/actions/Action.h"
#include "scene/nodes/Node.h"

#include <uthash.h>

#include <new>

namespace kite {

struct ActionManager::Element {
    RefArray* actions = nullptr;
    // The hash key. The element holds a reference to the node from addAction until
    // deleteHashElement.
    Node* target = nullptr;
    // Position of the update loop. It is signed because removing entry 0 during its own step takes
    // it to -1 before the loop increments it.
    ssize_t actionIndex = 0;
    // Set only while update is handling an action, null otherwise.
    Action* currentAction = nullptr;
    // True once a removal has retained currentAction; update then owes it one release.
    bool currentActionSalvaged = false;
    bool paused = false;
    UT_hash_handle hh;
};

namespace {

Action* actionAt(const RefArray* actions, ssize_t index)
{
    return static_cast<Action*>(actions->items[index]);
}

bool hasTag(const Action* action, unsigned int tag)
{
    // The tag travels as unsigned so that both match functions share one signature. The cast
    // restores it: -1 passes through as 4294967295 and compares as -1 again.
    return action->getTag() == static_cast<int>(tag);
}

bool sharesFlags(const Action* action, unsigned int flags)
{
    // One common bit is enough: flags 6 match an action with flags 4, but not one with flags 1.
    return (action->getFlags() & flags) != 0;
}

} // namespace

ActionManager::ActionManager() = default;

ActionManager::~ActionManager()
{
    removeAllActions();
}

ActionManager::Element* ActionManager::findElement(const Node* target) const
{
    Element* element = nullptr;
    // The key is the pointer value itself, so the macro takes the address of the variable. A null
    // target finds nothing, since addAction refuses null nodes.
    HASH_FIND_PTR(_targets, &target, element);
    return element;
}

void ActionManager::deleteHashElement(Element* element)
{
    refArrayFree(element->actions);
    // Taken out of the table before the node is released, so code run by the node's destruction no
    // longer finds this element.
    HASH_DEL(_targets, element);
    element->target->release();
    delete element;
}

void ActionManager::reserveActionSlot(Element* element)
{
    if (!element->actions) {
        element->actions = refArrayNew(4);
    } else if (element->actions->count == element->actions->capacity) {
        refArrayDoubleCapacity(element->actions);
    }
}

void ActionManager::addAction(Action* action, Node* target, bool paused)
{
    if (!action || !target) {
        return;
    }
    Element* element = findElement(target);
    if (!element) {
        element = new (std::nothrow) Element();
        if (!element) {
            return;
        }
        // The paused argument counts only for a new element; a node that already has one keeps its
        // state.
        element->paused = paused;
        target->retain();
        element->target = target;
        HASH_ADD_PTR(_targets, target, element);
    }
    reserveActionSlot(element);
    if (!element->actions || element->actions->count == element->actions->capacity) {
        return; // out of memory: the action is not taken
    }
    refArrayAppend(element->actions, action);
    // Started after it is stored, so the action is already in the array if its start leads back
    // into the manager.
    action->startWithTarget(target);
}

void ActionManager::removeAllActions()
{
    for (Element* element = _targets; element;) {
        // Read first, because the removal can delete the element.
        Element* next = static_cast<Element*>(element->hh.next);
        removeAllActionsFromTarget(element->target);
        element = next;
    }
}

void ActionManager::removeAllActionsFromTarget(Node* target)
{
    if (!target) {
        return;
    }
    Element* element = findElement(target);
    if (!element) {
        return;
    }
    // If the running action is in the array, emptying the array could destroy it in the middle of
    // its step, so it gets an extra reference.
    if (element->actions && refArrayContains(element->actions, element->currentAction)
        && !element->currentActionSalvaged) {
        element->currentAction->retain();
        element->currentActionSalvaged = true;
    }
    if (element->actions) {
        refArrayRemoveAll(element->actions);
    }
    if (_currentTarget == element) {
        // update is still using this element, so it is only marked here and deleted after the loop
        // over its actions.
        _currentTargetSalvaged = true;
    } else {
        deleteHashElement(element);
    }
}

void ActionManager::removeAction(Action* action)
{
    if (!action) {
        return;
    }
    // The original target is used because update stops a finished action before removing it.
    Element* element = findElement(action->getOriginalTarget());
    if (!element || !element->actions) {
        return;
    }
    const ssize_t index = refArrayIndexOf(element->actions, action);
    if (index >= 0) {
        removeActionAtIndex(index, element);
    }
}

void ActionManager::removeActionAtIndex(ssize_t index, Element* element)
{
    Action* action = actionAt(element->actions, index);
    if (action == element->currentAction && !element->currentActionSalvaged) {
        element->currentAction->retain();
        element->currentActionSalvaged = true;
    }
    refArrayRemoveAtIndex(element->actions, index, true);
    // The update loop goes on with the action that moved into the freed place.
    if (element->actionIndex >= index) {
        element->actionIndex--;
    }
    if (element->actions->count == 0) {
        if (_currentTarget == element) {
            _currentTargetSalvaged = true;
        } else {
            deleteHashElement(element);
        }
    }
}

void ActionManager::removeMatching(Element* element, Node* target, bool (*matches)(const Action*, unsigned int),
                                   unsigned int value, bool firstOnly)
{
    ssize_t limit = element->actions->count;
    for (ssize_t i = 0; i < limit;) {
        Action* action = actionAt(element->actions, i);
        if (matches(action, value) && action->getOriginalTarget() == target) {
            // The removal may delete the element: read nothing of it afterwards.
            const bool lastOne = element->actions->count == 1;
            removeActionAtIndex(i, element);
            // The element being updated outlives its last action, so the loop may go on and ends
            // through the limit.
            if (firstOnly || (lastOne && _currentTarget != element)) {
                return;
            }
            --limit;
        } else {
            ++i;
        }
    }
}

void ActionManager::removeActionByTag(int tag, Node* target)
{
    Element* element = target ? findElement(target) : nullptr;
    if (element && element->actions) {
        removeMatching(element, target, hasTag, static_cast<unsigned int>(tag), true);
    }
}

void ActionManager::removeAllActionsByTag(int tag, Node* target)
{
    Element* element = target ? findElement(target) : nullptr;
    if (element && element->actions) {
        removeMatching(element, target, hasTag, static_cast<unsigned int>(tag), false);
    }
}

void ActionManager::removeActionsByFlags(unsigned int flags, Node* target)
{
    if (flags == 0) {
        return;
    }
    Element* element = target ? findElement(target) : nullptr;
    if (element && element->actions) {
        removeMatching(element, target, sharesFlags, flags, false);
    }
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const
{
    Element* element = findElement(target);
    if (!element || !element->actions) {
        return nullptr;
    }
    // The search runs in array order, so with duplicate tags the first match is returned.
    for (ssize_t i = 0; i < element->actions->count; ++i) {
        Action* action = actionAt(element->actions, i);
        if (action->getTag() == tag) {
            return action;
        }
    }
    return nullptr;
}

ssize_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const
{
    Element* element = findElement(target);
    return element && element->actions ? element->actions->count : 0;
}

ssize_t ActionManager::getNumberOfRunningActions() const
{
    ssize_t count = 0;
    for (Element* element = _targets; element; element = static_cast<Element*>(element->hh.next)) {
        // Actions of paused targets are counted too.
        count += element->actions ? element->actions->count : 0;
    }
    return count;
}

ssize_t ActionManager::getNumberOfRunningActionsInTargetByTag(const Node* target, int tag) const
{
    Element* element = findElement(target);
    if (!element || !element->actions) {
        return 0;
    }
    ssize_t count = 0;
    for (ssize_t i = 0; i < element->actions->count; ++i) {
        if (actionAt(element->actions, i)->getTag() == tag) {
            ++count;
        }
    }
    return count;
}

void ActionManager::pauseTarget(Node* target)
{
    if (Element* element = findElement(target)) {
        // update tests this flag once per target. Pausing from inside a step therefore leaves the
        // target's remaining actions running for that frame.
        element->paused = true;
    }
}

void ActionManager::resumeTarget(Node* target)
{
    if (Element* element = findElement(target)) {
        element->paused = false;
    }
}

Vector<Node*> ActionManager::pauseAllRunningActions()
{
    Vector<Node*> paused;
    for (Element* element = _targets; element; element = static_cast<Element*>(element->hh.next)) {
        // Targets paused earlier are left out of the result, so passing it to resumeTargets does
        // not wake them.
        if (!element->paused) {
            element->paused = true;
            paused.pushBack(element->target);
        }
    }
    return paused;
}

void ActionManager::resumeTargets(const Vector<Node*>& targetsToResume)
{
    for (Node* node : targetsToResume) {
        resumeTarget(node);
    }
}

void ActionManager::update(float dt)
{
    for (Element* element = _targets; element;) {
        _currentTarget = element;
        _currentTargetSalvaged = false;

        if (!element->paused && element->actions) {
            // The count is read again on each pass because a step can add or remove actions. An
            // action appended during a step is normally reached in the same frame.
            for (element->actionIndex = 0; element->actionIndex < element->actions->count; ++element->actionIndex) {
                element->currentAction = actionAt(element->actions, element->actionIndex);
                if (!element->currentAction) {
                    continue;
                }
                element->currentActionSalvaged = false;
                element->currentAction->step(dt);
                if (element->currentActionSalvaged) {
                    // Removed during its own step: only the salvage reference is left.
                    element->currentAction->release();
                } else if (element->currentAction->isDone()) {
                    element->currentAction->stop();
                    Action* action = element->currentAction;
                    // Cleared before the removal, so removeActionAtIndex does not take a salvage
                    // reference that nothing would release.
                    element->currentAction = nullptr;
                    removeAction(action);
                }
                element->currentAction = nullptr;
            }
        }

        // Read after the steps, which may have changed the table, and before the deletion below,
        // since the link is stored in the element.
        Element* next = static_cast<Element*>(element->hh.next);
        // The count is tested again because a step may remove everything and then add a new
        // action; the element is then still needed.
        if (_currentTargetSalvaged && (!element->actions || element->actions->count == 0)) {
            deleteHashElement(element);
        } else if (element->target->getReferenceCount() == 1) {
            // Nothing but this manager holds the node any more.
            deleteHashElement(element);
        }
        element = next;
    }
    // From here on, removals delete emptied elements at once instead of leaving them to update.
    _currentTarget = nullptr;
}

} // namespace kite
