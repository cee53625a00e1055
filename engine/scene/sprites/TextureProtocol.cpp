/*
 * Chooses a blend function from the texture's premultiplied-alpha flag and writes it through
 * `blendFunc`, which must not be null.
 */
#include "scene/sprites/TextureProtocol.h"

#include "renderer/Texture2D.h"

namespace kite {

bool setBlendFuncForTexture(const Texture2D* texture, BlendFunc* blendFunc)
{
    const bool premultiplied = texture && texture->hasPremultipliedAlpha();
    *blendFunc = premultiplied ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::ALPHA_NON_PREMULTIPLIED;
    return premultiplied;
}

} // namespace kite
