/*
 * Stateless arithmetic on 2D affine transforms: points are mapped directly, rectangles through
 * their mapped corners, and transforms are combined or inverted into new values.
 */
#include "foundation/AffineTransform.h"

#include <algorithm>

namespace kite {

Vec2 PointApplyAffineTransform(const Vec2& point, const AffineTransform& t)
{
    const double x = point.x;
    const double y = point.y;
    return Vec2(static_cast<float>(static_cast<double>(t.a) * x + static_cast<double>(t.c) * y + t.tx),
                static_cast<float>(static_cast<double>(t.b) * x + static_cast<double>(t.d) * y + t.ty));
}

Rect RectApplyAffineTransform(const Rect& rect, const AffineTransform& t)
{
    const float left = rect.getMinX();
    const float right = rect.getMaxX();
    const float bottom = rect.getMinY();
    const float top = rect.getMaxY();

    // All four corners are needed because rotation or skew can make any of them an extreme.
    const Vec2 corners[4] = {
        PointApplyAffineTransform(Vec2(left, bottom), t),
        PointApplyAffineTransform(Vec2(right, bottom), t),
        PointApplyAffineTransform(Vec2(left, top), t),
        PointApplyAffineTransform(Vec2(right, top), t),
    };
    float minX = corners[0].x;
    float maxX = corners[0].x;
    float minY = corners[0].y;
    float maxY = corners[0].y;
    for (const Vec2& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Taking min and max keeps the size non-negative under mirroring: with a = -1, x edges 1 and 3
    // become -1 and -3, giving x -3, width 2.
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2)
{
    AffineTransform r;
    r.a = t1.a * t2.a + t1.b * t2.c;
    r.b = t1.a * t2.b + t1.b * t2.d;
    r.c = t1.c * t2.a + t1.d * t2.c;
    r.d = t1.c * t2.b + t1.d * t2.d;
    // t1's translation passes through t2's linear part: t1.tx 5, t1.ty 0, t2.a 2 and t2.tx 1 give
    // 11.
    r.tx = t1.tx * t2.a + t1.ty * t2.c + t2.tx;
    r.ty = t1.tx * t2.b + t1.ty * t2.d + t2.ty;
    return r;
}

AffineTransform AffineTransformInvert(const AffineTransform& t)
{
    const float k = 1.0f / (t.a * t.d - t.b * t.c);
    AffineTransform r;
    r.a = k * t.d;
    r.b = -k * t.b;
    r.c = -k * t.c;
    r.d = k * t.a;
    // The negated translation goes through the inverted linear part: a = d = 2, b = c = 0, tx = 6
    // gives k 0.25 and r.tx -3.
    r.tx = k * (t.c * t.ty - t.d * t.tx);
    r.ty = k * (t.b * t.tx - t.a * t.ty);
    return r;
}

} // namespace kite
