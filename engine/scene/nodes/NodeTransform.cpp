/*
 * Keeps a node's placement properties and turns them into matrices on demand. Setters store a
 * value and mark the cached matrices stale; getNodeToParentTransform rebuilds the local matrix at
 * the next request, and the inverse, world, affine and conversion functions are all built on it.
 * Rotation is held both as angles and as a quaternion, and each rotation setter brings the other
 * form up to date, because the matrix is built from the quaternion plus any unequal Z angles. The
 * screen hit test at the end works on a matrix supplied by its caller.
 */
#include "scene/nodes/Node.h"

#include "scene/nodes/Camera.h"

#include <algorithm>
#include <cmath>

namespace kite {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;

// Keeps the x and y parts of a column-major matrix, so x' = a*x + c*y + tx and y' = b*x + d*y +
// ty. Depth terms are dropped, which loses information for nodes tilted around X or Y.
AffineTransform affineOf(const Mat4& m)
{
    AffineTransform t;
    t.a = m.m[0];
    t.b = m.m[1];
    t.c = m.m[4];
    t.d = m.m[5];
    t.tx = m.m[12];
    t.ty = m.m[13];
    return t;
}

} // namespace

// The three flags are consumed separately: the local matrix and its inverse are rebuilt lazily by
// their own getters, while _transformUpdated outlives those rebuilds. Children are not touched
// here.
void Node::markTransformDirty()
{
    _transformDirty = _inverseDirty = _transformUpdated = true;
}

// ---- scale ---------------------------------------------------------------------------------

void Node::setScaleX(float scaleX)
{
    if (scaleX != _scaleX) {
        _scaleX = scaleX;
        markTransformDirty();
    }
}

void Node::setScaleY(float scaleY)
{
    if (scaleY != _scaleY) {
        _scaleY = scaleY;
        markTransformDirty();
    }
}

void Node::setScaleZ(float scaleZ)
{
    if (scaleZ != _scaleZ) {
        _scaleZ = scaleZ;
        markTransformDirty();
    }
}

void Node::setScale(float scale)
{
    // All three factors must match to skip the work, since an earlier two-factor call may have
    // left Z different.
    if (_scaleX == scale && _scaleY == scale && _scaleZ == scale) {
        return;
    }
    _scaleX = _scaleY = _scaleZ = scale;
    markTransformDirty();
}

void Node::setScale(float scaleX, float scaleY)
{
    if (_scaleX == scaleX && _scaleY == scaleY) {
        return;
    }
    _scaleX = scaleX;
    _scaleY = scaleY;
    markTransformDirty();
}

// ---- position ------------------------------------------------------------------------------

void Node::setPosition(const Vec2& position)
{
    // Goes through the virtual two-float overload, so a subclass overriding that one also receives
    // this call.
    setPosition(position.x, position.y);
}

void Node::setPosition(float x, float y)
{
    if (_position.x == x && _position.y == y) {
        return;
    }
    _position.x = x;
    _position.y = y;
    markTransformDirty();
    _usingNormalizedPosition = false;
}

void Node::getPosition(float* x, float* y) const
{
    *x = _position.x;
    *y = _position.y;
}

void Node::setPositionX(float x)
{
    // A changed coordinate goes through setPosition and therefore also ends normalized
    // positioning.
    setPosition(x, _position.y);
}

void Node::setPositionY(float y)
{
    setPosition(_position.x, y);
}

void Node::setPositionZ(float positionZ)
{
    if (positionZ != _positionZ) {
        _positionZ = positionZ;
        markTransformDirty();
    }
}

void Node::setPosition3D(const Vec3& position)
{
    setPositionZ(position.z);
    setPosition(position.x, position.y);
}

Vec3 Node::getPosition3D() const
{
    return Vec3(_position.x, _position.y, _positionZ);
}

void Node::setPositionNormalized(const Vec2& position)
{
    if (_normalizedPosition.equals(position)) {
        return;
    }
    // Only the fraction is recorded; _position still holds the old coordinates when this returns.
    _normalizedPosition = position;
    _usingNormalizedPosition = true;
    _normalizedPositionDirty = true;
    markTransformDirty();
}

// ---- skew, anchor, size, visibility --------------------------------------------------------

