/*
 * Keeps a second list of children beside a node's ordinary ones and carries entering, exiting,
 * cleanup, drawing, colour, opacity and camera mask through to it. Adding or reordering a
 * protected child marks the list dirty, and visit sorts it before walking both lists around the
 * node's own draw. Each lifecycle override runs Node's version first and then repeats the call on
 * the protected children.
 */
#include "scene/ProtectedNode.h"

#include "foundation/Log.h"
#include "scene/Director.h"

#include <algorithm>

namespace kite {

namespace {

// Multiplies two bytes as fractions of 255 and truncates: 200 under a parent of 128 gives 100.39,
// stored as 100. A parent of 255 leaves the value unchanged.
uint8_t scaled(uint8_t value, uint8_t parent)
{
    return static_cast<uint8_t>(static_cast<double>(value) * static_cast<double>(parent) / 255.0);
}

// Orders by local z first. Children of equal z keep the order in which they were added or last
// reordered, since both renew the order of arrival.
bool arrivesFirst(const Node* a, const Node* b)
{
    if (a->getLocalZOrder() != b->getLocalZOrder()) {
        return a->getLocalZOrder() < b->getLocalZOrder();
    }
    return a->getOrderOfArrival() < b->getOrderOfArrival();
}

} // namespace

ProtectedNode::ProtectedNode() = default;

ProtectedNode::~ProtectedNode()
{
    removeAllProtectedChildrenWithCleanup(true);
}

void ProtectedNode::addProtectedChild(Node* child)
{
    if (child) {
        addProtectedChild(child, child->getLocalZOrder(), child->getTag());
    }
}

void ProtectedNode::addProtectedChild(Node* child, int localZOrder)
{
    if (child) {
        addProtectedChild(child, localZOrder, child->getTag());
    }
}

void ProtectedNode::addProtectedChild(Node* child, int localZOrder, int tag)
{
    if (!child) {
        return;
    }
    if (child->getParent()) {
        log("ProtectedNode: the child already has a parent");
        return;
    }
    if (_protectedChildren.empty()) {
        _protectedChildren.reserve(4);
    }
    _reorderProtectedChildDirty = true;
    _protectedChildren.pushBack(child);
    // The qualified call runs Node's own setter even if the child's class overrides it. The list
    // was already marked dirty above.
    child->Node::setLocalZOrder(localZOrder);
    child->setTag(tag);
    child->setGlobalZOrder(_globalZOrder);
    child->setParent(this);
    child->updateOrderOfArrival();
    // A child joining a running node has missed its callbacks, so it gets them here, after its
    // parent is set. If the node's own transition is still under way, the second callback reaches
    // the child later through onEnterTransitionDidFinish.
    if (_running) {
        child->onEnter();
        if (_isTransitionFinished) {
            child->onEnterTransitionDidFinish();
        }
    }
    // Without cascading the new child is not refreshed here, though later updateDisplayedColor and
    // updateDisplayedOpacity calls reach protected children either way.
    if (_cascadeColorEnabled) {
        updateCascadeColor();
    }
    if (_cascadeOpacityEnabled) {
        updateCascadeOpacity();
    }
}

// Returns the first match in list order, or null. With duplicate tags the answer can change after
// a sort, and removeProtectedChildByTag removes just that one child.
Node* ProtectedNode::getProtectedChildByTag(int tag)
{
    for (Node* child : _protectedChildren) {
        if (child && child->getTag() == tag) {
            return child;
        }
    }
    return nullptr;
}

void ProtectedNode::removeProtectedChild(Node* child, bool cleanup)
{
    if (!child || _protectedChildren.empty()) {
        return;
    }
    const ssize_t index = _protectedChildren.getIndex(child);
    if (index < 0) {
        return;
    }
    // A running child leaves in the reverse of how it entered: first the transition callback, then
    // onExit, and cleanup after both.
    if (_running) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (cleanup) {
        child->cleanup();
    }
    child->setParent(nullptr);
    // Erased last, so the list still holds the child while its exit and cleanup callbacks run.
    _protectedChildren.erase(index);
}

void ProtectedNode::removeProtectedChildByTag(int tag, bool cleanup)
{
    if (Node* child = getProtectedChildByTag(tag)) {
        removeProtectedChild(child, cleanup);
    }
}

void ProtectedNode::removeAllProtectedChildren()
{
    removeAllProtectedChildrenWithCleanup(true);
}

void ProtectedNode::removeAllProtectedChildrenWithCleanup(bool cleanup)
{
    // Does per child what removeProtectedChild does, but empties the list in one go at the end, so
    // no entry shifts during the walk.
    for (Node* child : _protectedChildren) {
        if (_running) {
            child->onExitTransitionDidStart();
            child->onExit();
        }
        if (cleanup) {
            child->cleanup();
        }
        child->setParent(nullptr);
    }
    _protectedChildren.clear();
}

void ProtectedNode::reorderProtectedChild(Node* child, int localZOrder)
{
    if (!child) {
        return;
    }
    _reorderProtectedChildDirty = true;
    // A fresh order of arrival puts the child behind its equals: moved to z 2, it sorts after
    // those already at z 2. The list itself is not rearranged until the next
    // sortAllProtectedChildren.
    child->updateOrderOfArrival();
    child->Node::setLocalZOrder(localZOrder);
}

void ProtectedNode::sortAllProtectedChildren()
{
    if (!_reorderProtectedChildDirty) {
        return;
    }
    std::stable_sort(_protectedChildren.begin(), _protectedChildren.end(), arrivesFirst);
    _reorderProtectedChildDirty = false;
}

void ProtectedNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible) {
        return;
    }
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    // Pushed here and popped at the end, so the node's matrix is on the stack for its own draw and
    // its children's visits. The early return for an invisible node comes before the push, which
    // keeps the two balanced.
    _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    sortAllChildren();
    sortAllProtectedChildren();

    // The lists are read again at each step: a visit may remove children.
    ssize_t i = 0;
    for (; i < _children.size(); ++i) {
        Node* child = _children.at(i);
        if (!child || child->getLocalZOrder() >= 0) {
            break;
        }
        child->visit(renderer, _modelViewTransform, flags);
    }
    // Negative z goes behind the node, the rest in front, with protected children nearest to it on
    // both sides. With z -1 and 0 in both lists the order is child -1, protected -1, the node,
    // protected 0, child 0.
    ssize_t j = 0;
    for (; j < _protectedChildren.size(); ++j) {
        Node* child = _protectedChildren.at(j);
        if (!child || child->getLocalZOrder() >= 0) {
            break;
        }
        child->visit(renderer, _modelViewTransform, flags);
    }
    // The camera test skips the node's own draw alone; its children are visited regardless.
    if (isVisitableByVisitingCamera()) {
        draw(renderer, _modelViewTransform, flags);
    }
    // j and i carry on from where the first two loops stopped, which works because sorting put the
    // negative z values at the front.
    for (; j < _protectedChildren.size(); ++j) {
        _protectedChildren.at(j)->visit(renderer, _modelViewTransform, flags);
    }
    for (; i < _children.size(); ++i) {
        _children.at(i)->visit(renderer, _modelViewTransform, flags);
    }
    _director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

