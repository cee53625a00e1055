#pragma once

#include "scene/actions/ActionInterval.h"

#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"

namespace kite {

// Turns the target by an angle in degrees (positive clockwise on screen), from the rotation
// it has when started.
class RotateBy : public ActionInterval {
public:
    // Both rotation skews by the angle.
    static RotateBy* create(float duration, float deltaAngle);
    static RotateBy* create(float duration, float deltaAngleX, float deltaAngleY);
    // A 3D rotation about the three axes.
    static RotateBy* create(float duration, const Vec3& deltaAngle3D);

    RotateBy* clone() const override;
    RotateBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    RotateBy() = default;

    bool initWithDuration(float duration, const Vec3& deltaAngle, bool is3D);

    bool _is3D = false;
    Vec3 _deltaAngle;
    Vec3 _startAngle;
};

// Moves the target by a delta. Moves stack: whatever else moved the node since the last
// update carries over, so several moves on one node add up.
class MoveBy : public ActionInterval {
public:
    static MoveBy* create(float duration, const Vec2& deltaPosition);
    static MoveBy* create(float duration, const Vec3& deltaPosition);

    MoveBy* clone() const override;
    MoveBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    MoveBy() = default;

    bool initWithDuration(float duration, const Vec3& deltaPosition);

    Vec3 _positionDelta;
    Vec3 _startPosition;
    Vec3 _previousPosition;
};

// Moves the target to a position; the Vec2 form moves it to z 0.
class MoveTo : public MoveBy {
public:
    static MoveTo* create(float duration, const Vec2& position);
    static MoveTo* create(float duration, const Vec3& position);

    MoveTo* clone() const override;
    // Null: a move to a place has no reverse.
    MoveTo* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    MoveTo() = default;

    bool initWithDuration(float duration, const Vec3& position);

    Vec3 _endPosition;
};

// Parabolic jumps of a height along a straight path. Never created by itself.
class JumpBy : public ActionInterval {
public:
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    JumpBy() = default;

    bool initWithDuration(float duration, const Vec2& delta, float height, int jumps);

    Vec2 _startPosition;
    Vec2 _delta;
    float _height = 0.0f;
    int _jumps = 0;
    Vec2 _previousPosition;
};

// Jumps the target to a position.
class JumpTo : public JumpBy {
public:
    // Null for jumps below 0.
    static JumpTo* create(float duration, const Vec2& position, float height, int jumps);

    JumpTo* clone() const override;
    // Null.
    JumpTo* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    JumpTo() = default;

    bool initWithDuration(float duration, const Vec2& position, float height, int jumps);

    Vec2 _endPosition;
};

// Scales the target to the given factors.
class ScaleTo : public ActionInterval {
public:
    static ScaleTo* create(float duration, float scale);
    static ScaleTo* create(float duration, float scaleX, float scaleY, float scaleZ);

    ScaleTo* clone() const override;
    // Null.
    ScaleTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    ScaleTo() = default;

    bool initWithDuration(float duration, float scaleX, float scaleY, float scaleZ);

    float _startScaleX = 1.0f;
    float _startScaleY = 1.0f;
    float _startScaleZ = 1.0f;
    float _endScaleX = 1.0f;
    float _endScaleY = 1.0f;
    float _endScaleZ = 1.0f;
    float _deltaX = 0.0f;
    float _deltaY = 0.0f;
    float _deltaZ = 0.0f;
};

} // namespace kite