void Node::setSkewX(float skewX)
{
    if (skewX != _skewX) {
        _skewX = skewX;
        markTransformDirty();
    }
}

void Node::setSkewY(float skewY)
{
    if (skewY != _skewY) {
        _skewY = skewY;
        markTransformDirty();
    }
}

void Node::setAnchorPoint(const Vec2& anchorPoint)
{
    if (anchorPoint.equals(_anchorPoint)) {
        return;
    }
    _anchorPoint = anchorPoint;
    // Depends on both size and anchor, so setContentSize repeats it. A 200 x 100 node with anchor
    // (0.5, 0.5) gets (100, 50).
    _anchorPointInPoints = Vec2(_contentSize.width * _anchorPoint.x, _contentSize.height * _anchorPoint.y);
    markTransformDirty();
}

void Node::setContentSize(const Size& contentSize)
{
    if (contentSize.equals(_contentSize)) {
        return;
    }
    _contentSize = contentSize;
    // Must follow the size assignment, because it reads the new _contentSize; the fractional
    // anchor itself stays as it was.
    _anchorPointInPoints = Vec2(_contentSize.width * _anchorPoint.x, _contentSize.height * _anchorPoint.y);
    markTransformDirty();
    _contentSizeDirty = true;
}

void Node::setIgnoreAnchorPointForPosition(bool ignore)
{
    if (ignore != _ignoreAnchorPointForPosition) {
        _ignoreAnchorPointForPosition = ignore;
        markTransformDirty();
    }
}

void Node::setVisible(bool visible)
{
    if (visible != _visible) {
        _visible = visible;
        if (_visible) {
            markTransformDirty();
        }
    }
}

// ---- rotation ------------------------------------------------------------------------------

void Node::setRotation(float rotation)
{
    if (_rotationZ_X == rotation) {
        return;
    }
    // Equal Z angles mean a plain rotation, which the quaternion can carry alone.
    _rotationZ_X = _rotationZ_Y = rotation;
    markTransformDirty();
    updateRotationQuat();
}

void Node::setRotationSkewX(float rotationX)
{
    if (_rotationZ_X == rotationX) {
        return;
    }
    // Once this differs from _rotationZ_Y, updateRotationQuat leaves Z out of the quaternion and
    // the matrix builder applies the two angles itself.
    _rotationZ_X = rotationX;
    markTransformDirty();
    updateRotationQuat();
}

void Node::setRotationSkewY(float rotationY)
{
    if (_rotationZ_Y == rotationY) {
        return;
    }
    _rotationZ_Y = rotationY;
    markTransformDirty();
    updateRotationQuat();
}

void Node::setRotation3D(const Vec3& rotation)
{
    if (_rotationX == rotation.x && _rotationY == rotation.y && _rotationZ_X == rotation.z) {
        return;
    }
    markTransformDirty();
    _rotationX = rotation.x;
    _rotationY = rotation.y;
    _rotationZ_X = _rotationZ_Y = rotation.z;
    // Has to come after the angles are stored, since the quaternion is computed from them.
    updateRotationQuat();
}

Vec3 Node::getRotation3D() const
{
    // Z is the X-skew angle, which equals the Y-skew angle unless a rotation skew is set.
    return Vec3(_rotationX, _rotationY, _rotationZ_X);
}

void Node::setRotationQuat(const Quaternion& quat)
{
    _rotationQuat = quat;
    // Derives the angles from the quaternion just stored. Both Z angles come out equal, so any
    // earlier rotation skew ends. The quaternion itself is kept exactly as given.
    updateRotation3D();
    markTransformDirty();
}

// Combines the half angles so that X turns first, then Y, then Z. Z is negated because positive
// degrees turn clockwise here, while the quaternion's positive direction is counterclockwise. For
// a Z rotation of 90 alone, halfZ is -45 degrees, giving z = -0.707 and w = 0.707.
void Node::updateRotationQuat()
{
    const float halfX = _rotationX * 0.5f * kDegreesToRadians;
    const float halfY = _rotationY * 0.5f * kDegreesToRadians;
    // Unequal Z angles are a rotation skew, applied while building the matrix instead.
    const float halfZ = _rotationZ_X == _rotationZ_Y ? -_rotationZ_X * 0.5f * kDegreesToRadians : 0.0f;
    const float cx = std::cos(halfX);
    const float sx = std::sin(halfX);
    const float cy = std::cos(halfY);
    const float sy = std::sin(halfY);
    const float cz = std::cos(halfZ);
    const float sz = std::sin(halfZ);
    _rotationQuat.x = sx * cy * cz - cx * sy * sz;
    _rotationQuat.y = cx * sy * cz + sx * cy * sz;
    _rotationQuat.z = cx * cy * sz - sx * sy * cz;
    _rotationQuat.w = cx * cy * cz + sx * sy * sz;
}

