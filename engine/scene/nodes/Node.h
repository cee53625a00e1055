#pragma once

#include "foundation/AffineTransform.h"
#include "foundation/Geometry.h"
#include "foundation/Ref.h"
#include "foundation/Scheduler.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "foundation/math/Mat4.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"

#include <cstdint>
#include <functional>
#include <new>
#include <string>

namespace kite {

class Action;
class ActionManager;
class Camera;
class Component;
class ComponentContainer;
class Director;
class EventDispatcher;
class GLProgram;
class GLProgramState;
class Renderer;
class Scene;

// The element of the scene graph: a local transform, children ordered by local z order and
// arrival, a name and tag, the enter and exit notifications, and the per-frame visit that
// queues render commands. A parent holds the only structural reference to each child.
// Main thread only.
class Node : public Ref {
public:
    static constexpr int INVALID_TAG = -1;

    // The visit flags passed from parent to child.
    static constexpr uint32_t FLAGS_TRANSFORM_DIRTY = 1u << 0;
    static constexpr uint32_t FLAGS_CONTENT_SIZE_DIRTY = 1u << 1;
    static constexpr uint32_t FLAGS_RENDER_AS_3D = 1u << 3;
    static constexpr uint32_t FLAGS_DIRTY_MASK = FLAGS_TRANSFORM_DIRTY | FLAGS_CONTENT_SIZE_DIRTY;

    KITE_CREATE_FUNC(Node)

    ~Node() override;

    // "<Node | Tag = %d" with the tag.
    virtual std::string getDescription() const;

    // ---- z order -------------------------------------------------------------------------
    // Stores the value, asks the parent to re-sort and marks the node dirty for the event
    // dispatcher; nothing when unchanged.
    virtual void setLocalZOrder(int localZOrder);
    // Stores the value only: no re-sort, no new arrival stamp.
    virtual void assignLocalZOrder(int localZOrder);
    virtual int getLocalZOrder() const { return _localZOrder; }
    virtual void setGlobalZOrder(float globalZOrder);
    virtual float getGlobalZOrder() const { return _globalZOrder; }

    // ---- scale ---------------------------------------------------------------------------
    virtual void setScaleX(float scaleX);
    virtual float getScaleX() const { return _scaleX; }
    virtual void setScaleY(float scaleY);
    virtual float getScaleY() const { return _scaleY; }
    virtual void setScaleZ(float scaleZ);
    virtual float getScaleZ() const { return _scaleZ; }
    // All three factors.
    virtual void setScale(float scale);
    // scaleX.
    virtual float getScale() const { return _scaleX; }
    // scaleZ unchanged.
    virtual void setScale(float scaleX, float scaleY);

    // ---- position (in the parent's space) ---------------------------------------------------
    virtual void setPosition(const Vec2& position);
    // A fraction of the parent's content size, applied at the next visit.
    virtual void setPositionNormalized(const Vec2& position);
    virtual const Vec2& getPosition() const { return _position; }
    virtual const Vec2& getPositionNormalized() const { return _normalizedPosition; }
    // Switches the node back to absolute positioning.
    virtual void setPosition(float x, float y);
    virtual void getPosition(float* x, float* y) const;
    virtual void setPositionX(float x);
    virtual float getPositionX() const { return _position.x; }
    virtual void setPositionY(float y);
    virtual float getPositionY() const { return _position.y; }
    virtual void setPosition3D(const Vec3& position);
    virtual Vec3 getPosition3D() const;
    virtual void setPositionZ(float positionZ);
    virtual float getPositionZ() const { return _positionZ; }

    // ---- skew, anchor, size, visibility ---------------------------------------------------
    virtual void setSkewX(float skewX);
    virtual float getSkewX() const { return _skewX; }
    virtual void setSkewY(float skewY);
    virtual float getSkewY() const { return _skewY; }
    virtual void setAnchorPoint(const Vec2& anchorPoint);
    virtual const Vec2& getAnchorPoint() const { return _anchorPoint; }
    virtual const Vec2& getAnchorPointInPoints() const { return _anchorPointInPoints; }
    virtual void setContentSize(const Size& contentSize);
    virtual const Size& getContentSize() const { return _contentSize; }
    // Becoming visible marks the transform dirty, so the subtree's matrices are recomputed.
    virtual void setVisible(bool visible);
    virtual bool isVisible() const { return _visible; }

