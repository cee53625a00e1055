/*
 * Implements the base node of the scene graph: a tree whose nodes are entered, drawn, updated and
 * torn down by recursive calls from parent to child. Adding or reordering a child stamps a sort
 * key and raises a dirty flag; the sort waits for the next visit, which draws negative-z children,
 * then the node, then the rest. Transform and size changes travel down that visit as flag bits,
 * while colour and opacity are pushed down at once by their setters where cascading is on.
 * Scheduler, action manager and event dispatcher are reference counted, and follow the node's
 * enter and exit through resume and pause.
 */
#include "scene/nodes/Node.h"

#include "foundation/ScriptSupport.h"
#include "foundation/StringUtils.h"
#include "foundation/events/EventDispatcher.h"
#include "renderer/GLProgramState.h"
#include "scene/actions/Action.h"
#include "scene/actions/ActionManager.h"
#include "scene/nodes/Camera.h"
#include "scene/nodes/ComponentContainer.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"

#include <algorithm>
#include <new>
#include <regex>
#include <vector>

namespace kite {

namespace {

// Pre-incremented, so the first stamp handed out is 1.
uint32_t s_globalOrderOfArrival = 0;

// Script kinds: the first is told after a node's own work, the second asked before it.
constexpr int kScriptTypeNotifiedAfter = 1;
constexpr int kScriptTypeAskedFirst = 2;

// Script node actions.
enum ScriptNodeAction { kScriptEnter = 0, kScriptExit = 1, kScriptEnterTransitionDidFinish = 2,
                        kScriptExitTransitionDidStart = 3, kScriptCleanup = 4 };

// Puts z above the low 32 bits and the arrival stamp into them, so one integer compare orders by z
// first and arrival second. Z -1 with stamp 5 gives -4294967291, which sorts below z 0 with stamp
// 1, whose key is 1.
int64_t makeSortKey(int localZOrder, uint32_t orderOfArrival)
{
    // Multiplies instead of shifting because a left shift of a negative value is undefined before
    // C++20.
    return static_cast<int64_t>(localZOrder) * (int64_t{1} << 32) + static_cast<int64_t>(orderOfArrival);
}

// Scales by parent / 255 and drops the fraction: 200 under 128 is 100.39, stored as 100. A parent
// of 255 returns the value unchanged, which the cascade code uses as its neutral input.
uint8_t scaledChannel(uint8_t value, uint8_t parent)
{
    return static_cast<uint8_t>(static_cast<double>(value) * static_cast<double>(parent) / 255.0);
}

// One expression a segment of the path, compiled once for the whole search; false when a
// segment is not a valid expression (such a path matches nothing).
bool compilePath(const std::string& path, std::vector<std::regex>* segments)
{
    // "a/b" yields two expressions and an empty path yields one empty expression, so after success
    // the list has at least one entry and the search can start at index 0.
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        const size_t count = slash == std::string::npos ? std::string::npos : slash - start;
        try {
            segments->emplace_back(path.substr(start, count), std::regex::ECMAScript);
        } catch (const std::regex_error&) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
        start = slash + 1;
    }
}

// The children of node matching segments[index], and so on down the path; true once the
// callback ends the search.
bool enumerateSegments(const Node* node, const std::vector<std::regex>& segments, size_t index,
                       const std::function<bool(Node*)>& callback)
{
    const bool last = index + 1 == segments.size();
    for (Node* child : node->getChildren()) {
        // The expression has to cover the whole name: "enemy" does not match "enemy2", but
        // "enemy[0-9]+" does.
        if (!std::regex_match(child->getName(), segments[index])) {
            continue;
        }
        // The callback sees matches of the last segment alone; nodes matched earlier in the path
        // just lead further down. A true result unwinds all levels at once.
        if (last ? callback(child) : enumerateSegments(child, segments, index + 1, callback)) {
            return true;
        }
    }
    return false;
}

// Tries the full path below this node, then below each descendant in turn, depth first, so "a/b"
// is found at any depth. The starting node's own name is not tested.
bool enumerateRecursive(const Node* node, const std::vector<std::regex>& segments,
                        const std::function<bool(Node*)>& callback)
{
    if (enumerateSegments(node, segments, 0, callback)) {
        return true;
    }
    for (const Node* child : node->getChildren()) {
        if (enumerateRecursive(child, segments, callback)) {
            return true;
        }
    }
    return false;
}

} // namespace

