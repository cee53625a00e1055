// Pixel conversion between the uncompressed texture formats, pixel by pixel.

#include "renderer/Texture2D.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace kite;
using PF = Texture2D::PixelFormat;
using Bytes = std::vector<unsigned char>;

namespace {

struct Converted {
    PF format;
    Bytes bytes;
    // True when the converter returned a new buffer, false when it handed back the input pointer.
    bool copied;
};

// Runs one conversion and settles who owns the output. The converter may point out at the caller's
// own bytes or at a new allocation; comparing the pointers tells which. Only a new one is freed,
// as freeing the vector's storage would corrupt the heap.
Converted convert(const Bytes& in, PF from, PF to)
{
    unsigned char* out = nullptr;
    ssize_t outLen = 0;
    const PF format = Texture2D::convertDataToFormat(in.data(), static_cast<ssize_t>(in.size()), from, to, &out, &outLen);
    // The bytes are copied into the result before the buffer they come from is released.
    Converted result{format, Bytes(out, out + outLen), out != in.data()};
    if (result.copied) {
        std::free(out);
    }
    return result;
}

// Lays 16-bit pixels out in the machine's own byte order, as the converter's packed output is
// compared byte by byte. On a little-endian machine 0xC63F becomes 3F C6.
Bytes u16(std::initializer_list<unsigned> values)
{
    Bytes out;
    for (unsigned v : values) {
        const uint16_t packed = static_cast<uint16_t>(v);
        unsigned char raw[2];
        std::memcpy(raw, &packed, 2);
        out.insert(out.end(), raw, raw + 2);
    }
    return out;
}

struct Case {
    const char* name;
    PF from;
    Bytes in;
    PF to;
    Bytes expected;
};

// Two pixels each: one bright and odd, one dark, so that every channel's top bits matter.
const Bytes kRgba = {200, 100, 50, 255, 8, 130, 250, 127};
// The same two colours as kRgba without alpha, so the luma constants below hold for both.
const Bytes kRgb = {200, 100, 50, 8, 130, 250};
const Bytes kGrey = {200, 9};
// Alpha 127 is just below half: it packs to nibble 7 (127 >> 4) but to a single alpha bit of 0
// (127 >> 7).
const Bytes kGreyAlpha = {200, 255, 9, 127};

// luma = (299 R + 587 G + 114 B + 500) / 1000
constexpr unsigned kLuma0 = (299 * 200 + 587 * 100 + 114 * 50 + 500) / 1000; // 124
// 2392 + 76310 + 28500 is 107202; adding 500 for rounding gives 107702, which the integer division
// cuts to 107.
constexpr unsigned kLuma1 = (299 * 8 + 587 * 130 + 114 * 250 + 500) / 1000;  // 107

// Packed channels keep their top bits. For RGBA4444, 200, 100, 50, 255 shift right by 4 to C, 6,
// 3, F, hence 0xC63F; the dark pixel gives 0, 8, F, 7, hence 0x08F7. Sources without alpha count
// as opaque, which turns that last 7 into F for RGB888. A8 takes the alpha of RGBA8888 and AI88,
// but the luma of RGB888.
const Case kCases[] = {
    {"RGBA8888 to RGB888", PF::RGBA8888, kRgba, PF::RGB888, {200, 100, 50, 8, 130, 250}},
    {"RGBA8888 to RGB565", PF::RGBA8888, kRgba, PF::RGB565,
     u16({(200u >> 3) << 11 | (100u >> 2) << 5 | (50u >> 3), (8u >> 3) << 11 | (130u >> 2) << 5 | (250u >> 3)})},
    {"RGBA8888 to A8", PF::RGBA8888, kRgba, PF::A8, {255, 127}},
    {"RGBA8888 to I8", PF::RGBA8888, kRgba, PF::I8, {kLuma0, kLuma1}},
    {"RGBA8888 to AI88", PF::RGBA8888, kRgba, PF::AI88, {kLuma0, 255, kLuma1, 127}},
    {"RGBA8888 to RGBA4444", PF::RGBA8888, kRgba, PF::RGBA4444, u16({0xC63F, 0x08F7})},
    {"RGBA8888 to RGB5A1 keeps alpha as its top bit", PF::RGBA8888, kRgba, PF::RGB5A1,
     u16({(200u >> 3) << 11 | (100u >> 3) << 6 | (50u >> 3) << 1 | 1, (8u >> 3) << 11 | (130u >> 3) << 6 | (250u >> 3) << 1})},
    {"RGB888 to RGBA8888", PF::RGB888, kRgb, PF::RGBA8888, {200, 100, 50, 255, 8, 130, 250, 255}},
    {"RGB888 to RGB565", PF::RGB888, kRgb, PF::RGB565,
     u16({(200u >> 3) << 11 | (100u >> 2) << 5 | (50u >> 3), (8u >> 3) << 11 | (130u >> 2) << 5 | (250u >> 3)})},
    {"RGB888 to A8 takes the luma", PF::RGB888, kRgb, PF::A8, {kLuma0, kLuma1}},
    {"RGB888 to I8", PF::RGB888, kRgb, PF::I8, {kLuma0, kLuma1}},
    {"RGB888 to AI88", PF::RGB888, kRgb, PF::AI88, {kLuma0, 255, kLuma1, 255}},
    {"RGB888 to RGBA4444 has alpha nibble 15", PF::RGB888, kRgb, PF::RGBA4444, u16({0xC63F, 0x08FF})},
    {"RGB888 to RGB5A1 has alpha bit 1", PF::RGB888, kRgb, PF::RGB5A1,
     u16({(200u >> 3) << 11 | (100u >> 3) << 6 | (50u >> 3) << 1 | 1, (8u >> 3) << 11 | (130u >> 3) << 6 | (250u >> 3) << 1 | 1})},
    {"I8 to RGBA8888", PF::I8, kGrey, PF::RGBA8888, {200, 200, 200, 255, 9, 9, 9, 255}},
    {"I8 to RGB888", PF::I8, kGrey, PF::RGB888, {200, 200, 200, 9, 9, 9}},
    {"I8 to RGB565", PF::I8, kGrey, PF::RGB565,
     u16({(200u >> 3) << 11 | (200u >> 2) << 5 | (200u >> 3), (9u >> 3) << 11 | (9u >> 2) << 5 | (9u >> 3)})},
    {"I8 to AI88", PF::I8, kGrey, PF::AI88, {200, 255, 9, 255}},
    {"I8 to RGBA4444", PF::I8, kGrey, PF::RGBA4444, u16({0xCCCF, 0x000F})},
    {"I8 to RGB5A1", PF::I8, kGrey, PF::RGB5A1,
     u16({(200u >> 3) << 11 | (200u >> 3) << 6 | (200u >> 3) << 1 | 1, (9u >> 3) << 11 | (9u >> 3) << 6 | (9u >> 3) << 1 | 1})},
    {"AI88 to RGBA8888", PF::AI88, kGreyAlpha, PF::RGBA8888, {200, 200, 200, 255, 9, 9, 9, 127}},
    {"AI88 to RGB888", PF::AI88, kGreyAlpha, PF::RGB888, {200, 200, 200, 9, 9, 9}},
    {"AI88 to RGB565", PF::AI88, kGreyAlpha, PF::RGB565,
     u16({(200u >> 3) << 11 | (200u >> 2) << 5 | (200u >> 3), (9u >> 3) << 11 | (9u >> 2) << 5 | (9u >> 3)})},
    {"AI88 to A8", PF::AI88, kGreyAlpha, PF::A8, {255, 127}},
    {"AI88 to I8", PF::AI88, kGreyAlpha, PF::I8, {200, 9}},
    {"AI88 to RGBA4444", PF::AI88, kGreyAlpha, PF::RGBA4444, u16({0xCCCF, 0x0007})},
    {"AI88 to RGB5A1", PF::AI88, kGreyAlpha, PF::RGB5A1,
     u16({(200u >> 3) << 11 | (200u >> 3) << 6 | (200u >> 3) << 1 | 1, (9u >> 3) << 11 | (9u >> 3) << 6 | (9u >> 3) << 1})},
};

} // namespace

