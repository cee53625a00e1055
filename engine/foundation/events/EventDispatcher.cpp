/*
 * Files listeners under a string id and offers them events in priority order. An add takes one
 * reference and puts the listener into the list of its id and, for scene-graph priority, into the
 * list of its node. A dispatch turns dirty nodes into dirty ids, sorts the lists of the event's id
 * and walks them: negative priorities, scene graph, positive priorities. While _inDispatch is
 * above 0, additions and removals only set flags and fill two waiting lists, so a walk never loses
 * its list; updateListeners applies them when the outermost dispatch ends.
 */
#include "foundation/events/EventDispatcher.h"

#include "foundation/Log.h"
#include "foundation/events/EventCustom.h"
#include "foundation/events/EventListenerAcceleration.h"
#include "foundation/events/EventListenerCustom.h"
#include "foundation/events/EventListenerKeyboard.h"
#include "foundation/events/EventListenerTouch.h"
#include "foundation/events/EventSceneGraph.h"
#include "foundation/events/EventTouch.h"

#include <algorithm>
#include <cstdint>

namespace kite {

namespace {

const std::string kFocusListenerID = "__kt_focus_event";
const std::string kMouseListenerID = "__kt_mouse";
const std::string kControllerListenerID = "__kt_controller";

// Maps an event to the id whose listeners receive it. It returns a reference: for a custom event
// that is the event's own name, valid only as long as the event lives. Touches don't get here from
// dispatchEvent, which branches off earlier because they are served under two ids.
const std::string& listenerIDFor(Event* event)
{
    static const std::string kNone;
    switch (event->getType()) {
    case Event::Type::KEYBOARD:
        return EventListenerKeyboard::LISTENER_ID;
    case Event::Type::ACCELERATION:
        return EventListenerAcceleration::LISTENER_ID;
    case Event::Type::MOUSE:
        return kMouseListenerID;
    case Event::Type::FOCUS:
        return kFocusListenerID;
    case Event::Type::GAME_CONTROLLER:
        return kControllerListenerID;
    case Event::Type::CUSTOM:
        return static_cast<EventCustom*>(event)->getEventName();
    default:
        return kNone;
    }
}

// Removes the first entry equal to the listener, keeps the order of the others and tells whether
// one was found. A null list counts as not found, so callers can pass a list that was never
// created.
bool eraseFirst(std::vector<EventListener*>* list, EventListener* listener)
{
    if (!list) {
        return false;
    }
    auto it = std::find(list->begin(), list->end(), listener);
    if (it == list->end()) {
        return false;
    }
    list->erase(it);
    return true;
}

// A release may run a destructor that calls back into the dispatcher, so callers pass a local list
// and call this after their own bookkeeping is finished.
void releaseAll(const std::vector<EventListener*>& listeners)
{
    for (EventListener* listener : listeners) {
        listener->release();
    }
}

} // namespace

// The listeners of one id: those with a fixed priority and those ordered by node.
class EventDispatcher::EventListenerVector {
public:
    EventListenerVector() = default;
    EventListenerVector(const EventListenerVector&) = delete;
    EventListenerVector& operator=(const EventListenerVector&) = delete;
    // Frees the two lists, not the references to the listeners in them; whoever deletes this
    // object must already have taken those over for release.
    ~EventListenerVector()
    {
        delete _fixedListeners;
        delete _sceneGraphListeners;
    }

    bool empty() const
    {
        return (!_fixedListeners || _fixedListeners->empty())
            && (!_sceneGraphListeners || _sceneGraphListeners->empty());
    }

    void push_back(EventListener* listener)
    {
        // Priority 0 is the mark of a scene-graph listener, so the add methods must set
        // _fixedPriority before the listener is filed. The reference to the pointer lets the list
        // created below land in the member.
        ListenerList*& list = listener->getFixedPriority() == 0 ? _sceneGraphListeners : _fixedListeners;
        if (!list) {
            list = new ListenerList();
            list->reserve(100);
        }
        list->push_back(listener);
    }

    // Drops the listener's entry; a list left empty goes with it.
    void erase(EventListener* listener)
    {
        // Searches both lists by pointer instead of trusting the priority: a listener removed and
        // added again within one dispatch may already carry the priority of its new registration
        // while its old entry sits in the other list.
        if (eraseFirst(_sceneGraphListeners, listener)) {
            dropIfEmpty(_sceneGraphListeners);
        } else if (eraseFirst(_fixedListeners, listener)) {
            dropIfEmpty(_fixedListeners);
        }
    }

    ListenerList* getFixedPriorityListeners() const { return _fixedListeners; }
    ListenerList* getSceneGraphPriorityListeners() const { return _sceneGraphListeners; }
    ssize_t getGt0Index() const { return _gt0Index; }
    void setGt0Index(ssize_t index) { _gt0Index = index; }

private:
    // Resets the member to null as well, since null is how the walks and sorts recognize a missing
    // list. This must not run while a walk holds the pointer, which is why entries are erased only
    // when no dispatch is active.
    static void dropIfEmpty(ListenerList*& list)
    {
        if (list->empty()) {
            delete list;
            list = nullptr;
        }
    }

