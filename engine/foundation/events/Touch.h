#pragma once

#include "foundation/Ref.h"
#include "foundation/math/Vec2.h"

namespace kite {

// One finger in contact. Points are stored in view coordinates: design units,
// origin at the top left of the visible frame, y growing downwards.
class Touch : public Ref {
public:
    Touch() = default;

    // The director's conversion from view to GL coordinates (origin bottom left,
    // y upwards). The director installs it while it exists; until then the GL
    // locations below are the view points unchanged.
    using ViewToGLConverter = Vec2 (*)(const Vec2& viewPoint);
    static void setViewToGLConverter(ViewToGLConverter converter);
    static ViewToGLConverter getViewToGLConverter();

    Vec2 getLocation() const;
    Vec2 getPreviousLocation() const;

    Vec2 getLocationInView() const { return _point; }
    Vec2 getPreviousLocationInView() const { return _prevPoint; }
    Vec2 getStartLocationInView() const { return _startPoint; }

    int getId() const { return _id; }
    float getCurrentForce() const { return _curForce; }
    float getMaxForce() const { return _maxForce; }

    // Written by the GL view for every native report of this finger. The first
    // report sets the start point and leaves no movement.
    void setTouchPoint(int id, float x, float y, float force = 0.0f, float maxForce = 0.0f);

private:
    int _id = 0;
    bool _startPointCaptured = false;
    Vec2 _startPoint;
    Vec2 _point;
    Vec2 _prevPoint;
    float _curForce = 0.0f;
    float _maxForce = 0.0f;
};

} // namespace kite