// The reverse of updateRotationQuat, including the negated Z. With z = -0.707 and w = 0.707 the
// last atan2 receives (-1, 0), which is -90 degrees, and the sign change gives back 90.
void Node::updateRotation3D()
{
    const float x = _rotationQuat.x;
    const float y = _rotationQuat.y;
    const float z = _rotationQuat.z;
    const float w = _rotationQuat.w;
    _rotationX = std::atan2(2.0f * (y * z + x * w), 1.0f - 2.0f * (x * x + y * y)) * kRadiansToDegrees;
    // Rounding can push the value slightly past 1, where asin would return NaN.
    const float sinY = std::clamp(2.0f * (y * w - x * z), -1.0f, 1.0f);
    _rotationY = std::asin(sinY) * kRadiansToDegrees;
    _rotationZ_X = _rotationZ_Y = -std::atan2(2.0f * (x * y + z * w), 1.0f - 2.0f * (y * y + z * z))
                                  * kRadiansToDegrees;
}

// ---- matrices ------------------------------------------------------------------------------

const Mat4& Node::getNodeToParentTransform() const
{
    const bool wasDirty = _transformDirty;
    if (_transformDirty) {
        float x = _position.x;
        float y = _position.y;
        const float z = _positionZ;
        // Cancels the anchor offset subtracted at the end, so an unrotated, unscaled node has its
        // origin at the position. Rotation and scale still pivot around the anchor point.
        if (_ignoreAnchorPointForPosition) {
            x += _anchorPointInPoints.x;
            y += _anchorPointInPoints.y;
        }
        const bool needsSkew = _skewX != 0.0f || _skewY != 0.0f;

        Mat4 translation;
        Mat4::createTranslation(x, y, z, &translation);
        Mat4 rotation;
        Mat4::createRotation(_rotationQuat, &rotation);

        // Multiplies a Z rotation with separate X and Y angles onto the left of the X/Y rotation,
        // matching the order used in the quaternion. With equal angles it would be an ordinary Z
        // rotation, which the quaternion already contains.
        if (_rotationZ_X != _rotationZ_Y) {
            const float radiansX = -_rotationZ_X * kDegreesToRadians;
            const float radiansY = -_rotationZ_Y * kDegreesToRadians;
            const float cx = std::cos(radiansX);
            const float sx = std::sin(radiansX);
            const float cy = std::cos(radiansY);
            const float sy = std::sin(radiansY);
            float* r = rotation.m;
            // Copied first because the assignments below overwrite entries that later ones still
            // need.
            const float m0 = r[0], m1 = r[1], m4 = r[4], m5 = r[5], m8 = r[8], m9 = r[9];
            r[0] = cy * m0 - sx * m1;
            r[4] = cy * m4 - sx * m5;
            r[8] = cy * m8 - sx * m9;
            r[1] = sy * m0 + cx * m1;
            r[5] = sy * m4 + cx * m5;
            r[9] = sy * m8 + cx * m9;
        }

        Mat4::multiply(translation, rotation, &_transform);
        float* m = _transform.m;
        // Scaling whole columns applies the factor before the rotation, along the node's own axes,
        // and leaves the translation in m[12] to m[14] alone.
        if (_scaleX != 1.0f) {
            m[0] *= _scaleX;
            m[1] *= _scaleX;
            m[2] *= _scaleX;
        }
        if (_scaleY != 1.0f) {
            m[4] *= _scaleY;
            m[5] *= _scaleY;
            m[6] *= _scaleY;
        }
        if (_scaleZ != 1.0f) {
            m[8] *= _scaleZ;
            m[9] *= _scaleZ;
            m[10] *= _scaleZ;
        }
        if (needsSkew) {
            Mat4 skew;
            // Tangents turn the angles into shears: a skewX of 45 degrees moves a point sideways
            // by its own y.
            skew.m[1] = std::tan(_skewY * kDegreesToRadians);
            skew.m[4] = std::tan(_skewX * kDegreesToRadians);
            _transform.multiply(skew);
        }
        // Shifts the anchor point onto the position. It uses the finished columns, so it has to
        // follow scale and skew. With position (300, 200), scale 2 and anchor offset (100, 50),
        // m[12] becomes 300 - 200 = 100 and m[13] becomes 200 - 100 = 100.
        if (_anchorPointInPoints.x != 0.0f || _anchorPointInPoints.y != 0.0f) {
            const float ax = _anchorPointInPoints.x;
            const float ay = _anchorPointInPoints.y;
            m[12] += -ax * m[0] - ay * m[4];
            m[13] += -ax * m[1] - ay * m[5];
            m[14] += -ax * m[2] - ay * m[6];
        }
    }

    if (_additionalTransform) {
        // A fresh rebuild gives the plain matrix, which is saved before the extra one is
        // multiplied in.
        if (wasDirty) {
            _additionalTransform[1] = _transform;
        }
        // Starts from the saved plain matrix, not from _transform, so repeated calls while the
        // flag is set give the same product instead of compounding it.
        if (_transformUpdated) {
            Mat4::multiply(_additionalTransform[1], _additionalTransform[0], &_transform);
        }
    }
    _transformDirty = _additionalTransformDirty = false;
    return _transform;
}

