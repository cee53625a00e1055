#pragma once

#include "foundation/Ref.h"

namespace kite {

// A value from start to end as t goes from 0 to 1.
class CDFloatInterpolator : public Ref {
public:
    enum Type { LINEAR = 0, SCURVE = 1, EXPONENTIAL = 2 };

    bool init(int type, float startVal, float endVal);
    float interpolate(float t) const;

    float start() const { return _start; }
    void setStart(float start) { _start = start; }
    float end() const { return _end; }
    void setEnd(float end) { _end = end; }
    int interpolationType() const { return _interpolationType; }
    void setInterpolationType(int type) { _interpolationType = type; }

private:
    float _start = 0.0f;
    float _end = 0.0f;
    int _interpolationType = LINEAR;
};

// Moves one property of a target along an interpolation as a caller reports progress (fades,
// pans, pitch bends). The base class sets nothing; subclasses name the property.
class CDPropertyModifier : public Ref {
public:
    ~CDPropertyModifier() override;
    // False when the target is not of the subclass's type.
    bool init(Ref* target, int interpolationType, float startVal, float endVal);
    // t below 1 sets the interpolated value; from 1 on the end value, and with
    // stop-when-complete the target is stopped.
    void modify(float t);

    float startValue() const { return _startValue; }
    void setStartValue(float startValue);
    float endValue() const { return _endValue; }
    void setEndValue(float endValue);
    int interpolationType() const;
    void setInterpolationType(int type);
    bool stopTargetWhenComplete() const { return _stopTargetWhenComplete; }
    void setStopTargetWhenComplete(bool stop) { _stopTargetWhenComplete = stop; }
    Ref* target() const { return _target; }

    virtual void _setTargetProperty(float /*value*/) {}
    virtual float _getTargetProperty() const { return 0.0f; }
    virtual void _stopTarget() {}
    virtual bool _allowableType(Ref* /*target*/) const { return true; }

private:
    CDFloatInterpolator* _interpolator = nullptr;
    float _startValue = 0.0f;
    float _endValue = 0.0f;
    Ref* _target = nullptr;
    bool _stopTargetWhenComplete = false;
};

// A sound source's gain; stops it.
class CDSoundSourceFader : public CDPropertyModifier {
public:
    void _setTargetProperty(float value) override;
    float _getTargetProperty() const override;
    void _stopTarget() override;
    bool _allowableType(Ref* target) const override;
};

// A sound source's pan; stops it.
class CDSoundSourcePanner : public CDPropertyModifier {
public:
    void _setTargetProperty(float value) override;
    float _getTargetProperty() const override;
    void _stopTarget() override;
    bool _allowableType(Ref* target) const override;
};

// A sound source's pitch; stops it.
class CDSoundSourcePitchBender : public CDPropertyModifier {
public:
    void _setTargetProperty(float value) override;
    float _getTargetProperty() const override;
    void _stopTarget() override;
    bool _allowableType(Ref* target) const override;
};

// A sound engine's master gain; stops all its sounds.
class CDSoundEngineFader : public CDPropertyModifier {
public:
    void _setTargetProperty(float value) override;
    float _getTargetProperty() const override;
    void _stopTarget() override;
    bool _allowableType(Ref* target) const override;
};

// A long source's volume; pauses it.
class CDLongAudioSourceFader : public CDPropertyModifier {
public:
    void _setTargetProperty(float value) override;
    float _getTargetProperty() const override;
    void _stopTarget() override;
    bool _allowableType(Ref* target) const override;
};

} // namespace kite
