/*
 * Keeps one lazily created manager that owns at most one script engine, and forwards node and
 * action events to that engine. The static senders fetch the engine through getInstance, pack
 * their arguments into structs on the stack and return whether sendEvent gave a nonzero result.
 * With no engine set they return false. Creation takes no lock.
 */
#include "foundation/ScriptSupport.h"

#include <new>

namespace kite {

namespace {
ScriptEngineManager* s_scriptEngineManager = nullptr;
}

ScriptEngineManager* ScriptEngineManager::getInstance()
{
    if (!s_scriptEngineManager) {
        s_scriptEngineManager = new (std::nothrow) ScriptEngineManager();
    }
    return s_scriptEngineManager;
}

void ScriptEngineManager::destroyInstance()
{
    delete s_scriptEngineManager;
    s_scriptEngineManager = nullptr;
}

ScriptEngineManager::~ScriptEngineManager()
{
    removeScriptEngine();
}

void ScriptEngineManager::setScriptEngine(ScriptEngineProtocol* engine)
{
    // Setting the current engine again must do nothing: without this test it would be deleted and
    // its dangling pointer stored.
    if (_scriptEngine != engine) {
        removeScriptEngine();
        _scriptEngine = engine;
    }
}

void ScriptEngineManager::removeScriptEngine()
{
    delete _scriptEngine;
    _scriptEngine = nullptr;
}

bool ScriptEngineManager::sendActionEvent(Action* actionObject, int eventType, void* param)
{
    ScriptEngineProtocol* engine = getInstance()->getScriptEngine();
    if (!engine) {
        return false;
    }
    // The event points at this function's own parameter and locals, so an engine must copy what it
    // wants to keep after sendEvent returns.
    ActionObjectScriptData data{actionObject, &eventType, param};
    ScriptEvent scriptEvent(kActionEvent, &data);
    return engine->sendEvent(&scriptEvent) != 0;
}

bool ScriptEngineManager::sendNodeEventOrClearScriptCall(Node* node, int action)
{
    ScriptEngineProtocol* engine = getInstance()->getScriptEngine();
    if (!engine) {
        return false;
    }
    // The flag suppresses one event and is cleared here, so the next call gets through.
    // sendNodeEventIfNotFromScript leaves it set.
    if (engine->isCalledFromScript()) {
        engine->setCalledFromScript(false);
        return false;
    }
    return sendNodeEvent(node, action);
}

bool ScriptEngineManager::sendNodeEventIfNotFromScript(Node* node, int action)
{
    ScriptEngineProtocol* engine = getInstance()->getScriptEngine();
    if (!engine || engine->isCalledFromScript()) {
        return false;
    }
    return sendNodeEvent(node, action);
}

bool ScriptEngineManager::sendNodeEvent(Node* node, int action)
{
    ScriptEngineProtocol* engine = getInstance()->getScriptEngine();
    if (!engine) {
        return false;
    }
    BasicScriptData data{node, &action};
    ScriptEvent scriptEvent(kNodeEvent, &data);
    return engine->sendEvent(&scriptEvent) != 0;
}

} // namespace kite
