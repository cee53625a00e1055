/*
 * Maps a pixel format to its bits per pixel, compression flag and alpha flag, by handing out
 * pointers to constant entries.
 */
#include "platform/PixelFormat.h"

namespace kite {

const PixelFormatTraits* pixelFormatTraits(PixelFormat format)
{
    // Static storage keeps the returned pointers valid after the call, and callers must not free
    // them. The PVRTC entries are below 8 bits, so sizes must be multiplied out before dividing by
    // 8: 4 / 8 alone is 0.
    static const PixelFormatTraits bgra8888{32, false, true};
    static const PixelFormatTraits rgba8888{32, false, true};
    static const PixelFormatTraits rgb888{24, false, false};
    static const PixelFormatTraits rgb565{16, false, false};
    static const PixelFormatTraits a8{8, false, false};
    static const PixelFormatTraits i8{8, false, false};
    static const PixelFormatTraits ai88{16, false, true};
    static const PixelFormatTraits rgba4444{16, false, true};
    static const PixelFormatTraits rgb5a1{16, false, true};
    static const PixelFormatTraits pvrtc4{4, true, false};
    static const PixelFormatTraits pvrtc4a{4, true, true};
    static const PixelFormatTraits pvrtc2{2, true, false};
    static const PixelFormatTraits pvrtc2a{2, true, true};
    switch (format) {
    case PixelFormat::BGRA8888: return &bgra8888;
    case PixelFormat::RGBA8888: return &rgba8888;
    case PixelFormat::RGB888: return &rgb888;
    case PixelFormat::RGB565: return &rgb565;
    case PixelFormat::A8: return &a8;
    case PixelFormat::I8: return &i8;
    case PixelFormat::AI88: return &ai88;
    case PixelFormat::RGBA4444: return &rgba4444;
    case PixelFormat::RGB5A1: return &rgb5a1;
    case PixelFormat::PVRTC4: return &pvrtc4;
    case PixelFormat::PVRTC4A: return &pvrtc4a;
    case PixelFormat::PVRTC2: return &pvrtc2;
    case PixelFormat::PVRTC2A: return &pvrtc2a;
    // NONE, AUTO, ETC and the ATC values end here, so a caller must test for null before reading
    // an entry.
    default: return nullptr;
    }
}

} // namespace kite
