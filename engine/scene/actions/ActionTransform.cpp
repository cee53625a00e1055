/*
 * Implements the interval actions that turn, move, jump and scale a node. A static create passes
 * an init call to createAction, startWithTarget records the node's present state, and update
 * writes that start plus a delta times t. Moves and jumps also compare the node's position with
 * the one they wrote last, so outside changes shift their start instead of being overwritten.
 * Actions with an absolute end turn it into a delta when they start, so startWithTarget has to run
 * before update.
 */
#include "scene/actions/ActionTransform.h"

#include "foundation/Log.h"
#include "scene/actions/ActionSupport.h"
#include "scene/nodes/Node.h"

#include <cmath>

namespace kite {

namespace {

Vec3 plus(const Vec3& a, const Vec3& b)
{
    return Vec3(a.x + b.x, a.y + b.y, a.z + b.z);
}

Vec3 minus(const Vec3& a, const Vec3& b)
{
    return Vec3(a.x - b.x, a.y - b.y, a.z - b.z);
}

Vec3 times(const Vec3& v, float t)
{
    return Vec3(v.x * t, v.y * t, v.z * t);
}

} // namespace

// ---- RotateBy -----------------------------------------------------------------------------

RotateBy* RotateBy::create(float duration, float deltaAngle)
{
    return create(duration, deltaAngle, deltaAngle);
}

// The two angles travel as x and y of a Vec3 with is3D false, so one init and one set of fields
// serve both the skew form and the 3D form.
RotateBy* RotateBy::create(float duration, float deltaAngleX, float deltaAngleY)
{
    const Vec3 delta(deltaAngleX, deltaAngleY, 0.0f);
    return createAction(new (std::nothrow) RotateBy(),
                        [&](RotateBy* rotate) { return rotate->initWithDuration(duration, delta, false); });
}

RotateBy* RotateBy::create(float duration, const Vec3& deltaAngle3D)
{
    return createAction(new (std::nothrow) RotateBy(),
                        [&](RotateBy* rotate) { return rotate->initWithDuration(duration, deltaAngle3D, true); });
}

bool RotateBy::initWithDuration(float duration, const Vec3& deltaAngle, bool is3D)
{
    ActionInterval::initWithDuration(duration);
    _deltaAngle = deltaAngle;
    _is3D = is3D;
    return true;
}

// Copies the configuration but not the start angle; the clone reads its own when it is started.
// Init is called directly because _is3D has to be carried over as it is.
RotateBy* RotateBy::clone() const
{
    return createAction(new (std::nothrow) RotateBy(),
                        [this](RotateBy* rotate) { return rotate->initWithDuration(_duration, _deltaAngle, _is3D); });
}

RotateBy* RotateBy::reverse() const
{
    const Vec3 negated = times(_deltaAngle, -1.0f);
    return createAction(new (std::nothrow) RotateBy(),
                        [&](RotateBy* rotate) { return rotate->initWithDuration(_duration, negated, _is3D); });
}

void RotateBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (!target) {
        return;
    }
    // The start is read in the same form in which update writes it. In the 2D case z is left
    // alone, since the 2D branches of update do not use it.
    if (_is3D) {
        _startAngle = target->getRotation3D();
    } else {
        _startAngle.x = target->getRotationSkewX();
        _startAngle.y = target->getRotationSkewY();
    }
}

void RotateBy::update(float t)
{
    if (!_target) {
        return;
    }
    if (_is3D) {
        _target->setRotation3D(plus(_startAngle, times(_deltaAngle, t)));
    } else if (_startAngle.x == _startAngle.y && _deltaAngle.x == _deltaAngle.y) {
        // Equal starts with equal deltas stay equal for any t, so one rotation value describes
        // both axes: start 10, delta 90 and t 0.5 give 55.
        _target->setRotation(_startAngle.x + _deltaAngle.x * t);
    } else {
        // The axes differ in start or delta, so each is interpolated by itself.
        _target->setRotationSkewX(_startAngle.x + _deltaAngle.x * t);
        _target->setRotationSkewY(_startAngle.y + _deltaAngle.y * t);
    }
}

// ---- MoveBy and MoveTo --------------------------------------------------------------------

MoveBy* MoveBy::create(float duration, const Vec2& deltaPosition)
{
    // A z delta of 0 keeps the node's depth.
    return create(duration, Vec3(deltaPosition.x, deltaPosition.y, 0.0f));
}

MoveBy* MoveBy::create(float duration, const Vec3& deltaPosition)
{
    return createAction(new (std::nothrow) MoveBy(),
                        [&](MoveBy* move) { return move->initWithDuration(duration, deltaPosition); });
}

bool MoveBy::initWithDuration(float duration, const Vec3& deltaPosition)
{
    ActionInterval::initWithDuration(duration);
    _positionDelta = deltaPosition;
    return true;
}

MoveBy* MoveBy::clone() const
{
    return MoveBy::create(_duration, _positionDelta);
}

MoveBy* MoveBy::reverse() const
{
    return MoveBy::create(_duration, times(_positionDelta, -1.0f));
}

void MoveBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target) {
        // Both begin at the same point, so the first update counts only movement made after the
        // start as coming from outside.
        _previousPosition = _startPosition = target->getPosition3D();
    }
}

void MoveBy::update(float t)
{
    if (!_target) {
        return;
    }
    // Whatever moved the node since the last update (other actions too) carries over.
    const Vec3 current = _target->getPosition3D();
    // Example on one axis: start 0, delta 100, and the update at t 0.5 writes 50. If another
    // action then adds 7, the next update reads 57, shifts the start to 7 and at t 0.6 writes 67.
    _startPosition = plus(_startPosition, minus(current, _previousPosition));
    const Vec3 newPosition = plus(_startPosition, times(_positionDelta, t));
    _target->setPosition3D(newPosition);
    _previousPosition = newPosition;
}

