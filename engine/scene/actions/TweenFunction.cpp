/*
 * Computes timing curves from the progress alone, without state; both bounce eases build on
 * bounceTime, the ease-in by mirroring it.
 */
#include "scene/actions/TweenFunction.h"

#include <cmath>

namespace kite {
namespace tweenfunc {

float easeIn(float time, float rate)
{
    return std::pow(time, rate);
}

float easeOut(float time, float rate)
{
    return std::pow(time, 1.0f / rate);
}

float bounceTime(float time)
{
    constexpr float kCoefficient = 7.5625f;
    if (time < 1.0f / 2.75f) {
        return kCoefficient * time * time;
    }
    if (time < 2.0f / 2.75f) {
        // Measures from the arc's middle, its low point of 0.75; at either end the offset is 0.5 /
        // 2.75 and the result 1.
        time -= 1.5f / 2.75f;
        return kCoefficient * time * time + 0.75f;
    }
    if (time < 2.5f / 2.75f) {
        time -= 2.25f / 2.75f;
        return kCoefficient * time * time + 0.9375f;
    }
    time -= 2.625f / 2.75f;
    return kCoefficient * time * time + 0.984375f;
}

float bounceEaseIn(float time)
{
    return 1.0f - bounceTime(1.0f - time);
}

float bounceEaseOut(float time)
{
    return bounceTime(time);
}

float quintEaseOut(float time)
{
    const float u = time - 1.0f;
    return u * u * u * u * u + 1.0f;
}

} // namespace tweenfunc
} // namespace kite
