#pragma once

namespace kite {

// Smallest length, scale or determinant treated as non-zero.
constexpr float MATH_TOLERANCE = 2e-37f;
// Quaternion norm, perspective angle and rotation-extraction trace tests.
constexpr float MATH_FLOAT_SMALL = 1e-6f;

} // namespace kite
