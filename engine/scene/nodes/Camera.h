#pragma once

#include "renderer/RenderCamera.h"
#include "scene/nodes/Node.h"

#include <cstdint>

namespace kite {

class Scene;

namespace experimental {
class FrameBuffer;
}

// Left, bottom, width and height: a camera's viewport in fractions of its frame buffer, and
// the process-wide default viewport in pixels.
struct Viewport {
    Viewport() = default;
    Viewport(float left, float bottom, float width, float height)
        : _left(left), _bottom(bottom), _width(width), _height(height)
    {
    }

    float _left = 0.0f;
    float _bottom = 0.0f;
    float _width = 1.0f;
    float _height = 1.0f;
};

enum class CameraFlag : unsigned short {
    DEFAULT = 1,
    USER1 = 1 << 1,
    USER2 = 1 << 2,
    USER3 = 1 << 3,
    USER4 = 1 << 4,
    USER5 = 1 << 5,
    USER6 = 1 << 6,
    USER7 = 1 << 7,
    USER8 = 1 << 8,
};

// A node that supplies the projection and view a scene is drawn through. Every scene makes a
// default camera; the scene renders once per visible camera, and during each pass the camera
// is the visiting one. Main thread only.
class Camera : public Node, public RenderCamera {
public:
    enum class Type {
        PERSPECTIVE = 1,
        ORTHOGRAPHIC = 2,
    };

    // Set up from the director's projection, depth 0; autoreleased.
    static Camera* create();

    // The running scene's default camera; null without a running scene.
    static Camera* getDefaultCamera();
    // The camera whose pass is under way; null outside one.
    static Camera* getVisitingCamera();
    static void setVisitingCamera(Camera* camera);
    static const Viewport& getDefaultViewport();
    // In pixels; no GL call is made here.
    static void setDefaultViewport(const Viewport& viewport);

    // The director's projection: 3D perspective, 2D orthographic, or nothing for custom.
    bool initDefault();

    const Mat4& getProjectionMatrix() const { return _projection; }
    const Mat4& getViewMatrix() const;
    const Mat4& getViewProjectionMatrix() const;
    void setAdditionalProjection(const Mat4& mat);

    // A world point in window coordinates (y up).
    Vec2 project(const Vec3& src) const override;
    // A window point with a depth between -1 and 1 back into the world.
    Vec3 unproject(const Vec3& src) const;
    float getDepthInView(const Mat4& transform) const override;
    bool cullsToVisibleArea() const override;

    virtual void lookAt(const Vec3& target, const Vec3& up = Vec3(0.0f, 1.0f, 0.0f));

    void setScene(Scene* scene);

    // Clears with the background brush; no brush exists, so a camera clears nothing itself.
    void clearBackground();
    // Frame buffer and viewport.
    void apply();
    void applyViewport();
    void restore();

    // (frame buffer id << 8, or 0x7F00 without one) + depth; scenes sort their cameras by it.
    int getRenderOrder() const;
    int8_t getDepth() const { return _depth; }
    // Marks the scene's camera order dirty when it changes.
    void setDepth(int8_t depth);

    unsigned short getCameraFlag() const { return static_cast<unsigned short>(_cameraFlag); }
    void setCameraFlag(CameraFlag flag) { _cameraFlag = flag; }
    Type getType() const { return _type; }
    float getFOV() const { return _fieldOfView; }
    float getNearPlane() const { return _nearPlane; }
    float getFarPlane() const { return _farPlane; }
    // Whether the view or projection changed this frame.
    bool isViewProjectionUpdated() const { return _viewProjectionUpdated; }

    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;

protected:
    Camera();
    ~Camera() override;

    Scene* _scene = nullptr;
    Mat4 _projection;
    mutable Mat4 _view;
    mutable Mat4 _viewInv;
    mutable Mat4 _viewProjection;
    Vec3 _up;
    Type _type = Type::PERSPECTIVE;
    float _fieldOfView = 0.0f;
    float _zoom[2] = {0.0f, 0.0f};
    float _aspectRatio = 0.0f;
    float _nearPlane = 0.0f;
    float _farPlane = 0.0f;
    mutable bool _viewProjectionDirty = true;
    bool _viewProjectionUpdated = false;
    CameraFlag _cameraFlag = CameraFlag::DEFAULT;
    mutable bool _frustumDirty = true;
    int8_t _depth = -1;
    Viewport _viewport;
    experimental::FrameBuffer* _fbo = nullptr;
    int _oldViewport[4] = {0, 0, 0, 0};
};

} // namespace kite
