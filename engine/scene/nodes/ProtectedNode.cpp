/*
 * Keeps a second list of children beside the one in Node and carries the parent's life through
 * both. Each override here lets Node do its part first and then repeats the step on the protected
 * list. Adding or reordering only marks that list as out of order; the next visit sorts it and
 * then weaves both lists around the node's own drawing. Removal takes a child through its exit
 * before the list lets go of it.
 */
#include "scene/nodes/ProtectedNode.h"

#include "foundation/Log.h"
#include "scene/director/Director.h"

#include <algorithm>

namespace kite {

namespace {

// Passes one step of the parent's life on; the list is read again at each step.
void forEachChild(const Vector<Node*>& children, void (Node::*step)())
{
    for (ssize_t i = 0; i < children.size(); ++i) {
        (children.at(i)->*step)();
    }
}

bool arrivesFirst(const Node* a, const Node* b)
{
    // With (z, arrival) pairs (0, 7), (-1, 9) and (0, 3) the order becomes (-1, 9), (0, 3), (0,
    // 7): arrival counts only between equal z orders.
    if (a->getLocalZOrder() != b->getLocalZOrder()) {
        return a->getLocalZOrder() < b->getLocalZOrder();
    }
    return a->getOrderOfArrival() < b->getOrderOfArrival();
}

} // namespace

ProtectedNode::ProtectedNode() = default;

ProtectedNode::~ProtectedNode()
{
    // The list member is destroyed only after this body, so the children can still be taken out in
    // the regular way.
    removeAllProtectedChildrenWithCleanup(true);
}

void ProtectedNode::addProtectedChild(Node* child)
{
    // Checked here as well, because the child's z order and tag are read before the full overload
    // can test for null.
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
    // A refused child is left untouched: neither its order, its tag nor this list has changed yet.
    if (child->getParent()) {
        log("ProtectedNode: the child already has a parent");
        return;
    }
    if (_protectedChildren.empty()) {
        _protectedChildren.reserve(4);
    }
    // The child goes to the end of the list whatever its z order, so the list needs sorting before
    // the next drawing.
    _reorderProtectedChildDirty = true;
    _protectedChildren.pushBack(child);
    // The qualified call runs Node's own setter even when the child's class overrides it.
    child->Node::setLocalZOrder(localZOrder);
    child->setTag(tag);
    child->setGlobalZOrder(_globalZOrder);
    child->setParent(this);
    child->updateOrderOfArrival();
    // Comes last, so that the child already has its order, tag and parent when it enters.
    enterAddedChild(child);
}

Node* ProtectedNode::getProtectedChildByTag(int tag)
{
    // The first match in list order wins. With two children of the same tag, a sort can therefore
    // change which one is returned.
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
    // A node that is not in this list, such as an ordinary child, is left alone.
    if (index < 0) {
        return;
    }
    exitRemovedChild(child, cleanup);
    // Erasing keeps the order of the rest, so no new sort is asked for.
    _protectedChildren.erase(index);
}

void ProtectedNode::removeProtectedChildByTag(int tag, bool cleanup)
{
    // Takes out one child per call, even when several share the tag.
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
    for (Node* child : _protectedChildren) {
        exitRemovedChild(child, cleanup);
    }
    _protectedChildren.clear();
}

void ProtectedNode::reorderProtectedChild(Node* child, int localZOrder)
{
    if (!child) {
        return;
    }
    _reorderProtectedChildDirty = true;
    // The arrival order is renewed even if the z order stays the same, so the child moves among
    // its equals too.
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
    // A hidden node skips its whole subtree and the sorting; a pending mark waits until it is
    // visible again.
    if (!_visible) {
        return;
    }
    // Must run before the matrix is loaded: this is the only place where the parent's transform
    // comes in.
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);
    visitChildrenAndSelf(renderer, flags);
    _director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void ProtectedNode::visitChildrenAndSelf(Renderer* renderer, uint32_t flags)
{
    // Both lists must be in order first, since the loops below stop at the first child whose z
    // order is not negative.
    sortAllChildren();
    sortAllProtectedChildren();

    // The lists are read again at each step: a visit may remove children.
    ssize_t i = 0;
    // Children of z order -1 and 2 with protected ones of -3 and 0 are visited as child -1,
    // protected -3, this node, protected 0, child 2. The list counts before the z order, so
    // protected -3 still comes after child -1.
    for (; i < _children.size(); ++i) {
        Node* child = _children.at(i);
        if (!child || child->getLocalZOrder() >= 0) {
            break;
        }
        child->visit(renderer, _modelViewTransform, flags);
    }
    ssize_t j = 0;
    for (; j < _protectedChildren.size(); ++j) {
        Node* child = _protectedChildren.at(j);
        if (!child || child->getLocalZOrder() >= 0) {
            break;
        }
        child->visit(renderer, _modelViewTransform, flags);
    }
    // The camera test covers this node's drawing alone; the children are visited either way.
    if (isVisitableByVisitingCamera()) {
        draw(renderer, _modelViewTransform, flags);
    }
    // Both indices carry on from where the first loops stopped, so the remaining protected
    // children come before the remaining ordinary ones.
    for (; j < _protectedChildren.size(); ++j) {
        _protectedChildren.at(j)->visit(renderer, _modelViewTransform, flags);
    }
    for (; i < _children.size(); ++i) {
        _children.at(i)->visit(renderer, _modelViewTransform, flags);
    }
}

void ProtectedNode::setGlobalZOrder(float globalZOrder)
{
    Node::setGlobalZOrder(globalZOrder);
    for (Node* child : _protectedChildren) {
        // Replaces whatever global order the child had, as adding it does.
        child->setGlobalZOrder(globalZOrder);
    }
}

void ProtectedNode::onEnter()
{
    Node::onEnter();
    forEachChild(_protectedChildren, &Node::onEnter);
}

void ProtectedNode::onEnterTransitionDidFinish()
{
    Node::onEnterTransitionDidFinish();
    forEachChild(_protectedChildren, &Node::onEnterTransitionDidFinish);
}

void ProtectedNode::onExit()
{
    Node::onExit();
    forEachChild(_protectedChildren, &Node::onExit);
}

void ProtectedNode::onExitTransitionDidStart()
{
    Node::onExitTransitionDidStart();
    forEachChild(_protectedChildren, &Node::onExitTransitionDidStart);
}

void ProtectedNode::cleanup()
{
    Node::cleanup();
    forEachChild(_protectedChildren, &Node::cleanup);
}

void ProtectedNode::updateDisplayedOpacity(uint8_t parentOpacity)
{
    Node::updateDisplayedOpacity(parentOpacity);
    for (Node* child : _protectedChildren) {
        // Passes on this node's displayed opacity, not the argument, so Node's update has to come
        // first.
        child->updateDisplayedOpacity(_displayedOpacity);
    }
}

void ProtectedNode::updateDisplayedColor(const Color3B& parentColor)
{
    Node::updateDisplayedColor(parentColor);
    for (Node* child : _protectedChildren) {
        // As with opacity, the child receives the colour that Node's update has just left in this
        // node.
        child->updateDisplayedColor(_displayedColor);
    }
}

void ProtectedNode::setCameraMask(unsigned short mask, bool applyChildren)
{
    Node::setCameraMask(mask, applyChildren);
    if (applyChildren) {
        for (Node* child : _protectedChildren) {
            // The flag is passed as true so that the mask goes on down the child's own subtree.
            child->setCameraMask(mask, true);
        }
    }
}

void ProtectedNode::disableCascadeOpacity()
{
    Node::disableCascadeOpacity();
    for (Node* child : _protectedChildren) {
        // Full opacity as the parent's value takes this node's fading out of what the child shows.
        child->updateDisplayedOpacity(255);
    }
}

void ProtectedNode::disableCascadeColor()
{
    Node::disableCascadeColor();
    for (Node* child : _protectedChildren) {
        // White plays the part that 255 plays for opacity: it leaves the child's own colour
        // untinted.
        child->updateDisplayedColor(Color3B::WHITE);
    }
}

} // namespace kite