    // ---- rotation (degrees; positive turns clockwise on screen) ---------------------------
    virtual void setRotation(float rotation);
    virtual float getRotation() const { return _rotationZ_X; }
    virtual void setRotation3D(const Vec3& rotation);
    virtual Vec3 getRotation3D() const;
    virtual void setRotationQuat(const Quaternion& quat);
    virtual Quaternion getRotationQuat() const { return _rotationQuat; }
    virtual void setRotationSkewX(float rotationX);
    virtual float getRotationSkewX() const { return _rotationZ_X; }
    virtual void setRotationSkewY(float rotationY);
    virtual float getRotationSkewY() const { return _rotationZ_Y; }

    // The position places the node's origin instead of its anchor point.
    virtual void setIgnoreAnchorPointForPosition(bool ignore);
    virtual bool isIgnoreAnchorPointForPosition() const { return _ignoreAnchorPointForPosition; }

    // ---- children ----------------------------------------------------------------------
    // The child keeps its local z order and name.
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    // The child's name is kept.
    virtual void addChild(Node* child, int localZOrder, int tag);
    // The child's tag is kept.
    virtual void addChild(Node* child, int localZOrder, const std::string& name);
    // The first child with the tag, in child order; null if none.
    virtual Node* getChildByTag(int tag) const;
    virtual Node* getChildByName(const std::string& name) const;
    // The name is a path of regular expressions, each matched against a whole child name:
    // "a/b" the matching children of the matching children, a leading "//" searches the whole
    // subtree, a trailing "/.." searches among the node's siblings. The callback returns true
    // to end the search. A segment that is not a valid expression matches nothing.
    virtual void enumerateChildren(const std::string& name, std::function<bool(Node*)> callback) const;
    virtual Vector<Node*>& getChildren() { return _children; }
    virtual const Vector<Node*>& getChildren() const { return _children; }
    virtual ssize_t getChildrenCount() const { return _children.size(); }
    virtual void setParent(Node* parent);
    virtual Node* getParent() { return _parent; }
    virtual const Node* getParent() const { return _parent; }
    virtual void removeFromParent();
    virtual void removeFromParentAndCleanup(bool cleanup);
    virtual void removeChild(Node* child, bool cleanup = true);
    virtual void removeChildByTag(int tag, bool cleanup = true);
    virtual void removeChildByName(const std::string& name, bool cleanup = true);
    virtual void removeAllChildren();
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    // Marks the children for sorting and gives the child a new arrival stamp.
    virtual void reorderChild(Node* child, int localZOrder);
    // Only when marked: ascending by local z order, then arrival.
    virtual void sortAllChildren();

    // ---- labels ------------------------------------------------------------------------
    virtual int getTag() const { return _tag; }
    virtual void setTag(int tag) { _tag = tag; }
    virtual const std::string& getName() const { return _name; }
    virtual void setName(const std::string& name);
    virtual void* getUserData() { return _userData; }
    virtual const void* getUserData() const { return _userData; }
    // Not owned.
    virtual void setUserData(void* userData) { _userData = userData; }
    virtual Ref* getUserObject() { return _userObject; }
    virtual const Ref* getUserObject() const { return _userObject; }
    // Retained.
    virtual void setUserObject(Ref* userObject);

    // ---- lifecycle and drawing ---------------------------------------------------------
    virtual bool isRunning() const { return _running; }
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExit();
    virtual void onExitTransitionDidStart();
    // Stops the actions and scheduled callbacks of the node and its children.
    virtual void cleanup();
    // Queues the node's own render commands; nothing in Node.
    virtual void draw(Renderer* renderer, const Mat4& transform, uint32_t flags);
    virtual void draw();
    virtual void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    virtual void visit();
    // The root of the node's tree when it is a Scene; null for a node without a parent.
    virtual Scene* getScene() const;
    // The content box in the parent's space.
    virtual Rect getBoundingBox() const;

    // ---- services ----------------------------------------------------------------------
    virtual void setEventDispatcher(EventDispatcher* dispatcher);
    virtual EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }
    virtual void setActionManager(ActionManager* actionManager);
    virtual ActionManager* getActionManager() { return _actionManager; }
    virtual const ActionManager* getActionManager() const { return _actionManager; }
    // Started paused while the node is not running.
    virtual Action* runAction(Action* action);
    virtual void setScheduler(Scheduler* scheduler);
    virtual Scheduler* getScheduler() { return _scheduler; }
    virtual const Scheduler* getScheduler() const { return _scheduler; }
    // The node's scheduled callbacks, actions and event listeners (not its children's).
    virtual void resume();
    virtual void pause();
    virtual void update(float delta);
    virtual void updateTransform();