Node::Node() : _director(Director::getInstance())
{
    _scheduler = _director->getScheduler();
    KITE_SAFE_RETAIN(_scheduler);
    _actionManager = _director->getActionManager();
    KITE_SAFE_RETAIN(_actionManager);
    _eventDispatcher = _director->getEventDispatcher();
    KITE_SAFE_RETAIN(_eventDispatcher);
    // The kind is stored at construction; the lifecycle methods branch on the stored value instead
    // of asking the engine again.
    if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine()) {
        _scriptType = engine->getScriptType();
    }
}

// Takes this node out of each service before giving up the reference to it, since the service may
// be gone after the release. Neither onExit nor cleanup is called from here.
Node::~Node()
{
    KITE_SAFE_RELEASE_NULL(_userObject);
    // Works through the container, so it has to come before the delete.
    removeAllComponents();
    delete _componentContainer;
    _componentContainer = nullptr;
    KITE_SAFE_RELEASE_NULL(_glProgramState);
    // A child may be kept alive by another reference, so its parent pointer is cleared before this
    // node's memory goes away.
    for (Node* child : _children) {
        child->_parent = nullptr;
    }
    if (_actionManager) {
        _actionManager->removeAllActionsFromTarget(this);
    }
    if (_scheduler) {
        _scheduler->unscheduleAllForTarget(this);
    }
    KITE_SAFE_RELEASE(_actionManager);
    KITE_SAFE_RELEASE(_scheduler);
    if (_eventDispatcher) {
        _eventDispatcher->removeEventListenersForTarget(this);
    }
    KITE_SAFE_RELEASE(_eventDispatcher);
    delete[] _additionalTransform;
}

bool Node::init()
{
    return true;
}

std::string Node::getDescription() const
{
    return StringUtils::format("<Node | Tag = %d", _tag);
}

// ---- z order -------------------------------------------------------------------------------

void Node::setLocalZOrder(int localZOrder)
{
    // Setting the current value again keeps the node's place among its siblings. A real change
    // gets a new arrival stamp through the parent, so the node lands behind siblings that already
    // have that z.
    if (localZOrder == _localZOrder) {
        return;
    }
    assignLocalZOrder(localZOrder);
    if (_parent) {
        _parent->reorderChild(this, localZOrder);
    }
    setDirtyForEventDispatcher();
}

// The sort reads the key alone, so z and key have to be written together.
void Node::assignLocalZOrder(int localZOrder)
{
    _localZOrder = localZOrder;
    _sortKey = makeSortKey(_localZOrder, _orderOfArrival);
}

// Global z is not part of the sort key, so no sibling sort is requested here.
void Node::setGlobalZOrder(float globalZOrder)
{
    if (globalZOrder != _globalZOrder) {
        _globalZOrder = globalZOrder;
        setDirtyForEventDispatcher();
    }
}

void Node::updateOrderOfArrival()
{
    _orderOfArrival = ++s_globalOrderOfArrival;
    _sortKey = makeSortKey(_localZOrder, _orderOfArrival);
}

// The new stamp moves the child even when z stays the same: with siblings stamped 1 and 2 at z 0,
// reordering the first gives it 3, and it is then drawn after the second.
void Node::reorderChild(Node* child, int localZOrder)
{
    if (!child) {
        return;
    }
    _reorderChildDirty = true;
    child->updateOrderOfArrival();
    child->assignLocalZOrder(localZOrder);
}

void Node::sortAllChildren()
{
    if (!_reorderChildDirty) {
        return;
    }
    // std::sort is not stable; the differing arrival stamps inside the keys are what keep siblings
    // of equal z in arrival order.
    std::sort(_children.begin(), _children.end(),
              [](const Node* a, const Node* b) { return a->_sortKey < b->_sortKey; });
    _reorderChildDirty = false;
    setDirtyForEventDispatcher();
}

