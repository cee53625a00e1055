#pragma once

namespace kite {

// Pixel-format numbers shared by images, textures, font atlases and the director.
// The texture class names this type as its own PixelFormat.
enum class PixelFormat : int {
    NONE = -1,
    AUTO = 0,
    BGRA8888 = 1,
    RGBA8888 = 2,
    RGB888 = 3,
    RGB565 = 4,
    A8 = 5,
    I8 = 6,
    AI88 = 7,
    RGBA4444 = 8,
    RGB5A1 = 9,
    PVRTC4 = 10,
    PVRTC4A = 11,
    PVRTC2 = 12,
    PVRTC2A = 13,
    ETC = 14,
    ATC_RGB = 18,
    ATC_EXPLICIT_ALPHA = 19,
    ATC_INTERPOLATED_ALPHA = 20,
};

// What the image code needs of the texture pixel-format table; the GL side of each entry
// is the renderer's.
struct PixelFormatTraits {
    int bitsPerPixel;
    bool compressed;
    bool hasAlpha;
};

// The entry of one of the 13 formats a texture can hold, null for any other.
const PixelFormatTraits* pixelFormatTraits(PixelFormat format);

} // namespace kite
