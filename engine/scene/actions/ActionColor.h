#pragma once

#include "scene/actions/ActionInterval.h"

#include "foundation/Types.h"

#include <cstdint>

namespace kite {

// Fades the target's opacity to a value, from the opacity it has when started.
class FadeTo : public ActionInterval {
public:
    static FadeTo* create(float duration, uint8_t opacity);

    FadeTo* clone() const override;
    // Null.
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    FadeTo() = default;

    bool initWithDuration(float duration, uint8_t opacity);

    uint8_t _toOpacity = 0;
    uint8_t _fromOpacity = 0;
};

// Tints the target's colour to a value, from the colour it has when started.
class TintTo : public ActionInterval {
public:
    static TintTo* create(float duration, const Color3B& color);
    static TintTo* create(float duration, uint8_t red, uint8_t green, uint8_t blue);

    TintTo* clone() const override;
    // Null.
    TintTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    TintTo() = default;

    bool initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue);

    Color3B _to;
    Color3B _from;
};

} // namespace kite