void Node::setDirtyForEventDispatcher()
{
    if (_eventDispatcher) {
        _eventDispatcher->setDirtyForNode(this);
    }
}

// ---- adding children -----------------------------------------------------------------------

void Node::addChild(Node* child)
{
    // The child's own z and name are read to build the call, so null has to be ruled out here and
    // not just in the helper.
    if (child) {
        addChild(child, child->_localZOrder, child->_name);
    }
}

void Node::addChild(Node* child, int localZOrder)
{
    if (child) {
        addChild(child, localZOrder, child->_name);
    }
}

void Node::addChild(Node* child, int localZOrder, int tag)
{
    // The empty string is a filler: with setTag true the helper does not touch the child's name.
    addChildHelper(child, localZOrder, tag, std::string(), true);
}

void Node::addChild(Node* child, int localZOrder, const std::string& name)
{
    addChildHelper(child, localZOrder, INVALID_TAG, name, false);
}

// Writes either the tag or the name, as setTag says, and leaves the other as the child had it.
// List entry, z, parent and stamp are all in place before enterAddedChild, so the child's onEnter
// can already look up its parent and scene.
void Node::addChildHelper(Node* child, int localZOrder, int tag, const std::string& name, bool setTag)
{
    if (!child) {
        return;
    }
    if (_children.empty()) {
        _children.reserve(4);
    }
    _transformUpdated = true;
    _reorderChildDirty = true;
    _children.pushBack(child);
    child->assignLocalZOrder(localZOrder);
    if (setTag) {
        child->setTag(tag);
    } else {
        child->setName(name);
    }
    child->setParent(this);
    child->updateOrderOfArrival();
    enterAddedChild(child);
}

void Node::enterAddedChild(Node* child)
{
    // Under a node that is not running the child is left alone, because the node's own onEnter
    // will enter it later. During a transition it gets onEnter now and the second callback from
    // the parent's onEnterTransitionDidFinish.
    if (_running) {
        child->onEnter();
        if (_isTransitionFinished) {
            child->onEnterTransitionDidFinish();
        }
    }
    // Recomputes this node and its children, which is how the new child takes on the inherited
    // colour; opacity follows the same way.
    if (_cascadeColorEnabled) {
        updateCascadeColor();
    }
    if (_cascadeOpacityEnabled) {
        updateCascadeOpacity();
    }
}

// ---- removing children ---------------------------------------------------------------------

void Node::removeFromParent()
{
    removeFromParentAndCleanup(true);
}

void Node::removeFromParentAndCleanup(bool cleanup)
{
    if (_parent) {
        _parent->removeChild(this, cleanup);
    }
}

void Node::removeChild(Node* child, bool cleanup)
{
    if (_children.empty()) {
        return;
    }
    // A node that is not a child here gives a negative index, and the call does nothing.
    const ssize_t index = _children.getIndex(child);
    if (index >= 0) {
        detachChild(child, index, cleanup);
    }
}

// The parent pointer is cleared last, so the exit callbacks can still reach the parent. With
// doCleanup false the child keeps its actions and timers, paused by onExit if it was running, and
// they go on when it is added again.
void Node::exitRemovedChild(Node* child, bool doCleanup)
{
    if (_running) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (doCleanup) {
        child->cleanup();
    }
    child->setParent(nullptr);
}

void Node::detachChild(Node* child, ssize_t index, bool doCleanup)
{
    exitRemovedChild(child, doCleanup);
    // The exit callbacks may have changed the children: erase the child where it is now.
    if (index < _children.size() && _children.at(index) == child) {
        _children.erase(index);
    } else {
        _children.eraseObject(child);
    }
}

void Node::removeChildByTag(int tag, bool cleanup)
{
    // Removes the first match in list order; further children with the same tag stay.
    if (Node* child = getChildByTag(tag)) {
        removeChild(child, cleanup);
    }
}

void Node::removeChildByName(const std::string& name, bool cleanup)
{
    if (Node* child = getChildByName(name)) {
        removeChild(child, cleanup);
    }
}

