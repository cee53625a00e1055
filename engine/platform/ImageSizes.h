#pragma once

#include "foundation/Log.h"
#include "platform/ImageReport.h"

#include <climits>
#include <cstddef>
#include <cstdint>

#include <sys/types.h>

// Byte counts of decoded pictures. Every decoder meets data it did not make (downloaded
// level packs), so sizes come from here: 64-bit, overflow-checked, and refused (with a log
// line) when a dimension is 0 or above INT_MAX or the product does not fit.
namespace kite {
namespace imagesize {

inline bool isDimension(int64_t value)
{
    return value > 0 && value <= INT_MAX;
}

// width x height x bytesPerPixel into *bytes; false (logged under the format's name) when the
// dimensions are out of range or the product passes SSIZE_MAX.
inline bool pixelBytes(const char* format, int64_t width, int64_t height, int64_t bytesPerPixel, size_t* bytes)
{
    int64_t product = 0;
    if (isDimension(width) && isDimension(height) && bytesPerPixel > 0 &&
        !__builtin_mul_overflow(width, height, &product) &&
        !__builtin_mul_overflow(product, bytesPerPixel, &product) && product <= SSIZE_MAX) {
        *bytes = static_cast<size_t>(product);
        return true;
    }
    imagereport::refuse("%s image of %lld x %lld pixels refused: size out of range", format, static_cast<long long>(width),
        static_cast<long long>(height));
    return false;
}

// The longest side a decoded picture may have: that of the largest texture the renderer makes,
// 16384 pixels (GL_MAX_TEXTURE_SIZE of llvmpipe and of most GPUs; Texture2D refuses a side
// past the GPU's). A header of a few bytes can claim 65535 x 65535, so every decoder checks
// the size its header gives against this before any pixel memory is asked for or any row
// decoded.
constexpr int64_t kLargestSide = 16384;

// A mipmap entry's length is an int, and no level of a picture within the limit passes it.
static_assert(kLargestSide * kLargestSide * 4 <= INT_MAX, "a level of the largest picture fits a mipmap entry");

// False (logged under the format's name) when a side is longer than the limit above.
inline bool fitsTexture(const char* format, int64_t width, int64_t height)
{
    if (width <= kLargestSide && height <= kLargestSide) {
        return true;
    }
    imagereport::refuse("%s: %lld x %lld pixels, a side longer than the %lld pixels of the largest texture",
        format, static_cast<long long>(width), static_cast<long long>(height), static_cast<long long>(kLargestSide));
    return false;
}

inline void logAllocationFailure(const char* format, size_t bytes)
{
    imagereport::refuse("%s image: %zu bytes of pixels could not be allocated", format, bytes);
}

} // namespace imagesize
} // namespace kite