MoveTo* MoveTo::create(float duration, const Vec2& position)
{
    return create(duration, Vec3(position.x, position.y, 0.0f));
}

MoveTo* MoveTo::create(float duration, const Vec3& position)
{
    return createAction(new (std::nothrow) MoveTo(),
                        [&](MoveTo* move) { return move->initWithDuration(duration, position); });
}

// Leaves _positionDelta alone: the distance is unknown until there is a node to measure from.
bool MoveTo::initWithDuration(float duration, const Vec3& position)
{
    ActionInterval::initWithDuration(duration);
    _endPosition = position;
    return true;
}

MoveTo* MoveTo::clone() const
{
    return MoveTo::create(_duration, _endPosition);
}

MoveTo* MoveTo::reverse() const
{
    return nullptr;
}

void MoveTo::startWithTarget(Node* target)
{
    MoveBy::startWithTarget(target);
    if (target) {
        // Measured anew at each start, so a clone or a restarted action heads for the same place
        // from wherever the node is. From x 30 to an end of 100 the delta is 70. Movement from
        // outside during the run is still added on top by MoveBy::update.
        _positionDelta = minus(_endPosition, target->getPosition3D());
    }
}

// ---- JumpBy and JumpTo --------------------------------------------------------------------

bool JumpBy::initWithDuration(float duration, const Vec2& delta, float height, int jumps)
{
    ActionInterval::initWithDuration(duration);
    _delta = delta;
    _height = height;
    _jumps = jumps;
    return true;
}

void JumpBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target) {
        _previousPosition = _startPosition = target->getPosition();
    }
}

void JumpBy::update(float t)
{
    if (!_target) {
        return;
    }
    // Each jump is a parabola of the given height above the straight path.
    const float frac = std::fmod(t * static_cast<float>(_jumps), 1.0f);
    // The first term is 0 where a jump begins or ends and equals the height at frac 0.5. With 2
    // jumps, t 0.25 gives frac 0.5, a peak; t 1 gives frac 0, so the node lands exactly on the
    // delta.
    const float y = _height * 4.0f * frac * (1.0f - frac) + _delta.y * t;
    const float x = _delta.x * t;
    const Vec2 current = _target->getPosition();
    // The same carrying over of outside movement as in MoveBy::update, in two dimensions.
    _startPosition.x += current.x - _previousPosition.x;
    _startPosition.y += current.y - _previousPosition.y;
    const Vec2 newPosition(_startPosition.x + x, _startPosition.y + y);
    _target->setPosition(newPosition);
    _previousPosition = newPosition;
}

JumpTo* JumpTo::create(float duration, const Vec2& position, float height, int jumps)
{
    return createAction(new (std::nothrow) JumpTo(),
                        [&](JumpTo* jump) { return jump->initWithDuration(duration, position, height, jumps); });
}

bool JumpTo::initWithDuration(float duration, const Vec2& position, float height, int jumps)
{
    // 0 is allowed: frac then stays 0 and the node moves in a straight line. A negative count
    // would make frac negative and bend the arcs below the path. Returning false makes
    // createAction delete the action and return null.
    if (jumps < 0) {
        log("JumpTo::initWithDuration error:Number of jumps must be >= 0");
        return false;
    }
    // The delta is filled in by startWithTarget, once the start position is known.
    JumpBy::initWithDuration(duration, Vec2(), height, jumps);
    _endPosition = position;
    return true;
}

JumpTo* JumpTo::clone() const
{
    return JumpTo::create(_duration, _endPosition, _height, _jumps);
}

JumpTo* JumpTo::reverse() const
{
    return nullptr;
}

void JumpTo::startWithTarget(Node* target)
{
    JumpBy::startWithTarget(target);
    // Needs the _startPosition that the base call has just stored, so the base has to run first.
    _delta = Vec2(_endPosition.x - _startPosition.x, _endPosition.y - _startPosition.y);
}

// ---- ScaleTo ------------------------------------------------------------------------------

ScaleTo* ScaleTo::create(float duration, float scale)
{
    return create(duration, scale, scale, scale);
}

ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY, float scaleZ)
{
    return createAction(new (std::nothrow) ScaleTo(),
                        [&](ScaleTo* scale) { return scale->initWithDuration(duration, scaleX, scaleY, scaleZ); });
}

bool ScaleTo::initWithDuration(float duration, float scaleX, float scaleY, float scaleZ)
{
    ActionInterval::initWithDuration(duration);
    _endScaleX = scaleX;
    _endScaleY = scaleY;
    _endScaleZ = scaleZ;
    return true;
}

ScaleTo* ScaleTo::clone() const
{
    return ScaleTo::create(_duration, _endScaleX, _endScaleY, _endScaleZ);
}

ScaleTo* ScaleTo::reverse() const
{
    return nullptr;
}

void ScaleTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (!target) {
        return;
    }
    _startScaleX = target->getScaleX();
    _startScaleY = target->getScaleY();
    _startScaleZ = target->getScaleZ();
    // The deltas are fixed at the start from the node's own factors: from 1 to an end of 3 the
    // delta is 2, and update at t 0.25 sets 1.5.
    _deltaX = _endScaleX - _startScaleX;
    _deltaY = _endScaleY - _startScaleY;
    _deltaZ = _endScaleZ - _startScaleZ;
}

void ScaleTo::update(float t)
{
    if (!_target) {
        return;
    }
    _target->setScaleX(_startScaleX + _deltaX * t);
    _target->setScaleY(_startScaleY + _deltaY * t);
    _target->setScaleZ(_startScaleZ + _deltaZ * t);
}

} // namespace kite