void Node::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void Node::removeAllChildrenWithCleanup(bool cleanup)
{
    // The size is read at each step, so a child appended by an exit callback is also exited before
    // the list is cleared.
    for (ssize_t i = 0; i < _children.size(); ++i) {
        exitRemovedChild(_children.at(i), cleanup);
    }
    _children.clear();
}

// ---- finding children ----------------------------------------------------------------------

Node* Node::getChildByTag(int tag) const
{
    for (Node* child : _children) {
        if (child->_tag == tag) {
            return child;
        }
    }
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const
{
    const size_t hash = std::hash<std::string>()(name);
    for (Node* child : _children) {
        // The hash rejects differing names cheaply; the string compare settles collisions.
        if (child->_hashOfName == hash && child->_name == name) {
            return child;
        }
    }
    return nullptr;
}

void Node::enumerateChildren(const std::string& name, std::function<bool(Node*)> callback) const
{
    if (!callback) {
        return;
    }
    // Strips the two optional markers and searches for what is left. For "//enemy/.." the start
    // becomes 2 and the count goes from 10 to 8 to 5, leaving "enemy", looked up at any depth
    // below the parent.
    const size_t length = name.length();
    size_t start = 0;
    size_t count = length;
    bool recursive = false;
    if (length > 2 && name[0] == '/' && name[1] == '/') {
        recursive = true;
        start = 2;
        count -= 2;
    }
    bool fromParent = false;
    if (length > 3 && name.compare(length - 3, 3, "/..") == 0) {
        fromParent = true;
        count -= 3;
    }
    const std::string path = name.substr(start, count);

    const Node* from = this;
    if (fromParent) {
        from = _parent;
        if (!from) {
            return;
        }
    }
    // The whole path is compiled before the walk, so a bad expression in a late segment stops the
    // search before the callback has run at all.
    std::vector<std::regex> segments;
    if (!compilePath(path, &segments)) {
        return;
    }
    if (recursive) {
        enumerateRecursive(from, segments, callback);
    } else {
        enumerateSegments(from, segments, 0, callback);
    }
}

void Node::setParent(Node* parent)
{
    _parent = parent;
    // The matrix built under the former parent no longer applies, so the next visit has to rebuild
    // it even if the node has not moved.
    _transformDirty = _inverseDirty = _transformUpdated = true;
}

Scene* Node::getScene() const
{
    // A node without a parent gives null, even if it is itself a Scene. A detached tree gives null
    // too, through the dynamic_cast on its root.
    if (!_parent) {
        return nullptr;
    }
    const Node* root = _parent;
    while (root->_parent) {
        root = root->_parent;
    }
    return dynamic_cast<Scene*>(const_cast<Node*>(root));
}

// ---- labels --------------------------------------------------------------------------------

void Node::setName(const std::string& name)
{
    _name = name;
    // getChildByName compares the hash first, so a stale one would hide the node.
    _hashOfName = std::hash<std::string>()(name);
}

void Node::setUserObject(Ref* userObject)
{
    // Retaining first keeps the object alive when the same one is set again.
    KITE_SAFE_RETAIN(userObject);
    KITE_SAFE_RELEASE(_userObject);
    _userObject = userObject;
}

// ---- lifecycle -----------------------------------------------------------------------------

void Node::onEnter()
{
    // If the script answers true, nothing below runs: no callback, no components, no children, and
    // _running is not set here.
    if (_scriptType == kScriptTypeAskedFirst
        && ScriptEngineManager::sendNodeEventOrClearScriptCall(this, kScriptEnter)) {
        return;
    }
    if (_onEnterCallback) {
        _onEnterCallback();
    }
    _isTransitionFinished = false;
    if (_componentContainer && !_componentContainer->isEmpty()) {
        _componentContainer->onEnter();
    }
    // _running is still false, so a child added by an enter callback is not entered by addChild.
    // The size is read again at each step, so this loop reaches it and enters it once.
    for (ssize_t i = 0; i < _children.size(); ++i) {
        _children.at(i)->onEnter();
    }
    resume();
    _running = true;
    if (_scriptType == kScriptTypeNotifiedAfter) {
        ScriptEngineManager::sendNodeEvent(this, kScriptEnter);
    }
}

void Node::onEnterTransitionDidFinish()
{
    if (_scriptType == kScriptTypeAskedFirst
        && ScriptEngineManager::sendNodeEventOrClearScriptCall(this, kScriptEnterTransitionDidFinish)) {
        return;
    }
    if (_onEnterTransitionDidFinishCallback) {
        _onEnterTransitionDidFinishCallback();
    }
    // From here on enterAddedChild gives a new child both enter callbacks in a row.
    _isTransitionFinished = true;
    for (ssize_t i = 0; i < _children.size(); ++i) {
        _children.at(i)->onEnterTransitionDidFinish();
    }
    if (_scriptType == kScriptTypeNotifiedAfter) {
        ScriptEngineManager::sendNodeEvent(this, kScriptEnterTransitionDidFinish);
    }
}

void Node::onExitTransitionDidStart()
{
    if (_scriptType == kScriptTypeAskedFirst
        && ScriptEngineManager::sendNodeEventOrClearScriptCall(this, kScriptExitTransitionDidStart)) {
        return;
    }
    if (_onExitTransitionDidStartCallback) {
        _onExitTransitionDidStartCallback();
    }
    // Only announces the exit; _running and the services stay as they are until onExit.
    for (ssize_t i = 0; i < _children.size(); ++i) {
        _children.at(i)->onExitTransitionDidStart();
    }
    if (_scriptType == kScriptTypeNotifiedAfter) {
        ScriptEngineManager::sendNodeEvent(this, kScriptExitTransitionDidStart);
    }
}

void Node::onExit()
{
    if (_scriptType == kScriptTypeAskedFirst
        && ScriptEngineManager::sendNodeEventOrClearScriptCall(this, kScriptExit)) {
        return;
    }
    if (_onExitCallback) {
        _onExitCallback();
    }
    if (_componentContainer && !_componentContainer->isEmpty()) {
        _componentContainer->onExit();
    }
    // Stops this node before its children exit, the reverse of onEnter, which resumes after them.
    pause();
    _running = false;
    for (ssize_t i = 0; i < _children.size(); ++i) {
        _children.at(i)->onExit();
    }
    if (_scriptType == kScriptTypeNotifiedAfter) {
        ScriptEngineManager::sendNodeEvent(this, kScriptExit);
    }
}

void Node::cleanup()
{
    // Unlike in enter and exit, the script's answer is ignored: actions and timers are removed
    // either way. Event listeners stay registered; they go in the destructor or when the
    // dispatcher is replaced.
    if (_scriptType == kScriptTypeAskedFirst) {
        ScriptEngineManager::sendNodeEventOrClearScriptCall(this, kScriptCleanup);
    } else if (_scriptType == kScriptTypeNotifiedAfter) {
        ScriptEngineManager::sendNodeEvent(this, kScriptCleanup);
    }
    stopAllActions();
    if (_scheduler) {
        _scheduler->unscheduleAllForTarget(this);
    }
    for (ssize_t i = 0; i < _children.size(); ++i) {
        _children.at(i)->cleanup();
    }
}

// ---- visit and draw ------------------------------------------------------------------------

void Node::draw(Renderer*, const Mat4&, uint32_t) {}

void Node::draw()
{
    // Uses the matrix stored by the latest visit; nothing is recomputed here.
    draw(_director->getRenderer(), _modelViewTransform, FLAGS_TRANSFORM_DIRTY);
}

void Node::visit()
{
    // Passing the dirty flag makes the subtree rebuild its matrices from the director's current
    // one, since each visit hands inherited flags on.
    visit(_director->getRenderer(), _director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW),
          FLAGS_TRANSFORM_DIRTY);
}

