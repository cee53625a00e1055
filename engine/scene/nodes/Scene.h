#pragma once

#include "scene/nodes/Node.h"

#include <vector>

namespace kite {

class Camera;
class EventListenerCustom;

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

    // Advances the optional physics and navigation worlds; this scene has neither.
    void stepPhysicsAndNavigation(float deltaTime);

protected:
    friend class Camera;

    Scene();
    ~Scene() override;

    void onProjectionChanged();

    // Not retained: cameras join and leave as they enter and exit the tree.
    std::vector<Camera*> _cameras;
    // A child, so not retained separately.
    Camera* _defaultCamera = nullptr;
    bool _cameraOrderDirty = true;
    EventListenerCustom* _event = nullptr;
};

} // namespace kite
