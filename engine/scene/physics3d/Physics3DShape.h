#pragma once

#include "foundation/Ref.h"
#include "foundation/math/Vec3.h"

class btCollisionShape;

namespace kite {

// The shape of a rigid body or a collider: a box, a sphere or an endless static plane.
class Physics3DShape : public Ref {
public:
    enum class ShapeType { UNKNOWN = 0, BOX, SPHERE, PLANE };

    // The box's full extents.
    static Physics3DShape* createBox(const Vec3& extent);
    static Physics3DShape* createSphere(float radius);
    // The points p with normal . p = constant; for static bodies only.
    static Physics3DShape* createPlane(const Vec3& normal, float constant);

    ShapeType getShapeType() const { return _type; }
    btCollisionShape* getBtShape() const { return _btShape; }

protected:
    Physics3DShape() = default;
    ~Physics3DShape() override;

private:
    static Physics3DShape* make(ShapeType type, btCollisionShape* shape);

    ShapeType _type = ShapeType::UNKNOWN;
    btCollisionShape* _btShape = nullptr;
};

} // namespace kite
