/*
 * Records a finger's points in view coordinates and converts them to GL coordinates only when
 * asked, through one converter shared by all touches.
 */
#include "foundation/events/Touch.h"

#include <atomic>

namespace kite {

namespace {
std::atomic<Touch::ViewToGLConverter> s_viewToGL{nullptr};

Vec2 toGL(const Vec2& viewPoint)
{
    // Loaded once, so the null test and the call use the same pointer even if it is replaced in
    // between.
    Touch::ViewToGLConverter convert = s_viewToGL.load();
    return convert ? convert(viewPoint) : viewPoint;
}
} // namespace

void Touch::setViewToGLConverter(ViewToGLConverter converter)
{
    s_viewToGL.store(converter);
}

Touch::ViewToGLConverter Touch::getViewToGLConverter()
{
    return s_viewToGL.load();
}

Vec2 Touch::getLocation() const
{
    return toGL(_point);
}

Vec2 Touch::getPreviousLocation() const
{
    return toGL(_prevPoint);
}

void Touch::setTouchPoint(int id, float x, float y, float force, float maxForce)
{
    _id = id;
    _prevPoint = _point;
    _point.x = x;
    _point.y = y;
    _curForce = force;
    _maxForce = maxForce;
    // Replaces the previous point set above, which on a first report is just the default.
    if (!_startPointCaptured) {
        _startPoint = _point;
        _startPointCaptured = true;
        _prevPoint = _point;
    }
}

} // namespace kite