void Node::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible) {
        return;
    }
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    // Pairs with the pop at the end; a return added in between would leave the stack one level too
    // deep for the siblings.
    _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    const bool visibleByCamera = isVisitableByVisitingCamera();
    if (!_children.empty()) {
        sortAllChildren();
        // The size is read again each time: a visit may remove children.
        ssize_t i = 0;
        // Depends on the sort just done, which lets it stop at the first z of 0 or more. With z
        // values -2, -1, 0 and 3 it leaves i at 2, and the second loop carries on from there after
        // the node's own draw.
        for (; i < _children.size(); ++i) {
            Node* child = _children.at(i);
            if (child && child->_localZOrder < 0) {
                child->visit(renderer, _modelViewTransform, flags);
            } else {
                break;
            }
        }
        // The camera mask holds back this node's drawing alone; children are visited regardless
        // and test their own masks.
        if (visibleByCamera) {
            draw(renderer, _modelViewTransform, flags);
        }
        for (; i < _children.size(); ++i) {
            _children.at(i)->visit(renderer, _modelViewTransform, flags);
        }
    } else if (visibleByCamera) {
        draw(renderer, _modelViewTransform, flags);
    }

    _director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

uint32_t Node::processParentFlags(const Mat4& parentTransform, uint32_t parentFlags)
{
    // Turns the fraction into a position when the fraction or the parent's size has changed: 0.5
    // of a width of 480 gives x = 240. It has to precede the matrix work below, which uses the
    // position.
    if (_usingNormalizedPosition && _parent
        && ((parentFlags & FLAGS_CONTENT_SIZE_DIRTY) || _normalizedPositionDirty)) {
        const Size& size = _parent->getContentSize();
        _position.x = _normalizedPosition.x * size.width;
        _position.y = _normalizedPosition.y * size.height;
        markTransformDirty();
        _normalizedPositionDirty = false;
    }
    // Leaves before the dirty marks are cleared, so a later camera that does see this node still
    // finds the change.
    if (!isVisitableByVisitingCamera()) {
        return parentFlags;
    }
    // Starts from the parent's flags, so one moved ancestor forces a rebuild in the nodes below
    // it.
    uint32_t flags = parentFlags;
    flags |= _transformUpdated ? FLAGS_TRANSFORM_DIRTY : 0;
    flags |= _contentSizeDirty ? FLAGS_CONTENT_SIZE_DIRTY : 0;
    if (flags & FLAGS_DIRTY_MASK) {
        _modelViewTransform = transform(parentTransform);
    }
    _transformUpdated = false;
    _contentSizeDirty = false;
    return flags;
}

