/*
 * Turns a node's transform into view and projection matrices and sets up the GL target and
 * viewport for a pass. The matrices are cached and refreshed on demand: getViewMatrix notices that
 * the node has moved and marks the combined matrix dirty, and getViewProjectionMatrix rebuilds it.
 * Conversions between world and window go through that combined matrix. apply and restore bracket
 * a pass, while setScene keeps the camera listed in at most one scene, whose sort order depends on
 * getRenderOrder.
 */
#include "scene/nodes/Camera.h"

#include "renderer/FrameBuffer.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace kite {

namespace {
// Read as pixels when a camera has no frame buffer, so it covers a single pixel until
// setDefaultViewport is called.
Viewport s_defaultViewport;
}

Camera* Camera::create()
{
    Camera* camera = new (std::nothrow) Camera();
    if (!camera) {
        return nullptr;
    }
    camera->initDefault();
    camera->autorelease();
    // The field starts at -1, so this does count as a change, but there is no scene yet to mark.
    camera->setDepth(0);
    return camera;
}

Camera::Camera() = default;

Camera::~Camera() = default;

Camera* Camera::getDefaultCamera()
{
    Scene* scene = Director::getInstance()->getRunningScene();
    return scene ? scene->getDefaultCamera() : nullptr;
}

Camera* Camera::getVisitingCamera()
{
    // Only cameras are ever named as the visiting render camera.
    return const_cast<Camera*>(static_cast<const Camera*>(RenderCamera::getVisiting()));
}

void Camera::setVisitingCamera(Camera* camera)
{
    RenderCamera::setVisiting(camera);
}

const Viewport& Camera::getDefaultViewport()
{
    return s_defaultViewport;
}

void Camera::setDefaultViewport(const Viewport& viewport)
{
    s_defaultViewport = viewport;
}

bool Camera::initDefault()
{
    Director* director = Director::getInstance();
    const Size& size = director->getWinSize();
    switch (director->getProjection()) {
    case Director::Projection::_3D: {
        const float zeye = director->getZEye();
        _fieldOfView = 60.0f;
        _aspectRatio = size.width / size.height;
        _nearPlane = 10.0f;
        // Reaches half a window height beyond the z = 0 plane the camera faces: with a height of
        // 640 and an eye at 500, the far plane is at 820.
        _farPlane = size.height / 2 + zeye;
        Mat4::createPerspective(_fieldOfView, _aspectRatio, _nearPlane, _farPlane, &_projection);
        _type = Type::PERSPECTIVE;
        _viewProjectionDirty = true;
        _frustumDirty = true;
        // The position must be set before lookAt, which derives the direction from it.
        setPosition3D(Vec3(size.width / 2, size.height / 2, zeye));
        lookAt(Vec3(size.width / 2, size.height / 2, 0.0f), Vec3(0.0f, 1.0f, 0.0f));
        break;
    }
    case Director::Projection::_2D:
        _zoom[0] = size.width;
        _zoom[1] = size.height;
        _nearPlane = -1024.0f;
        _farPlane = 1024.0f;
        // With the camera at the origin, one world unit is one window unit and (0, 0) is the
        // bottom left corner.
        Mat4::createOrthographicOffCenter(0.0f, _zoom[0], 0.0f, _zoom[1], _nearPlane, _farPlane, &_projection);
        _type = Type::ORTHOGRAPHIC;
        _viewProjectionDirty = true;
        _frustumDirty = true;
        setPosition3D(Vec3(0.0f, 0.0f, 0.0f));
        setRotation3D(Vec3(0.0f, 0.0f, 0.0f));
        break;
    default:
        break;
    }
    return true;
}

const Mat4& Camera::getViewMatrix() const
{
    const Mat4 world = getNodeToWorldTransform();
    // The cached inverse view is the last world matrix seen, so comparing against it detects
    // movement and the inversion is skipped for a camera at rest.
    if (std::memcmp(world.m, _viewInv.m, sizeof(world.m)) != 0) {
        _viewProjectionDirty = true;
        _frustumDirty = true;
        _viewInv = world;
        _view = world.getInversed();
    }
    return _view;
}

const Mat4& Camera::getViewProjectionMatrix() const
{
    // Called for its side effect: it refreshes _view and may set the dirty flag tested next.
    getViewMatrix();
    if (_viewProjectionDirty) {
        Mat4::multiply(_projection, _view, &_viewProjection);
        _viewProjectionDirty = false;
    }
    return _viewProjection;
}

void Camera::setAdditionalProjection(const Mat4& mat)
{
    Mat4 combined;
    // Multiplied on the left, so mat acts after the existing projection. The result replaces the
    // projection, so repeated calls accumulate.
    Mat4::multiply(mat, _projection, &combined);
    _projection = combined;
    _viewProjectionDirty = true;
    getViewProjectionMatrix();
}

Vec2 Camera::project(const Vec3& src) const
{
    const Size& size = Director::getInstance()->getWinSize();
    Vec4 clip;
    getViewProjectionMatrix().transformVector(Vec4(src.x, src.y, src.z, 1.0f), &clip);
    // Dividing by w gives -1 to 1 across the view, which is then scaled to the window: 0.5 on a
    // width of 960 becomes 1.5 * 0.5 * 960 = 720.
    return Vec2((clip.x / clip.w + 1.0f) * 0.5f * size.width, (clip.y / clip.w + 1.0f) * 0.5f * size.height);
}

