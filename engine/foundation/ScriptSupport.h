#pragma once

#include <cstddef>

namespace kite {

class Ref;
class Node;
class Action;

// No script engine is ever installed; these hooks exist so engine code can ask.
enum ScriptEventType {
    kNodeEvent = 0,
    kCommonEvent = 9,
    kRestartGame = 11,
    kActionEvent = 12,
};

constexpr int kScriptTypeWantsReleaseNotification = 2;

struct ScriptEvent {
    ScriptEventType type;
    void* data;
    ScriptEvent(ScriptEventType inType, void* inData) : type(inType), data(inData) {}
};

// A named event of an object for the handler registered with it; the name is cut to 63 bytes.
struct CommonScriptData {
    int handler;
    char eventName[64];
    Ref* eventSource;
    CommonScriptData(int inHandler, const char* name, Ref* source) : handler(inHandler), eventName{}, eventSource(source)
    {
        for (size_t i = 0; name && name[i] && i + 1 < sizeof eventName; ++i) {
            eventName[i] = name[i];
        }
    }
};

struct BasicScriptData {
    void* nativeObject;
    void* value;
};

struct ActionObjectScriptData {
    void* nativeObject;
    int* eventType;
    void* param;
};

class ScriptEngineProtocol {
public:
    virtual ~ScriptEngineProtocol() = default;
    virtual int getScriptType() { return 0; }
    virtual void removeScriptObject(Ref* /*obj*/) {}
    virtual int sendEvent(ScriptEvent* /*evt*/) { return 0; }
    virtual void setCalledFromScript(bool /*called*/) {}
    virtual bool isCalledFromScript() { return false; }
    virtual void releaseNotification(Ref* /*obj*/) {}
};

class ScriptEngineManager {
public:
    static ScriptEngineManager* getInstance();
    static void destroyInstance();

    ScriptEngineProtocol* getScriptEngine() const { return _scriptEngine; }
    // Takes ownership; the previous engine is deleted.
    void setScriptEngine(ScriptEngineProtocol* engine);
    void removeScriptEngine();

    static bool sendActionEvent(Action* actionObject, int eventType, void* param);
    static bool sendNodeEventOrClearScriptCall(Node* node, int action);
    static bool sendNodeEventIfNotFromScript(Node* node, int action);
    static bool sendNodeEvent(Node* node, int action);

private:
    ScriptEngineManager() = default;
    ~ScriptEngineManager();

    ScriptEngineProtocol* _scriptEngine = nullptr;
};

} // namespace kite
