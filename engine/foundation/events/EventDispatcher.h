#pragma once

#include "foundation/Ref.h"

#include <sys/types.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kite {

class Event;
class EventCustom;
class EventListener;
class EventListenerCustom;
class EventListenerTouchOneByOne;
class EventSceneGraph;
class EventTouch;
class Node;
class Touch;

// Routes every event to the listeners filed under its listener id: negative
// fixed priorities first, then listeners ordered by their node's place in the
// running scene (topmost first), then positive fixed priorities. Ordering is
// lazy, per id, behind dirty flags. Callbacks may add, remove, pause and
// dispatch: changes to the lists wait until the outermost dispatch ends.
// Main thread only.
class EventDispatcher : public Ref {
public:
    EventDispatcher();
    ~EventDispatcher() override;

    // Where nodes are looked at; not owned. Without one no node is running and
    // scene-graph ordering waits.
    void setSceneGraph(EventSceneGraph* sceneGraph) { _sceneGraph = sceneGraph; }
    EventSceneGraph* getSceneGraph() const { return _sceneGraph; }

    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    // 0 is reserved for scene-graph listeners.
    void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);
    // Priority 1; the dispatcher's reference is the only one kept.
    EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                                const std::function<void(EventCustom*)>& callback);

    void removeEventListener(EventListener* listener);
    void removeEventListenersForTarget(Node* target, bool recursive = false);
    // Keeps the listeners of the dispatcher's internal custom event names.
    void removeAllEventListeners();

    void pauseEventListenersForTarget(Node* target, bool recursive = false);
    void resumeEventListenersForTarget(Node* target, bool recursive = false);
    // The node and its descendants are re-ordered at the next dispatch.
    void setDirtyForNode(Node* node);

    void setEnabled(bool isEnabled) { _isEnabled = isEnabled; }
    bool isEnabled() const { return _isEnabled; }

    void dispatchEvent(Event* event);
    void dispatchCustomEvent(const std::string& eventName, void* optionalUserData = nullptr);

private:
    class EventListenerVector;
    class DispatchScope;

    enum DirtyFlag : int {
        NONE = 0,
        FIXED_PRIORITY = 1,
        SCENE_GRAPH_PRIORITY = 2,
    };

    using ListenerList = std::vector<EventListener*>;

    void addEventListener(EventListener* listener);
    void forceAddEventListener(EventListener* listener);
    void associateNode(EventListener* listener);
    void dissociateNode(EventListener* listener);
    void removeEventListenersForListenerID(const std::string& listenerID, ListenerList& toRelease);
    void dropFromToAddedListeners(const std::function<bool(EventListener*)>& matches, ListenerList& toRelease);
    void eraseIfEmpty(const std::string& listenerID);
    static bool isLive(const EventListener* listener);
    static bool isVisitable(const EventListener* listener);
    static bool deliverOneByOne(EventListenerTouchOneByOne* listener, EventTouch* event, Touch* touch);

    void updateDirtyFlagForSceneGraph();
    void setDirty(const std::string& listenerID, int flag);
    void sortEventListeners(const std::string& listenerID);
    void sortEventListenersOfFixedPriority(const std::string& listenerID);
    void sortEventListenersOfSceneGraphPriority(const std::string& listenerID, Node* rootNode);
    void visitTarget(Node* node, bool isRootNode);

    void dispatchTouchEvent(EventTouch* event);
    template <class Visitor>
    void dispatchEventToListeners(EventListenerVector* listeners, const Visitor& onEvent);
    template <class Visitor>
    void dispatchTouchEventToListeners(EventListenerVector* listeners, const Visitor& onEvent);
    void updateListeners();

    EventListenerVector* findListeners(const std::string& listenerID) const;
    bool isNodeRunning(Node* node) const;
    ssize_t childrenCount(Node* node) const;
    Node* childAt(Node* node, ssize_t index) const;

    std::unordered_map<std::string, EventListenerVector*> _listenerMap;
    std::unordered_map<std::string, int> _priorityDirtyFlagMap;
    std::unordered_map<Node*, ListenerList*> _nodeListenersMap;
    std::unordered_map<Node*, int> _nodePriorityMap;
    std::map<float, std::vector<Node*>> _globalZOrderNodeMap;
    ListenerList _toAddedListeners;
    ListenerList _toRemovedListeners;
    std::set<Node*> _dirtyNodes;
    int _inDispatch = 0;
    bool _isEnabled = false;
    int _nodePriorityIndex = 0;
    std::set<std::string> _internalCustomListenerIDs;
    EventSceneGraph* _sceneGraph = nullptr;
};

} // namespace kite