    ListenerList* _fixedListeners = nullptr;
    ListenerList* _sceneGraphListeners = nullptr;
    // Number of negative priorities at the last fixed sort, which is also the index of the first
    // positive one. Priorities -2, -1, 3 give 2.
    ssize_t _gt0Index = 0;
};

// One level of dispatch. Leaving the outermost one applies what the callbacks
// changed, once, after every walk has finished. The dispatcher is kept alive
// meanwhile, so a callback may drop the last reference to it.
class EventDispatcher::DispatchScope {
public:
    explicit DispatchScope(EventDispatcher& dispatcher) : _dispatcher(dispatcher)
    {
        _dispatcher.retain();
        ++_dispatcher._inDispatch;
    }
    ~DispatchScope()
    {
        // The count reaches 0 before updateListeners runs, so a destructor triggered by its
        // releases can add or remove listeners directly instead of queueing them. Inner levels
        // only count down, because an outer walk still reads the lists.
        if (--_dispatcher._inDispatch == 0) {
            _dispatcher.updateListeners();
        }
        // Comes last, as it may destroy the dispatcher that the lines above still use.
        _dispatcher.release();
    }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

private:
    EventDispatcher& _dispatcher;
};

EventDispatcher::EventDispatcher()
{
    _toAddedListeners.reserve(50);
    _toRemovedListeners.reserve(50);
    // removeAllEventListeners passes over the ids in this set, so their listeners stay registered
    // through it.
    _internalCustomListenerIDs.insert("event_come_to_foreground");
    _internalCustomListenerIDs.insert("event_come_to_background");
    _internalCustomListenerIDs.insert("event_renderer_recreated");
}

EventDispatcher::~EventDispatcher()
{
    // Listeners under the internal ids survive removeAllEventListeners, but
    // nothing but this destructor could release them.
    _internalCustomListenerIDs.clear();
    removeAllEventListeners();
    for (auto& entry : _listenerMap) {
        delete entry.second;
    }
    for (auto& entry : _nodeListenersMap) {
        delete entry.second;
    }
}

// False from the moment of removal, even though the entry may stay in its list until the outermost
// dispatch ends. Both flags are needed: a listener removed and added again in the same dispatch is
// registered, yet its old entry is still pending removal and must not be served.
bool EventDispatcher::isLive(const EventListener* listener)
{
    return listener->_isRegistered && !listener->_pendingRemoval;
}

bool EventDispatcher::isVisitable(const EventListener* listener)
{
    return listener->_isEnabled && !listener->_paused && isLive(listener);
}

// Null when nothing is filed under the id. Uses find rather than the index operator, so asking
// about an unknown id leaves no empty entry in the map.
EventDispatcher::EventListenerVector* EventDispatcher::findListeners(const std::string& listenerID) const
{
    auto it = _listenerMap.find(listenerID);
    return it == _listenerMap.end() ? nullptr : it->second;
}

// Without a scene graph no node counts as running, so scene-graph listeners are then filed paused.
bool EventDispatcher::isNodeRunning(Node* node) const
{
    return _sceneGraph && _sceneGraph->isRunning(node);
}

ssize_t EventDispatcher::childrenCount(Node* node) const
{
    return _sceneGraph ? _sceneGraph->getChildrenCount(node) : 0;
}

Node* EventDispatcher::childAt(Node* node, ssize_t index) const
{
    // Doesn't test _sceneGraph: callers take the index from below childrenCount, which is 0 when
    // there is no scene graph.
    return _sceneGraph->getChildAt(node, index);
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node)
{
    if (!listener || !listener->checkAvailable()) {
        return;
    }
    if (!node) {
        log("EventDispatcher: a listener with scene-graph priority needs a node");
        return;
    }
    // Also true for a listener still waiting in _toAddedListeners. One removed earlier in the
    // running dispatch has the flag cleared and may be added again, although its old entry is
    // still in place.
    if (listener->_isRegistered) {
        log("EventDispatcher: the listener is registered already");
        return;
    }
    listener->_node = node;
    listener->_fixedPriority = 0;
    listener->_isRegistered = true;
    addEventListener(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority)
{
    if (!listener || !listener->checkAvailable()) {
        return;
    }
    if (fixedPriority == 0) {
        log("EventDispatcher: fixed priority 0 is kept for scene-graph listeners");
        return;
    }
    if (listener->_isRegistered) {
        log("EventDispatcher: the listener is registered already");
        return;
    }
    listener->_node = nullptr;
    listener->_fixedPriority = fixedPriority;
    listener->_isRegistered = true;
    // A listener that served a node before may have been left paused, and with a null node no
    // resume for a target would reach it.
    listener->_paused = false;
    addEventListener(listener);
}

EventListenerCustom* EventDispatcher::addCustomEventListener(const std::string& eventName,
                                                             const std::function<void(EventCustom*)>& callback)
{
    EventListenerCustom* listener = EventListenerCustom::create(eventName, callback);
    if (listener) {
        // Priority 1 places the callback after the negative and scene-graph listeners of the same
        // name. The returned pointer can be given to removeEventListener to end the registration.
        addEventListenerWithFixedPriority(listener, 1);
    }
    return listener;
}

void EventDispatcher::addEventListener(EventListener* listener)
{
    if (_inDispatch == 0) {
        forceAddEventListener(listener);
    } else {
        _toAddedListeners.push_back(listener);
    }
    // The one reference the dispatcher holds for this registration, taken whether the listener was
    // filed or queued. Each path that ends a registration gives back exactly this one, through
    // releaseAll.
    listener->retain();
}

// Files the listener at once, so it must run only when no walk is active: push_back may reallocate
// a list being read. It is reached from addEventListener outside a dispatch and from
// updateListeners after the last one has ended.
void EventDispatcher::forceAddEventListener(EventListener* listener)
{
    const std::string& listenerID = listener->_listenerID;
    EventListenerVector*& listeners = _listenerMap[listenerID];
    if (!listeners) {
        listeners = new EventListenerVector();
    }
    listeners->push_back(listener);

    if (listener->_fixedPriority != 0) {
        setDirty(listenerID, FIXED_PRIORITY);
        return;
    }
    setDirty(listenerID, SCENE_GRAPH_PRIORITY);
    associateNode(listener);
    // Filing can set the pause but not clear it, so a listener of a node that isn't running stays
    // silent until resumeEventListenersForTarget reaches that node.
    if (!isNodeRunning(listener->_node)) {
        listener->_paused = true;
    }
}

void EventDispatcher::associateNode(EventListener* listener)
{
    ListenerList*& list = _nodeListenersMap[listener->_node];
    if (!list) {
        list = new ListenerList();
    }
    list->push_back(listener);
}

// Takes the listener out of its node's list and clears _node, which also makes the camera walk
// skip it if it was collected before its removal. Harmless for fixed-priority listeners, whose
// node is null already.
void EventDispatcher::dissociateNode(EventListener* listener)
{
    Node* node = listener->_node;
    listener->_node = nullptr;
    if (!node) {
        return;
    }
    auto it = _nodeListenersMap.find(node);
    if (it == _nodeListenersMap.end()) {
        return;
    }
    eraseFirst(it->second, listener);
    // An empty list must not stay behind: setDirtyForNode and visitTarget take a key in this map
    // to mean that the node has listeners.
    if (it->second->empty()) {
        delete it->second;
        _nodeListenersMap.erase(it);
    }
}

// Ends one registration, wherever it currently stands. A filed listener is erased now or, during a
// dispatch, marked and queued; one still waiting to be added is simply taken off that list. Null
// and unregistered listeners are ignored, so a second call does nothing.
void EventDispatcher::removeEventListener(EventListener* listener)
{
    if (!listener || !listener->_isRegistered) {
        return;
    }
    ListenerList toRelease;
    // Registered and pending removal together mean it was removed and added again in this
    // dispatch. The old entry is queued already, so the search is skipped and only the waiting
    // registration is dropped; queueing the entry twice would release it twice.
    EventListenerVector* listeners = listener->_pendingRemoval ? nullptr : findListeners(listener->_listenerID);
    ListenerList* sceneGraph = listeners ? listeners->getSceneGraphPriorityListeners() : nullptr;
    ListenerList* fixed = listeners ? listeners->getFixedPriorityListeners() : nullptr;
    const bool inSceneGraph = sceneGraph && std::count(sceneGraph->begin(), sceneGraph->end(), listener);
    const bool inFixed = !inSceneGraph && fixed && std::count(fixed->begin(), fixed->end(), listener);

    if (inSceneGraph || inFixed) {
        listener->_isRegistered = false;
        dissociateNode(listener);
        setDirty(listener->_listenerID, inSceneGraph ? SCENE_GRAPH_PRIORITY : FIXED_PRIORITY);
        if (_inDispatch == 0) {
            listeners->erase(listener);
            eraseIfEmpty(listener->_listenerID);
            toRelease.push_back(listener);
        } else {
            // The entry stays where a walk may be reading it; the outermost
            // dispatch drops it, and the reference with it, when it ends.
            listener->_pendingRemoval = true;
            _toRemovedListeners.push_back(listener);
        }
    } else {
        dropFromToAddedListeners([listener](EventListener* added) { return added == listener; }, toRelease);
    }
    // The listener may die here, so this follows the last use of its id and flags.
    releaseAll(toRelease);
}

void EventDispatcher::removeEventListenersForTarget(Node* target, bool recursive)
{
    // Forgets the node as a key before anything else, so neither its old place in the drawing
    // order nor a pending re-sort outlives the listeners.
    _nodePriorityMap.erase(target);
    _dirtyNodes.erase(target);

    auto it = _nodeListenersMap.find(target);
    if (it != _nodeListenersMap.end()) {
        // Works on a copy because removeEventListener takes each listener out of this very list
        // and deletes the list when it becomes empty.
        const ListenerList copy = *it->second;
        for (EventListener* listener : copy) {
            removeEventListener(listener);
        }
    }
    ListenerList toRelease;
    // Waiting listeners aren't in _nodeListenersMap until they are filed, so the loop above can't
    // have met them.
    dropFromToAddedListeners([target](EventListener* added) { return added->_node == target; }, toRelease);
    releaseAll(toRelease);

    if (recursive) {
        const ssize_t count = childrenCount(target);
        for (ssize_t i = 0; i < count; ++i) {
            removeEventListenersForTarget(childAt(target, i), true);
        }
    }
}

// Ends all registrations under one id. Outside a dispatch the whole vector is deleted and the
// references go to toRelease, for the caller to release once its own loop is done; inside a
// dispatch the entries stay and are queued, and toRelease receives only listeners that were still
// waiting to be added.
void EventDispatcher::removeEventListenersForListenerID(const std::string& listenerID, ListenerList& toRelease)
{
    auto it = _listenerMap.find(listenerID);
    if (it != _listenerMap.end()) {
        EventListenerVector* listeners = it->second;
        for (ListenerList* list : {listeners->getSceneGraphPriorityListeners(), listeners->getFixedPriorityListeners()}) {
            if (!list) {
                continue;
            }
            for (EventListener* listener : *list) {
                if (!isLive(listener)) {
                    continue; // removed earlier in this dispatch, already queued
                }
                listener->_isRegistered = false;
                dissociateNode(listener);
                if (_inDispatch == 0) {
                    toRelease.push_back(listener);
                } else {
                    // Queued like a single removal, so it goes when the outermost
                    // dispatch ends rather than at the next dispatch of this id.
                    listener->_pendingRemoval = true;
                    _toRemovedListeners.push_back(listener);
                }
            }
        }
        _priorityDirtyFlagMap.erase(listenerID);
        if (_inDispatch == 0) {
            delete listeners;
            _listenerMap.erase(it);
        }
    }
    dropFromToAddedListeners([&listenerID](EventListener* added) { return added->_listenerID == listenerID; },
                             toRelease);
}

void EventDispatcher::removeAllEventListeners()
{
    // Listeners still waiting to be filed count too: their ids may not be in the map yet.
    std::set<std::string> listenerIDs;
    for (const auto& entry : _listenerMap) {
        listenerIDs.insert(entry.first);
    }
    for (EventListener* added : _toAddedListeners) {
        listenerIDs.insert(added->_listenerID);
    }
    ListenerList toRelease;
    // Iterates over copied ids because the call below erases entries from _listenerMap.
    for (const std::string& listenerID : listenerIDs) {
        if (_internalCustomListenerIDs.count(listenerID) == 0) {
            removeEventListenersForListenerID(listenerID, toRelease);
        }
    }
    releaseAll(toRelease);
}

// Cancels waiting registrations that match and moves their references to toRelease.
// _pendingRemoval is left alone, as it belongs to an older entry that updateListeners still has to
// erase.
void EventDispatcher::dropFromToAddedListeners(const std::function<bool(EventListener*)>& matches,
                                               ListenerList& toRelease)
{
    for (auto it = _toAddedListeners.begin(); it != _toAddedListeners.end();) {
        EventListener* listener = *it;
        if (matches(listener)) {
            listener->_isRegistered = false;
            listener->_node = nullptr;
            toRelease.push_back(listener);
            it = _toAddedListeners.erase(it);
        } else {
            ++it;
        }
    }
}

// Deletes the vector of an id once both lists are gone, together with its dirty flags, so that
// findListeners returning a vector means there is something filed. Callers must still hold the
// listener whose id they pass in, since the string is used after the erase.
void EventDispatcher::eraseIfEmpty(const std::string& listenerID)
{
    auto it = _listenerMap.find(listenerID);
    if (it != _listenerMap.end() && it->second->empty()) {
        _priorityDirtyFlagMap.erase(listenerID);
        delete it->second;
        _listenerMap.erase(it);
    }
}

void EventDispatcher::pauseEventListenersForTarget(Node* target, bool recursive)
{
    auto it = _nodeListenersMap.find(target);
    if (it != _nodeListenersMap.end()) {
        for (EventListener* listener : *it->second) {
            listener->_paused = true;
        }
    }
    // Waiting listeners are found by scanning, since they aren't listed under their node yet.
    // Without this, one added and then paused in the same callback would come to life when filed.
    for (EventListener* added : _toAddedListeners) {
        if (added->_node == target) {
            added->_paused = true;
        }
    }
    if (recursive) {
        const ssize_t count = childrenCount(target);
        for (ssize_t i = 0; i < count; ++i) {
            pauseEventListenersForTarget(childAt(target, i), true);
        }
    }
}

void EventDispatcher::resumeEventListenersForTarget(Node* target, bool recursive)
{
    auto it = _nodeListenersMap.find(target);
    if (it != _nodeListenersMap.end()) {
        for (EventListener* listener : *it->second) {
            listener->_paused = false;
        }
    }
    for (EventListener* added : _toAddedListeners) {
        if (added->_node == target) {
            added->_paused = false;
        }
    }
    // Marks the whole subtree even when the resume isn't recursive. Resuming may follow a change
    // of place in the scene, and the drawing order of the descendants depends on it.
    setDirtyForNode(target);
    if (recursive) {
        const ssize_t count = childrenCount(target);
        for (ssize_t i = 0; i < count; ++i) {
            resumeEventListenersForTarget(childAt(target, i), true);
        }
    }
}

void EventDispatcher::setDirtyForNode(Node* node)
{
    // Nodes without listeners are left out but still descended through, because a child can have
    // listeners when its parent has none.
    if (_nodeListenersMap.count(node) != 0) {
        _dirtyNodes.insert(node);
    }
    const ssize_t count = childrenCount(node);
    for (ssize_t i = 0; i < count; ++i) {
        setDirtyForNode(childAt(node, i));
    }
}

// The flags are bits and accumulate until the next sort: a fixed and a scene-graph change to the
// same id leave both set. A new map entry starts at 0.
void EventDispatcher::setDirty(const std::string& listenerID, int flag)
{
    _priorityDirtyFlagMap[listenerID] |= flag;
}

// Translates moved nodes into ids to re-sort. A node doesn't know the ids concerned, so they are
// read from its listeners; nodes that have lost theirs are skipped.
void EventDispatcher::updateDirtyFlagForSceneGraph()
{
    if (_dirtyNodes.empty()) {
        return;
    }
    for (Node* node : _dirtyNodes) {
        auto it = _nodeListenersMap.find(node);
        if (it == _nodeListenersMap.end()) {
            continue;
        }
        for (EventListener* listener : *it->second) {
            setDirty(listener->_listenerID, SCENE_GRAPH_PRIORITY);
        }
    }
    _dirtyNodes.clear();
}

void EventDispatcher::sortEventListeners(const std::string& listenerID)
{
    auto it = _priorityDirtyFlagMap.find(listenerID);
    if (it == _priorityDirtyFlagMap.end() || it->second == NONE) {
        return;
    }
    const int flag = it->second;
    // Cleared before sorting so that the branch for a missing scene can set its bit again below.
    // Clearing afterwards would wipe that reminder and leave the list unsorted once a scene runs.
    it->second = NONE;

    if (flag & FIXED_PRIORITY) {
        sortEventListenersOfFixedPriority(listenerID);
    }
    if (flag & SCENE_GRAPH_PRIORITY) {
        Node* rootNode = _sceneGraph ? _sceneGraph->getRunningScene() : nullptr;
        if (rootNode) {
            sortEventListenersOfSceneGraphPriority(listenerID, rootNode);
        } else {
            // Ordered at a later dispatch, once a scene runs.
            _priorityDirtyFlagMap[listenerID] = SCENE_GRAPH_PRIORITY;
        }
    }
}

void EventDispatcher::sortEventListenersOfFixedPriority(const std::string& listenerID)
{
    EventListenerVector* listeners = findListeners(listenerID);
    ListenerList* fixed = listeners ? listeners->getFixedPriorityListeners() : nullptr;
    if (!fixed) {
        return;
    }
    // Lower priorities run first, and the stable sort keeps equal ones in the order they were
    // filed. Priorities 3, -5, -1 become -5, -1, 3 and the count below stops at 2, which
    // offerByPriority uses as the split around the scene-graph listeners.
    std::stable_sort(fixed->begin(), fixed->end(), [](const EventListener* a, const EventListener* b) {
        return a->_fixedPriority < b->_fixedPriority;
    });
    ssize_t negatives = 0;
    while (negatives < static_cast<ssize_t>(fixed->size()) && (*fixed)[negatives]->_fixedPriority < 0) {
        ++negatives;
    }
    listeners->setGt0Index(negatives);
}

void EventDispatcher::sortEventListenersOfSceneGraphPriority(const std::string& listenerID, Node* rootNode)
{
    EventListenerVector* listeners = findListeners(listenerID);
    ListenerList* sceneGraph = listeners ? listeners->getSceneGraphPriorityListeners() : nullptr;
    if (!sceneGraph || sceneGraph->empty()) {
        return;
    }
    // Starts the numbering of the whole scene over, so places of nodes that have since left it
    // don't survive. With A, B and C drawn in that order they get 1, 2 and 3, and their listeners
    // are served C, B, A.
    _nodePriorityIndex = 0;
    _nodePriorityMap.clear();
    visitTarget(rootNode, true);

    auto priorityOf = [this](Node* node) {
        auto it = _nodePriorityMap.find(node);
        return it == _nodePriorityMap.end() ? 0 : it->second;
    };
    // The node drawn last comes first; nodes outside the running scene count as 0.
    std::stable_sort(sceneGraph->begin(), sceneGraph->end(),
                     [&priorityOf](const EventListener* a, const EventListener* b) {
                         return priorityOf(a->_node) > priorityOf(b->_node);
                     });
}

// Numbers the nodes that have listeners in drawing order, by global Z order first.
void EventDispatcher::visitTarget(Node* node, bool isRootNode)
{
    // The split below needs the children sorted: the first loop stops at the first one whose local
    // Z isn't negative. Children at -1, 0 and 2 give the order child -1, the node itself, child 0,
    // child 2.
    _sceneGraph->sortAllChildren(node);
    const ssize_t count = _sceneGraph->getChildrenCount(node);
    ssize_t i = 0;
    for (; i < count; ++i) {
        Node* child = _sceneGraph->getChildAt(node, i);
        if (child && _sceneGraph->getLocalZOrder(child) < 0) {
            visitTarget(child, false);
        } else {
            break;
        }
    }
    if (_nodeListenersMap.count(node) != 0) {
        _globalZOrderNodeMap[_sceneGraph->getGlobalZOrder(node)].push_back(node);
    }
    for (; i < count; ++i) {
        Node* child = _sceneGraph->getChildAt(node, i);
        if (child) {
            visitTarget(child, false);
        }
    }

    // Numbers are given only after the recursion has returned to the root, since a node's place
    // depends on the global Z of nodes anywhere in the tree. The collecting map is then emptied
    // for the next sort.
    if (isRootNode) {
        for (const auto& entry : _globalZOrderNodeMap) {
            for (Node* reached : entry.second) {
                _nodePriorityMap[reached] = ++_nodePriorityIndex;
            }
        }
        _globalZOrderNodeMap.clear();
    }
}

void EventDispatcher::dispatchEvent(Event* event)
{
    // A disabled dispatcher drops the event; nothing is kept for later.
    if (!_isEnabled) {
        return;
    }
    updateDirtyFlagForSceneGraph();
    // Everything from here on runs with _inDispatch raised, so the vectors found below stay
    // allocated through the callbacks. The destructor applies the queued changes on each of the
    // return paths.
    DispatchScope scope(*this);

    if (event->getType() == Event::Type::TOUCH) {
        dispatchTouchEvent(static_cast<EventTouch*>(event));
        return;
    }
    const std::string& listenerID = listenerIDFor(event);
    sortEventListeners(listenerID);
    EventListenerVector* listeners = findListeners(listenerID);
    if (!listeners) {
        return;
    }
    // The target is set anew for each listener, because the event object is shared by the whole
    // walk. A true result ends the walk.
    auto onEvent = [event](EventListener* listener) {
        event->setCurrentTarget(listener->_node);
        if (listener->_onEvent) {
            listener->_onEvent(event);
        }
        return event->isStopped();
    };
    // Mouse events take the camera walk that touches use; the other types go straight down the
    // sorted list.
    if (event->getType() == Event::Type::MOUSE) {
        dispatchTouchEventToListeners(listeners, onEvent);
    } else {
        dispatchEventToListeners(listeners, onEvent);
    }
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* optionalUserData)
{
    // The event lives on the stack, so the name and user data need to last only until this call
    // returns.
    EventCustom event(eventName);
    event.setUserData(optionalUserData);
    dispatchEvent(&event);
}

namespace {

// Offers list[from, to) in order (the end read again at each step); true once one stops it.
template <class Offer>
bool offerInOrder(const std::vector<EventListener*>& list, size_t from, size_t to, const Offer& offer)
{
    for (size_t i = from; i < std::min(to, list.size()); ++i) {
        if (offer(list[i])) {
            return true;
        }
    }
    return false;
}

// Negative fixed priorities, then the scene-graph listeners as `offerSceneGraph` walks them,
// then positive ones. Lists are read in place by index: nothing reshapes them during a dispatch.
template <class Listeners, class Offer, class SceneGraphWalk>
void offerByPriority(Listeners* listeners, const Offer& offer, const SceneGraphWalk& offerSceneGraph)
{
    const std::vector<EventListener*>* fixed = listeners->getFixedPriorityListeners();
    // With priorities -2, -1, 3 the split is 2: entries 0 and 1 are offered first, then the scene
    // graph, then entry 2. A stop in either of the first two stages returns before the positive
    // ones.
    const size_t negatives = static_cast<size_t>(listeners->getGt0Index());
    if (fixed && offerInOrder(*fixed, 0, negatives, offer)) {
        return;
    }
    if (offerSceneGraph(listeners->getSceneGraphPriorityListeners())) {
        return;
    }
    if (fixed) {
        offerInOrder(*fixed, std::min(negatives, fixed->size()), SIZE_MAX, offer);
    }
}

} // namespace

template <class Visitor>
void EventDispatcher::dispatchEventToListeners(EventListenerVector* listeners, const Visitor& onEvent)
{
    // The state is tested at the moment of the offer, so a listener that an earlier callback
    // removed, paused or disabled is passed over.
    auto offer = [&onEvent](EventListener* listener) { return isVisitable(listener) && onEvent(listener); };
    offerByPriority(listeners, offer, [&offer](const ListenerList* sceneGraph) {
        return sceneGraph && offerInOrder(*sceneGraph, 0, SIZE_MAX, offer);
    });
}

// As the ordered walk, but scene-graph listeners are offered the event once per
// visible camera of the running scene that sees their node, last camera first.
template <class Visitor>
void EventDispatcher::dispatchTouchEventToListeners(EventListenerVector* listeners, const Visitor& onEvent)
{
    auto offer = [&onEvent](EventListener* listener) { return isVisitable(listener) && onEvent(listener); };
    offerByPriority(listeners, offer, [this, &onEvent](const ListenerList* sceneGraph) {
        Node* scene = _sceneGraph ? _sceneGraph->getRunningScene() : nullptr;
        // Returning false here means not stopped, so positive fixed priorities still get the event
        // when no scene is running.
        if (!sceneGraph || sceneGraph->empty() || !scene) {
            return false;
        }
        ListenerList visitable;
        visitable.reserve(sceneGraph->size());
        // Enabled and paused are read once, ahead of the first camera. A removal during the walk
        // shows up later, through the node that dissociateNode has set to null.
        std::copy_if(sceneGraph->begin(), sceneGraph->end(), std::back_inserter(visitable), isVisitable);

        bool stopped = false;
        const std::vector<Camera*> cameras = _sceneGraph->getRunningSceneCameras();
        for (auto camera = cameras.rbegin(); camera != cameras.rend() && !stopped; ++camera) {
            if (!_sceneGraph->isCameraVisible(*camera)) {
                continue;
            }
            // Set before the callbacks so they can ask the scene graph which camera the offer is
            // for; reset to null after the loop, on a stop as well.
            _sceneGraph->setVisitingCamera(*camera);
            const unsigned short cameraFlag = _sceneGraph->getCameraFlag(*camera);
            for (EventListener* listener : visitable) {
                Node* node = listener->_node;
                // The node's mask and the camera's flag must share a bit. A node with mask 5 is
                // offered the event for the cameras with flags 4 and 1, but not for one with flag
                // 2.
                if (node && (_sceneGraph->getCameraMask(node) & cameraFlag) && onEvent(listener)) {
                    stopped = true;
                    break;
                }
            }
        }
        _sceneGraph->setVisitingCamera(nullptr);
        return stopped;
    });
}

// Serves touches in two rounds. One-by-one listeners see each touch separately and may swallow it;
// the all-at-once listeners then get the remaining ones as a single list. Both vectors are looked
// up before the first callback and stay valid, since nothing is deleted during a dispatch.
void EventDispatcher::dispatchTouchEvent(EventTouch* event)
{
    sortEventListeners(EventListenerTouchOneByOne::LISTENER_ID);
    sortEventListeners(EventListenerTouchAllAtOnce::LISTENER_ID);
    EventListenerVector* oneByOne = findListeners(EventListenerTouchOneByOne::LISTENER_ID);
    EventListenerVector* allAtOnce = findListeners(EventListenerTouchAllAtOnce::LISTENER_ID);
    if (!oneByOne && !allAtOnce) {
        return;
    }

    // What the all-at-once listeners get: the touches nobody swallowed.
    const bool needsMutableSet = oneByOne && allAtOnce;
    std::vector<Touch*> mutableTouches;
    if (allAtOnce) {
        mutableTouches = event->getTouches();
    }
    // Index of the current touch in mutableTouches. It advances only past touches that stay,
    // because an erase moves the next one into the same slot. With A, B, C and A and C swallowed:
    // A goes at 0, B stays and moves it to 1, C goes at 1, leaving B.
    size_t position = 0;

    if (oneByOne) {
        for (size_t t = 0; t < event->getTouches().size(); ++t) {
            Touch* touch = event->getTouches()[t];
            bool isSwallowed = false;
            auto onEvent = [&](EventListener* listener) {
                // The type is tested because the cast below is valid for that type alone, and
                // liveness because the camera walk works from a list collected earlier.
                if (!isLive(listener) || listener->getType() != EventListener::Type::TOUCH_ONE_BY_ONE) {
                    return false;
                }
                auto* touchListener = static_cast<EventListenerTouchOneByOne*>(listener);
                event->setCurrentTarget(touchListener->_node);
                const bool claimed = deliverOneByOne(touchListener, event, touch);
                if (event->isStopped()) {
                    return true;
                }
                // A claim without swallowing lets the touch travel on to the next listener. A
                // listener removed by its own callback doesn't swallow either.
                if (claimed && isLive(touchListener) && touchListener->_needSwallow) {
                    if (needsMutableSet && position < mutableTouches.size()) {
                        mutableTouches.erase(mutableTouches.begin() + static_cast<ssize_t>(position));
                        isSwallowed = true;
                    }
                    return true;
                }
                return false;
            };
            dispatchTouchEventToListeners(oneByOne, onEvent);
            // Stopping the event ends both rounds: later touches aren't offered and the
            // all-at-once listeners get nothing.
            if (event->isStopped()) {
                return;
            }
            if (!isSwallowed) {
                ++position;
            }
        }
    }

    // If every touch was swallowed there is no call at all, rather than one with an empty list.
    if (allAtOnce && !mutableTouches.empty()) {
        auto onEvent = [&](EventListener* listener) {
            if (!isLive(listener) || listener->getType() != EventListener::Type::TOUCH_ALL_AT_ONCE) {
                return false;
            }
            auto* touchListener = static_cast<EventListenerTouchAllAtOnce*>(listener);
            event->setCurrentTarget(touchListener->getAssociatedNode());
            const std::function<void(const std::vector<Touch*>&, Event*)>* callback = nullptr;
            switch (event->getEventCode()) {
            case EventTouch::EventCode::BEGAN: callback = &touchListener->onTouchesBegan; break;
            case EventTouch::EventCode::MOVED: callback = &touchListener->onTouchesMoved; break;
            case EventTouch::EventCode::ENDED: callback = &touchListener->onTouchesEnded; break;
            case EventTouch::EventCode::CANCELLED: callback = &touchListener->onTouchesCancelled; break;
            }
            // Guards against an event code outside the switch and against a callback the listener
            // never set.
            if (callback && *callback) {
                (*callback)(mutableTouches, event);
            }
            return event->isStopped();
        };
        dispatchTouchEventToListeners(allAtOnce, onEvent);
    }
}

// Runs the listener's callback for the touch; answers whether the listener holds it.
bool EventDispatcher::deliverOneByOne(EventListenerTouchOneByOne* listener, EventTouch* event, Touch* touch)
{
    std::vector<Touch*>& claimedTouches = listener->_claimedTouches;
    const EventTouch::EventCode code = event->getEventCode();
    if (code == EventTouch::EventCode::BEGAN) {
        // A listener without onTouchBegan can never claim a touch, so its other callbacks never
        // run. The claim is stored only if the listener survived the callback, yet the answer is
        // still returned; the caller tests liveness itself.
        const bool claimed = listener->onTouchBegan && listener->onTouchBegan(touch, event);
        if (claimed && isLive(listener)) {
            claimedTouches.push_back(touch);
        }
        return claimed;
    }
    // Moves, ends and cancels go only to listeners that claimed this touch when it began, matched
    // by pointer.
    if (std::find(claimedTouches.begin(), claimedTouches.end(), touch) == claimedTouches.end()) {
        return false;
    }
    switch (code) {
    case EventTouch::EventCode::MOVED:
        if (listener->onTouchMoved) {
            listener->onTouchMoved(touch, event);
        }
        // The claim stays in place, as further moves or the end are still to come.
        return true;
    case EventTouch::EventCode::ENDED:
        if (listener->onTouchEnded) {
            listener->onTouchEnded(touch, event);
        }
        break;
    case EventTouch::EventCode::CANCELLED:
        if (listener->onTouchCancelled) {
            listener->onTouchCancelled(touch, event);
        }
        break;
    default:
        return true;
    }
    // Looked up again: the callback may have changed the list. Dropped even when
    // the listener was removed meanwhile, so no stale pointer outlives the touch.
    auto it = std::find(claimedTouches.begin(), claimedTouches.end(), touch);
    if (it != claimedTouches.end()) {
        claimedTouches.erase(it);
    }
    return true;
}

// The end of the outermost dispatch: drop what was removed, file what was added,
// and only then release, so a destructor that comes back here finds everything
// consistent and nothing being walked.
void EventDispatcher::updateListeners()
{
    ListenerList toRelease;
    if (!_toRemovedListeners.empty()) {
        // Works on local copies with the member lists already emptied, so calls that come back
        // during the releases start from clean queues.
        toRelease = _toRemovedListeners;
        _toRemovedListeners.clear();
        for (EventListener* listener : toRelease) {
            // Removals go before additions: for a listener that was removed and added again, erase
            // must find the old entry, and the flag must be down before the new one can be served.
            listener->_pendingRemoval = false;
            if (EventListenerVector* listeners = findListeners(listener->_listenerID)) {
                listeners->erase(listener);
                eraseIfEmpty(listener->_listenerID);
            }
        }
    }
    if (!_toAddedListeners.empty()) {
        const ListenerList added = _toAddedListeners;
        _toAddedListeners.clear();
        for (EventListener* listener : added) {
            // Takes no new reference, since addEventListener retained the listener when it was
            // queued.
            forceAddEventListener(listener);
        }
    }
    releaseAll(toRelease);
}

} // namespace kite
