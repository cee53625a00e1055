#pragma once

// Helpers shared by the action sources; not part of the actions' interface.

#include "foundation/ScriptSupport.h"

#include <new>

namespace kite {

// Actions of this script type offer every update value to the script engine first.
constexpr int kActionScriptTypeUpdatesThroughScript = 2;
// The action event that carries an update value.
constexpr int kActionScriptEventUpdate = 0;

// True when an installed script engine took the update of `action` with t; the caller then
// skips its own update. Never true in a program without a script engine.
inline bool scriptHandlesActionUpdate(int scriptType, Action* action, float t)
{
    return scriptType == kActionScriptTypeUpdatesThroughScript
           && ScriptEngineManager::sendActionEvent(action, kActionScriptEventUpdate, &t);
}

// Two-phase creation of an action allocated with new (std::nothrow): runs init (a callable
// taking the new action) and autoreleases; deletes and returns null when init fails.
template <class T, class Init>
T* createAction(T* action, Init&& init)
{
    if (action && init(action)) {
        action->autorelease();
        return action;
    }
    delete action;
    return nullptr;
}

// The init of actions that have nothing to initialise.
inline constexpr auto kNothingToInit = [](auto*) { return true; };

} // namespace kite