// Protected children share the node's global z: they take it when added and follow each change
// made here.
void ProtectedNode::setGlobalZOrder(float globalZOrder)
{
    Node::setGlobalZOrder(globalZOrder);
    for (Node* child : _protectedChildren) {
        child->setGlobalZOrder(globalZOrder);
    }
}

void ProtectedNode::onEnter()
{
    Node::onEnter();
    // Indexed with the size read at each step, so a callback that adds a child does not invalidate
    // an iterator.
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i) {
        _protectedChildren.at(i)->onEnter();
    }
}

void ProtectedNode::onEnterTransitionDidFinish()
{
    Node::onEnterTransitionDidFinish();
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i) {
        _protectedChildren.at(i)->onEnterTransitionDidFinish();
    }
}

void ProtectedNode::onExit()
{
    Node::onExit();
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i) {
        _protectedChildren.at(i)->onExit();
    }
}

void ProtectedNode::onExitTransitionDidStart()
{
    Node::onExitTransitionDidStart();
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i) {
        _protectedChildren.at(i)->onExitTransitionDidStart();
    }
}

void ProtectedNode::cleanup()
{
    Node::cleanup();
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i) {
        _protectedChildren.at(i)->cleanup();
    }
}

void ProtectedNode::updateDisplayedOpacity(uint8_t parentOpacity)
{
    _displayedOpacity = scaled(_realOpacity, parentOpacity);
    updateColor();
    if (_cascadeOpacityEnabled) {
        for (Node* child : _children) {
            child->updateDisplayedOpacity(_displayedOpacity);
        }
    }
    // Outside the cascade test: protected children follow the node's opacity even when its
    // ordinary children do not. updateDisplayedColor does the same.
    for (Node* child : _protectedChildren) {
        child->updateDisplayedOpacity(_displayedOpacity);
    }
}

void ProtectedNode::updateDisplayedColor(const Color3B& parentColor)
{
    _displayedColor.r = scaled(_realColor.r, parentColor.r);
    _displayedColor.g = scaled(_realColor.g, parentColor.g);
    _displayedColor.b = scaled(_realColor.b, parentColor.b);
    updateColor();
    if (_cascadeColorEnabled) {
        for (Node* child : _children) {
            child->updateDisplayedColor(_displayedColor);
        }
    }
    for (Node* child : _protectedChildren) {
        child->updateDisplayedColor(_displayedColor);
    }
}

void ProtectedNode::setCameraMask(unsigned short mask, bool applyChildren)
{
    Node::setCameraMask(mask, applyChildren);
    // Node's version handles the node and its ordinary children; it does not know the protected
    // list, so that is covered here.
    if (applyChildren) {
        for (Node* child : _protectedChildren) {
            child->setCameraMask(mask, true);
        }
    }
}

void ProtectedNode::disableCascadeOpacity()
{
    _displayedOpacity = _realOpacity;
    // A parent value of 255 is neutral in scaled, so a child is shown at its own opacity again.
    for (Node* child : _children) {
        child->updateDisplayedOpacity(255);
    }
    for (Node* child : _protectedChildren) {
        child->updateDisplayedOpacity(255);
    }
}

void ProtectedNode::disableCascadeColor()
{
    for (Node* child : _children) {
        child->updateDisplayedColor(Color3B::WHITE);
    }
    for (Node* child : _protectedChildren) {
        child->updateDisplayedColor(Color3B::WHITE);
    }
}

} // namespace kite