void Node::setNodeToParentTransform(const Mat4& transform)
{
    _transform = transform;
    // Clearing the flag keeps the getter from rebuilding over the given matrix.
    _transformDirty = false;
    _transformUpdated = true;
    _inverseDirty = true;
    if (_additionalTransform) {
        // The given matrix becomes the plain one, so an additional transform still applies on top
        // of it.
        _additionalTransform[1] = transform;
    }
}

void Node::setAdditionalTransform(const Mat4& additionalTransform)
{
    setAdditionalTransform(&additionalTransform);
}

void Node::setAdditionalTransform(const Mat4* additionalTransform)
{
    if (additionalTransform) {
        if (!_additionalTransform) {
            // One array holds both matrices, and it is allocated only for nodes that use this
            // feature. If _transform is stale at this point, the next rebuild replaces the saved
            // copy.
            _additionalTransform = new Mat4[2];
            _additionalTransform[1] = _transform;
        }
        _additionalTransform[0] = *additionalTransform;
    } else if (_additionalTransform) {
        _transform = _additionalTransform[1];
        delete[] _additionalTransform;
        _additionalTransform = nullptr;
    }
    _transformUpdated = _additionalTransformDirty = _inverseDirty = true;
}

AffineTransform Node::getNodeToParentAffineTransform() const
{
    return affineOf(getNodeToParentTransform());
}

// Multiplies each parent on the left while walking up. The walk starts at the parent, so passing
// the direct parent gives just the local matrix; an ancestor that is not on the chain lets it run
// to the root.
Mat4 Node::getNodeToParentTransform(Node* ancestor) const
{
    Mat4 result = getNodeToParentTransform();
    for (const Node* p = _parent; p && p != ancestor; p = p->_parent) {
        Mat4 combined;
        Mat4::multiply(p->getNodeToParentTransform(), result, &combined);
        result = combined;
    }
    return result;
}

AffineTransform Node::getNodeToParentAffineTransform(Node* ancestor) const
{
    AffineTransform result = getNodeToParentAffineTransform();
    for (const Node* p = _parent; p && p != ancestor; p = p->_parent) {
        // Takes the inner transform first, the opposite argument order to Mat4::multiply above.
        result = AffineTransformConcat(result, p->getNodeToParentAffineTransform());
    }
    return result;
}

const Mat4& Node::getParentToNodeTransform() const
{
    // Has its own flag because rebuilding the local matrix clears _transformDirty without
    // refreshing the inverse.
    if (_inverseDirty) {
        _inverse = getNodeToParentTransform().getInversed();
        _inverseDirty = false;
    }
    return _inverse;
}