TEST(PixelConversionTest, EverySourceToEveryTargetPixelByPixel)
{
    for (const Case& c : kCases) {
        const Converted result = convert(c.in, c.from, c.to);
        EXPECT_EQ(result.format, c.to) << c.name;
        // Comparing whole vectors checks the output length along with the content.
        EXPECT_EQ(result.bytes, c.expected) << c.name;
        EXPECT_TRUE(result.copied) << c.name;
    }
}

TEST(PixelConversionTest, PairsWithoutAConversionKeepTheCallersDataAndFormat)
{
    // Covers an equal source and target, AUTO as the target, a pair of one-byte formats, BGRA on
    // either side, compressed formats on either side, and a packed 16-bit source.
    const struct {
        PF from;
        PF to;
    } unchanged[] = {
        {PF::RGBA8888, PF::RGBA8888}, {PF::RGBA8888, PF::AUTO},   {PF::I8, PF::A8},
        {PF::RGBA8888, PF::BGRA8888}, {PF::BGRA8888, PF::RGBA8888}, {PF::RGBA8888, PF::PVRTC4},
        {PF::PVRTC2A, PF::RGBA8888},  {PF::RGB565, PF::RGBA8888},
    };
    for (const auto& pair : unchanged) {
        // The same eight bytes serve every pair, whatever the source format, because they must
        // come back untouched.
        const Converted result = convert(kRgba, pair.from, pair.to);
        // The returned format is the source's, which is how a caller learns that nothing was
        // converted.
        EXPECT_EQ(result.format, pair.from) << static_cast<int>(pair.from) << " to " << static_cast<int>(pair.to);
        EXPECT_FALSE(result.copied);
        EXPECT_EQ(result.bytes, kRgba);
    }
}

TEST(PixelConversionTest, OnlyWholeInputPixelsAreConverted)
{
    // Seven bytes of RGB888 hold two whole pixels and one stray byte.
    const Bytes ragged = {1, 2, 3, 4, 5, 6, 7};
    // 7 / 3 gives two whole pixels, so eight bytes come out. Rounding up instead would read two
    // bytes past the end of the input.
    const Converted result = convert(ragged, PF::RGB888, PF::RGBA8888);
    EXPECT_EQ(result.bytes, (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));
}
