/*
 * Supplies neutral defaults for actions: stepping and updating change nothing, and just the target
 * pointers are managed.
 */
#include "scene/actions/Action.h"

#include "foundation/ScriptSupport.h"
#include "foundation/StringUtils.h"

namespace kite {

Action::Action()
{
    // Without a script engine the type stays 0.
    if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine()) {
        _scriptType = engine->getScriptType();
    }
}

Action::~Action() = default;

std::string Action::getDescription() const
{
    return StringUtils::format("<Action | Tag = %d", _tag);
}

Action* Action::clone() const
{
    return nullptr;
}

Action* Action::reverse() const
{
    return nullptr;
}

// True, so a subclass that does not override it counts as finished at the first check.
bool Action::isDone() const
{
    return true;
}

void Action::startWithTarget(Node* target)
{
    _originalTarget = _target = target;
}

void Action::stop()
{
    _target = nullptr;
}

void Action::step(float) {}

void Action::update(float) {}

} // namespace kite
