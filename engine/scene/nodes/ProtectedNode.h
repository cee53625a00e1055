#pragma once

#include "scene/nodes/Node.h"

namespace kite {

// A node with a second list of children that the ordinary child operations never see: widgets
// keep the nodes of their own appearance there. Protected children are visited, entered,
// exited, coloured and cleaned up with their parent. Main thread only.
class ProtectedNode : public Node {
public:
    // Keeps the child's own local z order and tag.
    virtual void addProtectedChild(Node* child);
    virtual void addProtectedChild(Node* child, int localZOrder);
    // The child must not have a parent.
    virtual void addProtectedChild(Node* child, int localZOrder, int tag);
    virtual Node* getProtectedChildByTag(int tag);
    virtual void removeProtectedChild(Node* child, bool cleanup = true);
    virtual void removeProtectedChildByTag(int tag, bool cleanup = true);
    virtual void removeAllProtectedChildren();
    virtual void removeAllProtectedChildrenWithCleanup(bool cleanup);
    virtual void reorderProtectedChild(Node* child, int localZOrder);
    // Only when marked: by local z order, then arrival.
    virtual void sortAllProtectedChildren();

    const Vector<Node*>& getProtectedChildren() const { return _protectedChildren; }

    void setGlobalZOrder(float globalZOrder) override;
    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    void onExitTransitionDidStart() override;
    void cleanup() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void setCameraMask(unsigned short mask, bool applyChildren = true) override;
    void disableCascadeOpacity() override;
    void disableCascadeColor() override;

protected:
    ProtectedNode();
    ~ProtectedNode() override;

    // The visit's middle, with the matrix already loaded: children of negative z order, then
    // protected children of negative z order, the node itself, the remaining protected
    // children and the remaining children.
    void visitChildrenAndSelf(Renderer* renderer, uint32_t flags);

    Vector<Node*> _protectedChildren;
    bool _reorderProtectedChildDirty = false;
};

} // namespace kite