    // ---- shader state ----------------------------------------------------------------------
    // The retained state (may be null); its program, null without one.
    virtual GLProgramState* getGLProgramState() const { return _glProgramState; }
    virtual GLProgram* getGLProgram() const;
    // Retained and bound to this node; nothing when it is the current one.
    virtual void setGLProgramState(GLProgramState* glProgramState);
    // The state shared by every node drawing with the program; nothing when already in use.
    virtual void setGLProgram(GLProgram* glProgram);

    // ---- components ----------------------------------------------------------------------
    // Null without a container or a component of that name.
    virtual Component* getComponent(const std::string& name);
    // Makes the container on first use and schedules the per-frame update that drives it;
    // false when the name is taken.
    virtual bool addComponent(Component* component);
    virtual bool removeComponent(const std::string& name);
    virtual bool removeComponent(Component* component);
    virtual void removeAllComponents();

    // ---- transforms --------------------------------------------------------------------
    virtual const Mat4& getNodeToParentTransform() const;
    virtual AffineTransform getNodeToParentAffineTransform() const;
    // Up to, not including, the ancestor; with null the node-to-world matrix.
    virtual Mat4 getNodeToParentTransform(Node* ancestor) const;
    virtual AffineTransform getNodeToParentAffineTransform(Node* ancestor) const;
    // Stays as set until a setter marks the transform dirty.
    virtual void setNodeToParentTransform(const Mat4& transform);
    virtual const Mat4& getParentToNodeTransform() const;
    virtual AffineTransform getParentToNodeAffineTransform() const;
    virtual Mat4 getNodeToWorldTransform() const;
    virtual AffineTransform getNodeToWorldAffineTransform() const;
    virtual Mat4 getWorldToNodeTransform() const;
    virtual AffineTransform getWorldToNodeAffineTransform() const;

    // ---- colour and opacity --------------------------------------------------------------
    virtual uint8_t getOpacity() const { return _realOpacity; }
    virtual uint8_t getDisplayedOpacity() const { return _displayedOpacity; }
    virtual void setOpacity(uint8_t opacity);
    // displayed = real x parent / 255, then the children when cascading.
    virtual void updateDisplayedOpacity(uint8_t parentOpacity);
    virtual bool isCascadeOpacityEnabled() const { return _cascadeOpacityEnabled; }
    virtual void setCascadeOpacityEnabled(bool cascadeOpacityEnabled);
    virtual const Color3B& getColor() const { return _realColor; }
    virtual const Color3B& getDisplayedColor() const { return _displayedColor; }
    virtual void setColor(const Color3B& color);
    virtual void updateDisplayedColor(const Color3B& parentColor);
    virtual bool isCascadeColorEnabled() const { return _cascadeColorEnabled; }
    virtual void setCascadeColorEnabled(bool cascadeColorEnabled);
    virtual void setOpacityModifyRGB(bool) {}
    virtual bool isOpacityModifyRGB() const { return false; }
    virtual void setCameraMask(unsigned short mask, bool applyChildren = true);
    virtual bool init();
    virtual void updateCascadeOpacity();
    virtual void disableCascadeOpacity();
    virtual void updateCascadeColor();
    virtual void disableCascadeColor();
    // Subclasses rebuild their vertex colours from the displayed colour and opacity.
    virtual void updateColor() {}

    // ---- not virtual ---------------------------------------------------------------------
    void updateOrderOfArrival();
    uint32_t getOrderOfArrival() const { return _orderOfArrival; }
    unsigned short getCameraMask() const { return _cameraMask; }

    // With a matrix, multiplied on the right of the plain node-to-parent matrix; null removes
    // it and restores the plain matrix.
    void setAdditionalTransform(const Mat4* additionalTransform);
    void setAdditionalTransform(const Mat4& additionalTransform);

    Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const;

    // The node's matrix, recomputed when it or an ancestor changed; returns the flags for
    // the children.
    uint32_t processParentFlags(const Mat4& parentTransform, uint32_t parentFlags);
    bool isVisitableByVisitingCamera() const;
    // parentTransform x the node-to-parent matrix.
    Mat4 transform(const Mat4& parentTransform);
    const Mat4& getModelViewTransform() const { return _modelViewTransform; }
    // Whether the matrix changed since the last visit (cameras read it).
    bool isTransformUpdated() const { return _transformUpdated; }

