#pragma once

#include "foundation/Types.h"

namespace kite {

class Texture2D;

// Objects drawn with a blend function.
class BlendProtocol {
public:
    virtual ~BlendProtocol() = default;
    virtual void setBlendFunc(const BlendFunc& blendFunc) = 0;
    virtual const BlendFunc& getBlendFunc() const = 0;
};

// Objects drawn from one texture with a blend function: sprites, batch nodes, atlas nodes.
class TextureProtocol : public BlendProtocol {
public:
    virtual Texture2D* getTexture() const = 0;
    virtual void setTexture(Texture2D* texture) = 0;
};

// Premultiplied blending for a texture whose colours carry their alpha already, ordinary alpha
// blending otherwise (also without a texture). True for the premultiplied case.
bool setBlendFuncForTexture(const Texture2D* texture, BlendFunc* blendFunc);

} // namespace kite
