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

// A mipmap entry's length is an int.
inline bool fitsLevelLength(uint64_t bytes)
{
    return bytes <= static_cast<uint64_t>(INT_MAX);
}

inline void logAllocationFailure(const char* format, size_t bytes)
{
    imagereport::refuse("%s image: %zu bytes of pixels could not be allocated", format, bytes);
}

} // namespace imagesize
} // namespace kite