    // Per-frame update at priority 0 / the given priority, paused while not running.
    void scheduleUpdate();
    void scheduleUpdateWithPriority(int priority);
    void unscheduleUpdate();
    void schedule(SEL_SCHEDULE selector, float interval);
    // A one-shot timer after the delay.
    void scheduleOnce(SEL_SCHEDULE selector, float delay);
    void unschedule(SEL_SCHEDULE selector);
    void stopAllActions();

    void setOnEnterCallback(const std::function<void()>& callback) { _onEnterCallback = callback; }
    void setOnExitCallback(const std::function<void()>& callback) { _onExitCallback = callback; }
    void setOnEnterTransitionDidFinishCallback(const std::function<void()>& callback)
    {
        _onEnterTransitionDidFinishCallback = callback;
    }
    void setOnExitTransitionDidStartCallback(const std::function<void()>& callback)
    {
        _onExitTransitionDidStartCallback = callback;
    }

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

protected:
    Node();

    void addChildHelper(Node* child, int localZOrder, int tag, const std::string& name, bool setTag);
    void detachChild(Node* child, ssize_t index, bool doCleanup);
    // A child just linked in: entered when this node runs, then reached by the cascades.
    void enterAddedChild(Node* child);
    // A child on its way out: exited when this node runs, cleaned up if asked, unparented.
    void exitRemovedChild(Node* child, bool doCleanup);
    void setDirtyForEventDispatcher();
    void markTransformDirty();
    void updateRotationQuat();
    void updateRotation3D();

    float _rotationX = 0.0f;
    float _rotationY = 0.0f;
    float _rotationZ_X = 0.0f;
    float _rotationZ_Y = 0.0f;
    Quaternion _rotationQuat;
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    float _scaleZ = 1.0f;
    Vec2 _position;
    float _positionZ = 0.0f;
    Vec2 _normalizedPosition;
    bool _usingNormalizedPosition = false;
    bool _normalizedPositionDirty = false;
    float _skewX = 0.0f;
    float _skewY = 0.0f;
    Vec2 _anchorPointInPoints;
    Vec2 _anchorPoint;
    Size _contentSize;
    bool _contentSizeDirty = true;
    Mat4 _modelViewTransform;
    mutable Mat4 _transform;
    mutable bool _transformDirty = true;
    mutable Mat4 _inverse;
    mutable bool _inverseDirty = true;
    // The extra matrix, then the saved plain node-to-parent matrix.
    mutable Mat4* _additionalTransform = nullptr;
    mutable bool _additionalTransformDirty = false;
    mutable bool _transformUpdated = true;
    uint32_t _orderOfArrival = 0;
    int _localZOrder = 0;
    // Local z order in the high half, arrival in the low half: one compare orders siblings.
    int64_t _sortKey = 0;
    float _globalZOrder = 0.0f;
    Vector<Node*> _children;
    Node* _parent = nullptr;
    Director* _director = nullptr;
    int _tag = INVALID_TAG;
    std::string _name;
    size_t _hashOfName = 0;
    void* _userData = nullptr;
    Ref* _userObject = nullptr;
    Scheduler* _scheduler = nullptr;
    ActionManager* _actionManager = nullptr;
    EventDispatcher* _eventDispatcher = nullptr;
    bool _running = false;
    bool _visible = true;
    bool _ignoreAnchorPointForPosition = false;
    bool _reorderChildDirty = false;
    bool _isTransitionFinished = false;
    int _scriptType = 0;
    uint8_t _displayedOpacity = 255;
    uint8_t _realOpacity = 255;
    Color3B _displayedColor{255, 255, 255};
    Color3B _realColor{255, 255, 255};
    bool _cascadeColorEnabled = false;
    bool _cascadeOpacityEnabled = false;
    unsigned short _cameraMask = 1;
    ComponentContainer* _componentContainer = nullptr;
    GLProgramState* _glProgramState = nullptr;
    std::function<void()> _onEnterCallback;
    std::function<void()> _onExitCallback;
    std::function<void()> _onEnterTransitionDidFinishCallback;
    std::function<void()> _onExitTransitionDidStartCallback;
};

// Casts the camera's ray through the screen point into local space and tests where it meets
// the local z = 0 plane: inside the rectangle (edges included) is true; the meeting point goes
// to hitPoint when given. False for a null camera or an empty rectangle.
bool isScreenPointInRect(const Vec2& screenPoint, const Camera* camera, const Mat4& worldToLocal, const Rect& rect,
                         Vec3* hitPoint);

} // namespace kite
