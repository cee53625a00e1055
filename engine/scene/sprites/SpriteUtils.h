#pragma once

namespace kite {

class Sprite;

namespace utils {

// A sprite over a picture given as base64 text, drawn with nearest-neighbour filtering. The
// texture is not cached. Null when the text does not decode to an image.
Sprite* createSpriteFromBase64(const char* base64String);

// A sprite over the texture cached under the key; the text is decoded (and the texture cached)
// only when the key is not cached yet. Null when it does not decode to an image.
Sprite* createSpriteFromBase64Cached(const char* base64String, const char* key);

} // namespace utils
} // namespace kite
