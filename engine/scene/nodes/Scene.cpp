/*
 * Draws a node tree once for each visible camera and looks after the things tied to the scene as a
 * whole: its default camera, a 3D physics world and a navigation mesh. A render call takes the
 * cameras in order and gives each a full pass, in which matrices are set, the tree is visited and
 * the renderer is run before the next camera starts. Physics debug drawing gets a pass of its own
 * at the end. Stepping the world and the mesh is a separate call and no part of rendering.
 */
#include "scene/nodes/Scene.h"

#include "foundation/StringUtils.h"
#include "foundation/events/EventCustom.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerCustom.h"
#include "renderer/Renderer.h"
#include "scene/nodes/Camera.h"
#include "scene/director/Director.h"
#include "scene/navigation/NavMesh.h"
#include "scene/physics3d/Physics3DWorld.h"

#include <algorithm>
#include <new>

namespace kite {

Scene::Scene()
{
    _defaultCamera = Camera::create();
    _cameraOrderDirty = true;
    if (_eventDispatcher) {
        // The callback captures this scene, so the listener must not outlive it; the destructor
        // removes it.
        _event = _eventDispatcher->addCustomEventListener("director_projection_changed",
                                                          [this](EventCustom*) { onProjectionChanged(); });
        // The scene's own reference keeps the pointer valid until the destructor has used it.
        KITE_SAFE_RETAIN(_event);
    }
    setIgnoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    if (_defaultCamera) {
        addChild(_defaultCamera);
    }
    Camera::setVisitingCamera(nullptr);
}

Scene::~Scene()
{
    // These four were retained by their setters. The default camera is not released here, because
    // only the child list holds it.
    KITE_SAFE_RELEASE(_physics3DWorld);
    KITE_SAFE_RELEASE(_physics3dDebugCamera);
    KITE_SAFE_RELEASE(_navMesh);
    KITE_SAFE_RELEASE(_navMeshDebugCamera);
    if (_event) {
        if (_eventDispatcher) {
            _eventDispatcher->removeEventListener(_event);
        }
        _event->release();
    }
}

bool Scene::init()
{
    // In a 960 by 640 window the anchor point of (0.5, 0.5) then lies at (480, 320).
    setContentSize(_director->getWinSize());
    return true;
}

std::string Scene::getDescription() const
{
    return StringUtils::format("<Scene | tag = %d>", _tag);
}

void Scene::onProjectionChanged()
{
    // Only the default camera is set up again; other cameras keep their settings.
    if (_defaultCamera) {
        _defaultCamera->initDefault();
    }
}

void Scene::onEnter()
{
    Node::onEnter();
}

const std::vector<Camera*>& Scene::getCameras()
{
    // Whoever changes a render order or the list must set the mark, or the old order is returned.
    if (_cameraOrderDirty) {
        std::stable_sort(_cameras.begin(), _cameras.end(),
                         [](const Camera* a, const Camera* b) { return a->getRenderOrder() < b->getRenderOrder(); });
        _cameraOrderDirty = false;
    }
    return _cameras;
}

void Scene::render(Renderer* renderer, const Mat4& eyeTransform, const Mat4* eyeProjection)
{
    // The single matrices are passed as arrays of length one.
    render(renderer, &eyeTransform, eyeProjection, 1);
}

void Scene::render(Renderer* renderer, const Mat4* eyeTransforms, const Mat4* eyeProjections,
                   unsigned int multiViewCount)
{
    const Mat4& transform = getNodeToParentTransform();
    Camera* defaultCamera = nullptr;
    // A copy: a camera may leave the scene while the scene is visited through it.
    const std::vector<Camera*> cameras = getCameras();
    for (Camera* camera : cameras) {
        if (!camera->isVisible()) {
            continue;
        }
        // Remembered only if visible, so a hidden default camera cannot serve as the fallback for
        // the physics drawing below.
        if (camera->getCameraFlag() == static_cast<unsigned short>(CameraFlag::DEFAULT)) {
            defaultCamera = camera;
        }
        renderThrough(camera, renderer, eyeTransforms, eyeProjections, multiViewCount, [&] {
            visit(renderer, transform, 0);
            // Queued inside the camera's own pass, so the mesh shares its matrices and its
            // renderer run.
            if (_navMesh && _navMeshDebugCamera == camera) {
                _navMesh->debugDraw(renderer);
            }
        });
    }
    if (_physics3DWorld && _physics3DWorld->isDebugDrawEnabled()) {
        Camera* camera = _physics3dDebugCamera ? _physics3dDebugCamera : defaultCamera;
        if (camera) {
            renderThrough(camera, renderer, eyeTransforms, eyeProjections, multiViewCount,
                          [&] { _physics3DWorld->debugDraw(renderer); });
        }
    }
    Camera::setVisitingCamera(nullptr);
}

void Scene::renderThrough(Camera* camera, Renderer* renderer, const Mat4* eyeTransforms, const Mat4* eyeProjections,
                          unsigned int multiViewCount, const std::function<void()>& queue)
{
    // Set before the tree is visited, because nodes test themselves against the visiting camera.
    Camera::setVisitingCamera(camera);
    for (unsigned int i = 0; i < multiViewCount; ++i) {
        if (eyeProjections) {
            Mat4 additional;
            // With eye projection E and camera projection P this is E * inverse(P); multiplied by
            // P it gives E back, so the eye's projection takes the place of the camera's.
            Mat4::multiply(eyeProjections[i], camera->getProjectionMatrix().getInversed(), &additional);
            camera->setAdditionalProjection(additional);
        }
        if (eyeTransforms) {
            // Inverted because moving the eye 3 units right is the same as moving the world 3
            // units left.
            camera->setAdditionalTransform(eyeTransforms[i].getInversed());
        }
        _director->pushProjectionMatrix(i);
        // Read after both additions are set, with one matrix for each view index.
        _director->loadProjectionMatrix(camera->getViewProjectionMatrix(), i);
    }
    camera->apply();
    camera->clearBackground();
    queue();
    // Runs what was queued while this camera's state is still applied; restoring comes after.
    renderer->render();
    camera->restore();
    // Takes off exactly the one matrix per view that was pushed above.
    for (unsigned int i = 0; i < multiViewCount; ++i) {
        _director->popProjectionMatrix(i);
    }
}

void Scene::removeAllChildren()
{
    if (_defaultCamera) {
        // Counting references from the child list's one: this makes 2, the removal leaves 1,
        // adding the camera again makes 2 and the release returns to 1. Without it the removal
        // could free the camera.
        _defaultCamera->retain();
    }
    Node::removeAllChildren();
    if (_defaultCamera) {
        addChild(_defaultCamera);
        _defaultCamera->release();
    }
}

void Scene::stepPhysicsAndNavigation(float deltaTime)
{
    if (_physics3DWorld) {
        _physics3DWorld->stepSimulate(deltaTime);
    }
    if (_navMesh) {
        _navMesh->update(deltaTime);
    }
}

void Scene::setPhysics3DWorld(Physics3DWorld* world)
{
    if (world != _physics3DWorld) {
        // Retained before the old world is released, in case the old one held the last reference
        // to the new one. The other setters keep the same order.
        KITE_SAFE_RETAIN(world);
        KITE_SAFE_RELEASE(_physics3DWorld);
        _physics3DWorld = world;
    }
}

void Scene::setPhysics3DDebugCamera(Camera* camera)
{
    if (camera != _physics3dDebugCamera) {
        KITE_SAFE_RETAIN(camera);
        KITE_SAFE_RELEASE(_physics3dDebugCamera);
        _physics3dDebugCamera = camera;
    }
}

void Scene::setNavMesh(NavMesh* navMesh)
{
    if (navMesh != _navMesh) {
        KITE_SAFE_RETAIN(navMesh);
        KITE_SAFE_RELEASE(_navMesh);
        _navMesh = navMesh;
    }
}

// The mesh is drawn only when this camera is among the scene's visible cameras; with null here its
// debug drawing is left out, with no fallback to the default camera.
void Scene::setNavMeshDebugCamera(Camera* camera)
{
    if (camera != _navMeshDebugCamera) {
        KITE_SAFE_RETAIN(camera);
        KITE_SAFE_RELEASE(_navMeshDebugCamera);
        _navMeshDebugCamera = camera;
    }
}

} // namespace kite