bool Node::isVisitableByVisitingCamera() const
{
    const Camera* camera = Camera::getVisitingCamera();
    // With no visiting camera the node counts as visible. Otherwise one shared bit is enough: mask
    // 5 meets camera flag 4 but not flag 2.
    return !camera || (camera->getCameraFlag() & _cameraMask) != 0;
}

Mat4 Node::transform(const Mat4& parentTransform)
{
    Mat4 result;
    // The order of the operands matters, as matrix multiplication does not commute.
    Mat4::multiply(parentTransform, getNodeToParentTransform(), &result);
    return result;
}

// ---- services ------------------------------------------------------------------------------

void Node::setEventDispatcher(EventDispatcher* dispatcher)
{
    if (dispatcher == _eventDispatcher) {
        return;
    }
    // Listeners are dropped, not moved to the new dispatcher, and this has to happen while the old
    // one is still held. The action manager and scheduler setters do the same with actions and
    // timers.
    if (_eventDispatcher) {
        _eventDispatcher->removeEventListenersForTarget(this);
    }
    KITE_SAFE_RETAIN(dispatcher);
    KITE_SAFE_RELEASE(_eventDispatcher);
    _eventDispatcher = dispatcher;
}

void Node::setActionManager(ActionManager* actionManager)
{
    if (actionManager == _actionManager) {
        return;
    }
    if (_actionManager) {
        _actionManager->removeAllActionsFromTarget(this);
    }
    KITE_SAFE_RETAIN(actionManager);
    KITE_SAFE_RELEASE(_actionManager);
    _actionManager = actionManager;
}

void Node::setScheduler(Scheduler* scheduler)
{
    if (scheduler == _scheduler) {
        return;
    }
    if (_scheduler) {
        _scheduler->unscheduleAllForTarget(this);
    }
    KITE_SAFE_RETAIN(scheduler);
    KITE_SAFE_RELEASE(_scheduler);
    _scheduler = scheduler;
}

