#pragma once

#include "foundation/Geometry.h"
#include "foundation/math/Vec2.h"

namespace kite {

// The 2D transform (x, y) -> (a x + c y + tx, b x + d y + ty).
struct AffineTransform {
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;
    float tx = 0.0f;
    float ty = 0.0f;
};

// Computed in double precision, then narrowed to float.
Vec2 PointApplyAffineTransform(const Vec2& point, const AffineTransform& t);

// The axis-aligned box around the rectangle's four transformed corners.
Rect RectApplyAffineTransform(const Rect& rect, const AffineTransform& t);

// t1 followed by t2.
AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2);

// A singular transform is not detected: its inverse holds infinities or NaNs.
AffineTransform AffineTransformInvert(const AffineTransform& t);

} // namespace kite
