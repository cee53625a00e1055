#pragma once

// Timing curves: each maps a progress t in [0, 1] to a distorted progress. Pure functions,
// used by the ease actions and called directly by scrolling and transitions.
namespace kite {
namespace tweenfunc {

// t to the power rate: a slow start for rates above 1.
float easeIn(float time, float rate);
// t to the power 1 / rate: a slow end for rates above 1.
float easeOut(float time, float rate);
// Four parabolic arcs that meet at 1: a fall and three bounces of heights 1/4, 1/16, 1/64.
float bounceTime(float time);
float bounceEaseIn(float time);
float bounceEaseOut(float time);
float quintEaseOut(float time);

} // namespace tweenfunc
} // namespace kite