Action* Node::runAction(Action* action)
{
    if (_actionManager) {
        // The last argument is true while the node is not running; resume() in onEnter later takes
        // care of actions added before entry. Without a manager the action is returned without
        // being started.
        _actionManager->addAction(action, this, !_running);
    }
    return action;
}

void Node::stopAllActions()
{
    if (_actionManager) {
        _actionManager->removeAllActionsFromTarget(this);
    }
}

void Node::pause()
{
    if (_scheduler) {
        _scheduler->pauseTarget(this);
    }
    if (_actionManager) {
        _actionManager->pauseTarget(this);
    }
    if (_eventDispatcher) {
        _eventDispatcher->pauseEventListenersForTarget(this);
    }
}

void Node::resume()
{
    if (_scheduler) {
        _scheduler->resumeTarget(this);
    }
    if (_actionManager) {
        _actionManager->resumeTarget(this);
    }
    if (_eventDispatcher) {
        _eventDispatcher->resumeEventListenersForTarget(this);
    }
}

void Node::update(float delta)
{
    if (_componentContainer && !_componentContainer->isEmpty()) {
        // Drives the components, so an override of update that skips this base version leaves them
        // without their visit.
        _componentContainer->visit(delta);
    }
}

// ---- shader state --------------------------------------------------------------------------

GLProgram* Node::getGLProgram() const
{
    return _glProgramState ? _glProgramState->getGLProgram() : nullptr;
}

void Node::setGLProgramState(GLProgramState* glProgramState)
{
    if (glProgramState == _glProgramState) {
        return;
    }
    // Releasing before retaining works because the early return has ruled out the same object.
    KITE_SAFE_RELEASE(_glProgramState);
    _glProgramState = glProgramState;
    if (_glProgramState) {
        _glProgramState->retain();
        _glProgramState->setNodeBinding(this);
    }
}

void Node::setGLProgram(GLProgram* glProgram)
{
    // Compares programs, not states: a state that already uses this program is kept.
    if (_glProgramState && _glProgramState->getGLProgram() == glProgram) {
        return;
    }
    KITE_SAFE_RELEASE_NULL(_glProgramState);
    _glProgramState = GLProgramState::getOrCreateWithGLProgram(glProgram);
    if (_glProgramState) {
        _glProgramState->retain();
        _glProgramState->setNodeBinding(this);
    }
}

// ---- components ----------------------------------------------------------------------------

Component* Node::getComponent(const std::string& name)
{
    return _componentContainer ? _componentContainer->get(name) : nullptr;
}

bool Node::addComponent(Component* component)
{
    if (!_componentContainer) {
        _componentContainer = new ComponentContainer(this);
    }
    // Components are visited from update(), so the node has to be scheduled for it.
    scheduleUpdate();
    return _componentContainer->add(component);
}

bool Node::removeComponent(const std::string& name)
{
    return _componentContainer && _componentContainer->remove(name);
}

bool Node::removeComponent(Component* component)
{
    return _componentContainer && _componentContainer->remove(component);
}

void Node::removeAllComponents()
{
    if (_componentContainer) {
        _componentContainer->removeAll();
    }
}

void Node::scheduleUpdate()
{
    scheduleUpdateWithPriority(0);
}

void Node::scheduleUpdateWithPriority(int priority)
{
    if (_scheduler) {
        _scheduler->scheduleUpdate(this, priority, !_running);
    }
}

void Node::unscheduleUpdate()
{
    if (_scheduler) {
        _scheduler->unscheduleUpdate(this);
    }
}

void Node::schedule(SEL_SCHEDULE selector, float interval)
{
    if (_scheduler) {
        // Interval, repeat count and delay go in that order; scheduleOnce below passes a repeat
        // count of 0 and uses the delay instead.
        _scheduler->schedule(selector, this, interval, kRepeatForever, 0.0f, !_running);
    }
}

void Node::scheduleOnce(SEL_SCHEDULE selector, float delay)
{
    if (_scheduler) {
        _scheduler->schedule(selector, this, 0.0f, 0, delay, !_running);
    }
}

