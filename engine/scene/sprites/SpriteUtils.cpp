/*
 * Turns base64 picture text into an image, the image into a texture and the texture into a sprite.
 * Both creators share decodeImage and release its image once the texture step is over. One makes a
 * texture of its own, the other goes through the Director's texture cache.
 */
#include "scene/sprites/SpriteUtils.h"

#include "foundation/Base64.h"
#include "platform/Image.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scene/director/Director.h"
#include "scene/sprites/Sprite.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kite {
namespace utils {

namespace {

// A new image (reference held by the caller), or null.
Image* decodeImage(const char* base64String)
{
    if (!base64String) {
        return nullptr;
    }
    unsigned char* decoded = nullptr;
    const int length = base64Decode(reinterpret_cast<const unsigned char*>(base64String),
                                    static_cast<unsigned int>(std::strlen(base64String)), &decoded);
    auto* image = new (std::nothrow) Image();
    const bool ok = image && decoded && length > 0 && image->initWithImageData(decoded, length);
    // The buffer is freed on success and failure alike, and only after the image has read it.
    std::free(decoded);
    if (!ok) {
        KITE_SAFE_RELEASE(image);
        return nullptr;
    }
    return image;
}

} // namespace

Sprite* createSpriteFromBase64(const char* base64String)
{
    Image* image = decodeImage(base64String);
    if (!image) {
        return nullptr;
    }
    auto* texture = new (std::nothrow) Texture2D();
    Sprite* sprite = nullptr;
    if (texture && texture->initWithImage(image)) {
        texture->setAliasTexParameters();
        sprite = Sprite::createWithTexture(texture);
    }
    image->release();
    // Drops the reference that came from new, also when no sprite was made.
    KITE_SAFE_RELEASE(texture);
    return sprite;
}

Sprite* createSpriteFromBase64Cached(const char* base64String, const char* key)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    if (!cache || !key) {
        return nullptr;
    }
    Texture2D* texture = cache->getTextureForKey(key);
    // On a hit the text is not looked at, so a different picture under a used key has no effect.
    if (!texture) {
        Image* image = decodeImage(base64String);
        if (!image) {
            return nullptr;
        }
        texture = cache->addImage(image, key);
        image->release();
    }
    return texture ? Sprite::createWithTexture(texture) : nullptr;
}

} // namespace utils
} // namespace kite
