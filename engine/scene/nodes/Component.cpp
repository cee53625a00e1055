/*
 * Supplies the defaults for node components: empty hooks, an init and a serialize that succeed,
 * and setters that only store, so a subclass overrides just what it needs.
 */
#include "scene/nodes/Component.h"

#include "foundation/ScriptSupport.h"

namespace kite {

Component::Component()
{
    // Without a script engine the type stays 0.
    if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine()) {
        _scriptType = engine->getScriptType();
    }
}

Component::~Component() = default;

bool Component::init()
{
    return true;
}

void Component::setEnabled(bool enabled)
{
    _enabled = enabled;
}

void Component::setName(const std::string& name)
{
    _name = name;
}

void Component::setOwner(Node* owner)
{
    _owner = owner;
}

void Component::update(float) {}

bool Component::serialize(void*)
{
    return true;
}

void Component::onEnter() {}

void Component::onExit() {}

void Component::onAdd() {}

void Component::onRemove() {}

} // namespace kite