AffineTransform Node::getParentToNodeAffineTransform() const
{
    return affineOf(getParentToNodeTransform());
}

Mat4 Node::getNodeToWorldTransform() const
{
    return getNodeToParentTransform(nullptr);
}

AffineTransform Node::getNodeToWorldAffineTransform() const
{
    return getNodeToParentAffineTransform(nullptr);
}

Mat4 Node::getWorldToNodeTransform() const
{
    // Computed anew on each call, since a change in an ancestor does not mark this node's flags.
    return getNodeToWorldTransform().getInversed();
}

AffineTransform Node::getWorldToNodeAffineTransform() const
{
    return AffineTransformInvert(getNodeToWorldAffineTransform());
}

// ---- conversions and boxes -----------------------------------------------------------------

Vec2 Node::convertToNodeSpace(const Vec2& worldPoint) const
{
    Vec3 result;
    // The fourth component of 1 makes the translation count; the point is taken at z = 0 and the
    // resulting depth is discarded.
    getWorldToNodeTransform().transformVector(worldPoint.x, worldPoint.y, 0.0f, 1.0f, &result);
    return Vec2(result.x, result.y);
}

Vec2 Node::convertToWorldSpace(const Vec2& nodePoint) const
{
    Vec3 result;
    getNodeToWorldTransform().transformVector(nodePoint.x, nodePoint.y, 0.0f, 1.0f, &result);
    return Vec2(result.x, result.y);
}

Rect Node::getBoundingBox() const
{
    // Uses only this node's content size; children reaching outside it do not enlarge the box.
    const Rect box(0.0f, 0.0f, _contentSize.width, _contentSize.height);
    return RectApplyAffineTransform(box, getNodeToParentAffineTransform());
}

void Node::updateTransform()
{
    // The base class just passes the call down, so an override that skips it also stops the walk
    // to its children.
    for (ssize_t i = 0; i < _children.size(); ++i) {
        _children.at(i)->updateTransform();
    }
}

bool isScreenPointInRect(const Vec2& screenPoint, const Camera* camera, const Mat4& worldToLocal, const Rect& rect,
                         Vec3* hitPoint)
{
    if (!camera || rect.size.width <= 0.0f || rect.size.height <= 0.0f) {
        return false;
    }
    // Two depths at the same screen point define the ray, which is then moved into local space.
    const Vec3 nearWorld = camera->unproject(Vec3(screenPoint.x, screenPoint.y, -1.0f));
    const Vec3 farWorld = camera->unproject(Vec3(screenPoint.x, screenPoint.y, 1.0f));
    Vec3 pn;
    Vec3 pf;
    worldToLocal.transformVector(nearWorld.x, nearWorld.y, nearWorld.z, 1.0f, &pn);
    worldToLocal.transformVector(farWorld.x, farWorld.y, farWorld.z, 1.0f, &pf);

    Vec3 ray;
    Vec3::subtract(pf, pn, &ray);
    const Vec3 a(rect.origin.x, rect.origin.y, 0.0f);
    const Vec3 ab(rect.size.width, 0.0f, 0.0f);
    const Vec3 ac(0.0f, rect.size.height, 0.0f);
    Vec3 normal;
    // Both edges lie in the z = 0 plane, so the normal is (0, 0, width * height), which the size
    // check above keeps nonzero.
    Vec3::cross(ab, ac, &normal);

    const float facing = normal.dot(ray);
    // A ray parallel to the plane has no single meeting point, and the division below would be by
    // zero.
    if (facing == 0.0f) {
        return false;
    }
    // Position along the ray, 0 at pn and 1 at pf. For a 100 x 50 rectangle with pn.z = 10 and
    // pf.z = -10, the normal's z is 5000, facing is -100000 and t is -50000 / -100000 = 0.5, which
    // puts p.z at 0.
    const float t = (normal.dot(a) - normal.dot(pn)) / facing;
    const Vec3 p(pn.x + t * ray.x, pn.y + t * ray.y, pn.z + t * ray.z);
    // Written before the rectangle test, so a miss within the plane also fills it; the early
    // returns leave it untouched.
    if (hitPoint) {
        *hitPoint = p;
    }
    return rect.containsPoint(Vec2(p.x, p.y));
}

} // namespace kite
