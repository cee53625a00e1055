/*
 * Converts packed pixels from one format to another by way of a common form with four channels of
 * 8 bits. convertDataToFormat decides whether a conversion is possible, allocates the result and
 * picks the loop for the source format. That loop decodes each pixel and encodes it for the
 * target. The source is a template parameter, so decoding is chosen at compile time, while the
 * target is switched on for each pixel.
 */
#include "renderer/PixelConversion.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kite {

namespace {

// One decoded pixel, each channel from 0 to 255.
struct Rgba {
    unsigned r, g, b, a;
};

// Integer weights that add up to 1000, with 500 added to round to nearest. Pure red gives (299 *
// 255 + 500) / 1000 = 76, and equal channels give back their own value.
unsigned luma(const Rgba& p)
{
    return (299 * p.r + 587 * p.g + 114 * p.b + 500) / 1000;
}

// Zero marks a format this code cannot write, and convertDataToFormat turns such targets away.
int bytesPerPixel(PixelFormat format)
{
    switch (format) {
    case PixelFormat::RGBA8888:
        return 4;
    case PixelFormat::RGB888:
        return 3;
    case PixelFormat::AI88:
    case PixelFormat::RGB565:
    case PixelFormat::RGBA4444:
    case PixelFormat::RGB5A1:
        return 2;
    case PixelFormat::A8:
    case PixelFormat::I8:
        return 1;
    default:
        return 0;
    }
}

// Only these formats have a decoder; the 16-bit ones and A8 can be targets but not sources.
bool isSource(PixelFormat format)
{
    return format == PixelFormat::I8 || format == PixelFormat::AI88 || format == PixelFormat::RGB888 ||
           format == PixelFormat::RGBA8888;
}

// Grey sources decode with equal channels, so their luma is the grey value itself.
template <PixelFormat Source>
Rgba decode(const unsigned char* in)
{
    if constexpr (Source == PixelFormat::I8) {
        return {in[0], in[0], in[0], 255};
    } else if constexpr (Source == PixelFormat::AI88) {
        return {in[0], in[0], in[0], in[1]};
    } else if constexpr (Source == PixelFormat::RGB888) {
        return {in[0], in[1], in[2], 255};
    } else {
        return {in[0], in[1], in[2], in[3]};
    }
}

// Stores in the machine's byte order, as GL expects for 16-bit pixel types; memcpy needs no
// alignment of the output.
void store16(unsigned char* out, unsigned value)
{
    const uint16_t packed = static_cast<uint16_t>(value);
    std::memcpy(out, &packed, sizeof(packed));
}

// A8 takes the alpha of sources that have one and the luma of RGB888.
template <PixelFormat Source>
void encode(const Rgba& p, PixelFormat target, unsigned char* out)
{
    switch (target) {
    case PixelFormat::RGBA8888:
        out[0] = static_cast<unsigned char>(p.r);
        out[1] = static_cast<unsigned char>(p.g);
        out[2] = static_cast<unsigned char>(p.b);
        out[3] = static_cast<unsigned char>(p.a);
        break;
    case PixelFormat::RGB888:
        out[0] = static_cast<unsigned char>(p.r);
        out[1] = static_cast<unsigned char>(p.g);
        out[2] = static_cast<unsigned char>(p.b);
        break;
    case PixelFormat::RGB565:
        // Low bits are cut off, not rounded: (255, 128, 0) becomes 31, 32, 0 and packs to 0xFC00.
        store16(out, ((p.r >> 3) << 11) | ((p.g >> 2) << 5) | (p.b >> 3));
        break;
    case PixelFormat::A8:
        out[0] = static_cast<unsigned char>(Source == PixelFormat::RGB888 ? luma(p) : p.a);
        break;
    case PixelFormat::I8:
        out[0] = static_cast<unsigned char>(luma(p));
        break;
    case PixelFormat::AI88:
        out[0] = static_cast<unsigned char>(luma(p));
        out[1] = static_cast<unsigned char>(p.a);
        break;
    case PixelFormat::RGBA4444:
        store16(out, ((p.r >> 4) << 12) | ((p.g >> 4) << 8) | ((p.b >> 4) << 4) | (p.a >> 4));
        break;
    case PixelFormat::RGB5A1:
        // One bit of alpha remains, so 128 and above is opaque and 127 and below transparent.
        store16(out, ((p.r >> 3) << 11) | ((p.g >> 3) << 6) | ((p.b >> 3) << 1) | (p.a >> 7));
        break;
    default:
        break;
    }
}

template <PixelFormat Source>
void convertAll(const unsigned char* in, size_t pixels, PixelFormat target, unsigned char* out)
{
    const size_t inStep = static_cast<size_t>(bytesPerPixel(Source));
    const size_t outStep = static_cast<size_t>(bytesPerPixel(target));
    for (size_t i = 0; i < pixels; ++i) {
        encode<Source>(decode<Source>(in + i * inStep), target, out + i * outStep);
    }
}

} // namespace

// The returned format tells what the output holds. If no conversion is made, it is the source
// format and the output is the input pointer itself; otherwise it is a new malloc buffer that
// passes to the caller. A caller must therefore compare the pointers before freeing the output.
PixelFormat convertDataToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat sourceFormat,
                                PixelFormat targetFormat, unsigned char** outData, ssize_t* outDataLen)
{
    *outData = const_cast<unsigned char*>(data);
    *outDataLen = dataLen;
    const int targetBytes = bytesPerPixel(targetFormat);
    if (targetFormat == sourceFormat || targetFormat == PixelFormat::AUTO || !isSource(sourceFormat) ||
        targetBytes == 0 || (sourceFormat == PixelFormat::I8 && targetFormat == PixelFormat::A8) || !data ||
        dataLen <= 0) {
        return sourceFormat;
    }
    // Bytes that do not fill a pixel are dropped: 10 bytes of RGB888 are 3 pixels, or 6 bytes as
    // RGB565.
    const size_t pixels = static_cast<size_t>(dataLen) / static_cast<size_t>(bytesPerPixel(sourceFormat));
    const size_t length = pixels * static_cast<size_t>(targetBytes);
    // Input shorter than one pixel gives length 0, for which malloc may return null; asking for
    // one byte keeps that apart from a failed allocation.
    auto* converted = static_cast<unsigned char*>(std::malloc(length ? length : 1));
    if (!converted) {
        return sourceFormat;
    }
    switch (sourceFormat) {
    case PixelFormat::I8:
        convertAll<PixelFormat::I8>(data, pixels, targetFormat, converted);
        break;
    case PixelFormat::AI88:
        convertAll<PixelFormat::AI88>(data, pixels, targetFormat, converted);
        break;
    case PixelFormat::RGB888:
        convertAll<PixelFormat::RGB888>(data, pixels, targetFormat, converted);
        break;
    // Only RGBA8888 can arrive here, as isSource has ruled out the rest.
    default:
        convertAll<PixelFormat::RGBA8888>(data, pixels, targetFormat, converted);
        break;
    }
    *outData = converted;
    *outDataLen = static_cast<ssize_t>(length);
    return targetFormat;
}

} // namespace kite