void Node::unschedule(SEL_SCHEDULE selector)
{
    if (selector && _scheduler) {
        _scheduler->unschedule(selector, this);
    }
}

// ---- colour and opacity --------------------------------------------------------------------

void Node::setOpacity(uint8_t opacity)
{
    // The displayed value set here is provisional: under a cascading parent displayed at 128, an
    // opacity of 200 is shown as 100 once the next call returns.
    _displayedOpacity = _realOpacity = opacity;
    updateCascadeOpacity();
}

void Node::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // Starts from the real opacity, not the displayed one, so repeated calls do not fade the node
    // further.
    _displayedOpacity = scaledChannel(_realOpacity, parentOpacity);
    updateColor();
    if (_cascadeOpacityEnabled) {
        for (ssize_t i = 0; i < _children.size(); ++i) {
            _children.at(i)->updateDisplayedOpacity(_displayedOpacity);
        }
    }
}

void Node::setCascadeOpacityEnabled(bool cascadeOpacityEnabled)
{
    if (_cascadeOpacityEnabled == cascadeOpacityEnabled) {
        return;
    }
    _cascadeOpacityEnabled = cascadeOpacityEnabled;
    if (cascadeOpacityEnabled) {
        updateCascadeOpacity();
    } else {
        disableCascadeOpacity();
    }
}

void Node::updateCascadeOpacity()
{
    // 255 stands for no influence, used for a root or under a parent that does not cascade.
    uint8_t parentOpacity = 255;
    if (_parent && _parent->isCascadeOpacityEnabled()) {
        parentOpacity = _parent->getDisplayedOpacity();
    }
    updateDisplayedOpacity(parentOpacity);
}

void Node::disableCascadeOpacity()
{
    _displayedOpacity = _realOpacity;
    for (ssize_t i = 0; i < _children.size(); ++i) {
        // Passing 255 gives each child back its own opacity, which it hands on if it cascades
        // itself.
        _children.at(i)->updateDisplayedOpacity(255);
    }
}

void Node::setColor(const Color3B& color)
{
    _displayedColor = _realColor = color;
    updateCascadeColor();
}

// Works per channel on the real colour: (255, 100, 0) under (128, 255, 255) is displayed as (128,
// 100, 0). The recursion ends at nodes with cascading off.
void Node::updateDisplayedColor(const Color3B& parentColor)
{
    _displayedColor.r = scaledChannel(_realColor.r, parentColor.r);
    _displayedColor.g = scaledChannel(_realColor.g, parentColor.g);
    _displayedColor.b = scaledChannel(_realColor.b, parentColor.b);
    updateColor();
    if (_cascadeColorEnabled) {
        for (ssize_t i = 0; i < _children.size(); ++i) {
            _children.at(i)->updateDisplayedColor(_displayedColor);
        }
    }
}

void Node::setCascadeColorEnabled(bool cascadeColorEnabled)
{
    if (_cascadeColorEnabled == cascadeColorEnabled) {
        return;
    }
    _cascadeColorEnabled = cascadeColorEnabled;
    if (cascadeColorEnabled) {
        updateCascadeColor();
    } else {
        disableCascadeColor();
    }
}

void Node::updateCascadeColor()
{
    Color3B parentColor = Color3B::WHITE;
    if (_parent && _parent->isCascadeColorEnabled()) {
        parentColor = _parent->getDisplayedColor();
    }
    updateDisplayedColor(parentColor);
}

void Node::disableCascadeColor()
{
    // Touches the children alone: this node's displayed colour depends on its parent's switch, not
    // on its own.
    for (ssize_t i = 0; i < _children.size(); ++i) {
        _children.at(i)->updateDisplayedColor(Color3B::WHITE);
    }
}

void Node::setCameraMask(unsigned short mask, bool applyChildren)
{
    _cameraMask = mask;
    // Visiting does not inherit masks, so without applyChildren the children keep theirs. Adding a
    // child later does not pass the mask on either.
    if (applyChildren) {
        for (ssize_t i = 0; i < _children.size(); ++i) {
            _children.at(i)->setCameraMask(mask, applyChildren);
        }
    }
}

} // namespace kite