Vec3 Camera::unproject(const Vec3& src) const
{
    const Size& size = Director::getInstance()->getWinSize();
    // The reverse scaling of project. Depth is stretched from 0..1 in the same way, so 0 becomes
    // -1 at the near plane and 1 stays 1 at the far plane.
    Vec4 screen(src.x / size.width * 2.0f - 1.0f, src.y / size.height * 2.0f - 1.0f, src.z * 2.0f - 1.0f, 1.0f);
    getViewProjectionMatrix().getInversed().transformVector(&screen);
    if (screen.w != 0.0f) {
        screen.x /= screen.w;
        screen.y /= screen.w;
        screen.z /= screen.w;
    }
    return Vec3(screen.x, screen.y, screen.z);
}

float Camera::getDepthInView(const Mat4& transform) const
{
    // The cached view matrix: this runs for every 3D render command.
    const float* v = getViewMatrix().m;
    const float* t = transform.m;
    // Only the view-space z of the transform's origin is computed. A camera looks down its
    // negative z axis, so the sign is flipped to make points in front positive: an unrotated
    // camera at z = 500 sees an object at z = 100 at depth 400.
    return -(v[2] * t[12] + v[6] * t[13] + v[10] * t[14] + v[14]);
}

bool Camera::cullsToVisibleArea() const
{
    return getDefaultCamera() == this;
}

void Camera::lookAt(const Vec3& target, const Vec3& up)
{
    Vec3 u = up;
    u.normalize();
    Vec3 z;
    // The z axis points from the target back to the camera, because the view runs along negative
    // z. The local position is used, so target is in the parent's space. up must not be parallel
    // to this axis, or the cross product below is zero.
    Vec3::subtract(getPosition3D(), target, &z);
    z.normalize();
    Vec3 x;
    Vec3::cross(u, z, &x);
    x.normalize();
    Vec3 y;
    Vec3::cross(z, x, &y);
    y.normalize();

    Mat4 rotation;
    rotation.m[0] = x.x;
    rotation.m[1] = x.y;
    rotation.m[2] = x.z;
    rotation.m[3] = 0.0f;
    rotation.m[4] = y.x;
    rotation.m[5] = y.y;
    rotation.m[6] = y.z;
    rotation.m[7] = 0.0f;
    rotation.m[8] = z.x;
    rotation.m[9] = z.y;
    rotation.m[10] = z.z;
    rotation.m[11] = 0.0f;

    Quaternion quaternion;
    Quaternion::createFromRotationMatrix(rotation, &quaternion);
    quaternion.normalize();
    setRotationQuat(quaternion);
}

void Camera::setScene(Scene* scene)
{
    if (_scene == scene) {
        return;
    }
    if (_scene) {
        auto& cameras = _scene->_cameras;
        auto it = std::find(cameras.begin(), cameras.end(), this);
        if (it != cameras.end()) {
            // Erasing keeps the others in order, so only an addition marks the order dirty.
            cameras.erase(it);
        }
        _scene = nullptr;
    }
    if (scene) {
        _scene = scene;
        auto& cameras = scene->_cameras;
        if (std::find(cameras.begin(), cameras.end(), this) == cameras.end()) {
            cameras.push_back(this);
            scene->setCameraOrderDirty();
        }
    }
}

void Camera::clearBackground() {}

void Camera::apply()
{
    _viewProjectionUpdated = _transformUpdated;
    if (_fbo) {
        // Bound before applyViewport, which saves whatever viewport is current at that point.
        // There is one saved viewport, so each apply needs its restore before the next apply.
        _fbo->applyFBO();
    }
    applyViewport();
}

void Camera::applyViewport()
{
    glGetIntegerv(GL_VIEWPORT, _oldViewport);
    if (_fbo) {
        const float width = static_cast<float>(_fbo->getWidth());
        const float height = static_cast<float>(_fbo->getHeight());
        // Fractions become pixels here: a width of 0.5 on a 512 wide buffer gives 256. Without a
        // frame buffer, _viewport is not used.
        glViewport(static_cast<GLint>(_viewport._left * width), static_cast<GLint>(_viewport._bottom * height),
                   static_cast<GLsizei>(_viewport._width * width), static_cast<GLsizei>(_viewport._height * height));
    } else {
        glViewport(static_cast<GLint>(s_defaultViewport._left), static_cast<GLint>(s_defaultViewport._bottom),
                   static_cast<GLsizei>(s_defaultViewport._width), static_cast<GLsizei>(s_defaultViewport._height));
    }
}

void Camera::restore()
{
    if (_fbo) {
        _fbo->restoreFBO();
    }
    glViewport(_oldViewport[0], _oldViewport[1], _oldViewport[2], _oldViewport[3]);
}

int Camera::getRenderOrder() const
{
    // Shifting by 8 gives each frame buffer its own band of 256 values, wide enough for any int8_t
    // depth: buffer 2 covers 384 to 639. Cameras without a buffer come above all ids under 127.
    const int frameBufferOrder = _fbo ? static_cast<int>(_fbo->getFID()) << 8 : 127 << 8;
    return frameBufferOrder + _depth;
}

void Camera::setDepth(int8_t depth)
{
    if (_depth != depth) {
        _depth = depth;
        if (_scene) {
            _scene->setCameraOrderDirty();
        }
    }
}

void Camera::onEnter()
{
    // A scene already assigned through setScene is kept.
    if (!_scene) {
        if (Scene* scene = Node::getScene()) {
            setScene(scene);
        }
    }
    Node::onEnter();
}

void Camera::onExit()
{
    setScene(nullptr);
    Node::onExit();
}

void Camera::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    _viewProjectionUpdated = _transformUpdated;
    Node::visit(renderer, parentTransform, parentFlags);
}

} // namespace kite
