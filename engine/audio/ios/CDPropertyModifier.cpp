/*
 * Turns a progress value t into a property of a target. init() checks the target's type through
 * the subclass, keeps a reference to it and builds the curve; the caller then calls modify() with
 * a rising t, which computes the value and hands it to the subclass's setter. There is no clock
 * here. The end value is held twice, in the modifier for the final step and in the interpolator
 * for the steps before it, so both must change together.
 */
#include "audio/ios/CDPropertyModifier.h"

#include "audio/ios/CDLongAudioSource.h"
#include "audio/ios/CDSoundEngine.h"
#include "audio/ios/CDSoundSource.h"

#include <cmath>
#include <new>

namespace kite {

bool CDFloatInterpolator::init(int type, float startVal, float endVal)
{
    _interpolationType = type;
    _start = startVal;
    _end = endVal;
    return true;
}

float CDFloatInterpolator::interpolate(float t) const
{
    // The exact end value, whatever the type; the exponential curves stop just short of it.
    if (t >= 1.0f) {
        return _end;
    }
    const float delta = _end - _start;
    switch (_interpolationType) {
    case LINEAR: return _start + delta * t;
    case SCURVE: return _start + delta * t * t * (3.0f - 2.0f * t);
    // From 0 to 1 at t 0.5 this gives 2^-5 - 0.001, about 0.030; from 1 to 0 it gives 2^-5, about
    // 0.031. Both directions therefore change slowly near the lower value.
    case EXPONENTIAL:
        if (_end > _start) {
            // t 0 has its own case because the formula would give slightly less than 0 there.
            return _start + delta * (t == 0.0f ? 0.0f : std::pow(2.0f, 10.0f * (t - 1.0f)) - 0.001f);
        }
        return _start + delta * (1.0f - std::pow(2.0f, -10.0f * t));
    default: return 0.0f;
    }
}

CDPropertyModifier::~CDPropertyModifier()
{
    KITE_SAFE_RELEASE(_interpolator);
    KITE_SAFE_RELEASE(_target);
}

bool CDPropertyModifier::init(Ref* target, int interpolationType, float startVal, float endVal)
{
    // The virtual test is what lets the subclasses cast the target without checking it again.
    if (!target || !_allowableType(target)) {
        return false;
    }
    // Made before a member changes, so a failure leaves the earlier target and curve in place.
    auto* interpolator = new (std::nothrow) CDFloatInterpolator();
    if (!interpolator) {
        return false;
    }
    interpolator->init(interpolationType, startVal, endVal);
    KITE_SAFE_RELEASE(_interpolator);
    _interpolator = interpolator;
    // Retained before the old target is released: both may be the same object, with its last
    // reference held here.
    target->retain();
    KITE_SAFE_RELEASE(_target);
    _target = target;
    _startValue = startVal;
    _endValue = endVal;
    // Reset by each init(), so the flag has to be set afterwards.
    _stopTargetWhenComplete = false;
    return true;
}

void CDPropertyModifier::modify(float t)
{
    if (!_target) {
        return;
    }
    if (t < 1.0f) {
        _setTargetProperty(_interpolator->interpolate(t));
        return;
    }
    _setTargetProperty(_endValue);
    if (_stopTargetWhenComplete) {
        _stopTarget();
    }
}

void CDPropertyModifier::setStartValue(float startValue)
{
    _startValue = startValue;
    if (_interpolator) {
        _interpolator->setStart(startValue);
    }
}

void CDPropertyModifier::setEndValue(float endValue)
{
    _endValue = endValue;
    if (_interpolator) {
        _interpolator->setEnd(endValue);
    }
}

int CDPropertyModifier::interpolationType() const
{
    return _interpolator ? _interpolator->interpolationType() : CDFloatInterpolator::LINEAR;
}

void CDPropertyModifier::setInterpolationType(int type)
{
    if (_interpolator) {
        _interpolator->setInterpolationType(type);
    }
}

namespace {

CDSoundSource* soundSource(Ref* target)
{
    // target() is null before init(), so the setters and getters built on this need an initialised
    // modifier.
    return static_cast<CDSoundSource*>(target);
}

} // namespace

void CDSoundSourceFader::_setTargetProperty(float value)
{
    soundSource(target())->setGain(value);
}

float CDSoundSourceFader::_getTargetProperty() const
{
    return soundSource(target())->gain();
}

void CDSoundSourceFader::_stopTarget()
{
    soundSource(target())->stop();
}

bool CDSoundSourceFader::_allowableType(Ref* target) const
{
    return dynamic_cast<CDSoundSource*>(target) != nullptr;
}

void CDSoundSourcePanner::_setTargetProperty(float value)
{
    soundSource(target())->setPan(value);
}

float CDSoundSourcePanner::_getTargetProperty() const
{
    return soundSource(target())->pan();
}

void CDSoundSourcePanner::_stopTarget()
{
    soundSource(target())->stop();
}

bool CDSoundSourcePanner::_allowableType(Ref* target) const
{
    return dynamic_cast<CDSoundSource*>(target) != nullptr;
}

void CDSoundSourcePitchBender::_setTargetProperty(float value)
{
    soundSource(target())->setPitch(value);
}

float CDSoundSourcePitchBender::_getTargetProperty() const
{
    return soundSource(target())->pitch();
}

void CDSoundSourcePitchBender::_stopTarget()
{
    soundSource(target())->stop();
}

bool CDSoundSourcePitchBender::_allowableType(Ref* target) const
{
    return dynamic_cast<CDSoundSource*>(target) != nullptr;
}

void CDSoundEngineFader::_setTargetProperty(float value)
{
    // While the engine is muted this changes the gain kept for unmuting, so a fade runs on
    // silently.
    static_cast<CDSoundEngine*>(target())->setMasterGain(value);
}

float CDSoundEngineFader::_getTargetProperty() const
{
    return static_cast<CDSoundEngine*>(target())->masterGain();
}

void CDSoundEngineFader::_stopTarget()
{
    static_cast<CDSoundEngine*>(target())->stopAllSounds();
}

bool CDSoundEngineFader::_allowableType(Ref* target) const
{
    return dynamic_cast<CDSoundEngine*>(target) != nullptr;
}

void CDLongAudioSourceFader::_setTargetProperty(float value)
{
    static_cast<CDLongAudioSource*>(target())->setVolume(value);
}

float CDLongAudioSourceFader::_getTargetProperty() const
{
    return static_cast<CDLongAudioSource*>(target())->volume();
}

void CDLongAudioSourceFader::_stopTarget()
{
    // Paused, not stopped: resume() does nothing after stop().
    static_cast<CDLongAudioSource*>(target())->pause();
}

bool CDLongAudioSourceFader::_allowableType(Ref* target) const
{
    return dynamic_cast<CDLongAudioSource*>(target) != nullptr;
}

} // namespace kite
