#pragma once

#include "scene/nodes/Node.h"

#include <functional>
#include <vector>

namespace kite {

class Camera;
class EventListenerCustom;
class NavMesh;
class Physics3DWorld;

// The root of a node tree that the director runs. It makes a default camera for itself and
// renders its tree once per visible camera, in camera order. Main thread only.
class Scene : public Node {
public:
    KITE_CREATE_FUNC(Scene)

    // Content size = the director's window size.
    bool init() override;
    std::string getDescription() const override;

    // The identity eye transform and no eye projection is what the director passes.
    virtual void render(Renderer* renderer, const Mat4& eyeTransform, const Mat4* eyeProjection = nullptr);
    virtual void render(Renderer* renderer, const Mat4* eyeTransforms, const Mat4* eyeProjections,
                        unsigned int multiViewCount);

    // Keeps the default camera.
    void removeAllChildren() override;
    void onEnter() override;

    Camera* getDefaultCamera() const { return _defaultCamera; }
    // Ascending render order, stable between equals; sorted again only after a change.
    const std::vector<Camera*>& getCameras();
    void setCameraOrderDirty() { _cameraOrderDirty = true; }

    // Steps the 3D physics world, then updates the navigation mesh, when the scene has them.
    void stepPhysicsAndNavigation(float deltaTime);

    // Retained; null lets go. Stepped every frame before drawing.
    void setPhysics3DWorld(Physics3DWorld* world);
    Physics3DWorld* getPhysics3DWorld() const { return _physics3DWorld; }
    // The camera the world's debug drawing is seen through; without one, the default camera.
    void setPhysics3DDebugCamera(Camera* camera);
    Camera* getPhysics3DDebugCamera() const { return _physics3dDebugCamera; }
    void setNavMesh(NavMesh* navMesh);
    NavMesh* getNavMesh() const { return _navMesh; }
    // The mesh's debug drawing is added to what this camera renders.
    void setNavMeshDebugCamera(Camera* camera);
    Camera* getNavMeshDebugCamera() const { return _navMeshDebugCamera; }

protected:
    friend class Camera;

    Scene();
    ~Scene() override;

    void onProjectionChanged();
    // One camera's pass: the camera applied with its projections, the content queued by
    // `queue`, and the renderer run.
    void renderThrough(Camera* camera, Renderer* renderer, const Mat4* eyeTransforms, const Mat4* eyeProjections,
                       unsigned int multiViewCount, const std::function<void()>& queue);

    // Not retained: cameras join and leave as they enter and exit the tree.
    std::vector<Camera*> _cameras;
    // A child, so not retained separately.
    Camera* _defaultCamera = nullptr;
    bool _cameraOrderDirty = true;
    EventListenerCustom* _event = nullptr;
    Physics3DWorld* _physics3DWorld = nullptr;
    Camera* _physics3dDebugCamera = nullptr;
    NavMesh* _navMesh = nullptr;
    Camera* _navMeshDebugCamera = nullptr;
};

} // namespace kite
