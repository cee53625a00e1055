#include "platform/TextureBlockDecoders.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using namespace kite;

namespace {

using Rgba = std::array<int, 4>;
using Rgb = std::array<int, 3>;

void putLE16(std::vector<unsigned char>& out, uint32_t v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void putLE32(std::vector<unsigned char>& out, uint32_t v)
{
    putLE16(out, v & 0xFFFF);
    putLE16(out, v >> 16);
}

void putLE64(std::vector<unsigned char>& out, uint64_t v)
{
    putLE32(out, static_cast<uint32_t>(v));
    putLE32(out, static_cast<uint32_t>(v >> 32));
}

void putBE32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>(v >> shift));
    }
}

// A 4 x 4 colour block: two 16-bit colours and the index of each pixel (row-major).
void putColourBlock(std::vector<unsigned char>& out, uint32_t c0, uint32_t c1, const std::array<int, 16>& indices)
{
    putLE16(out, c0);
    putLE16(out, c1);
    uint32_t word = 0;
    for (int i = 0; i < 16; ++i) {
        word |= static_cast<uint32_t>(indices[i]) << (2 * i);
    }
    putLE32(out, word);
}

constexpr std::array<int, 16> kIndexByColumn = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};

Rgba pixelAt(const std::vector<unsigned char>& rgba, int width, int x, int y)
{
    const size_t i = (static_cast<size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

} // namespace

// The two colours widen every field by repeating its top bits (white is 255, 255, 255); the
// colours between them are exact thirds, or the exact half in three-colour mode.
TEST(S3TCDecoder, DXT1ColourModes)
{
    struct Case {
        const char* name;
        uint32_t c0, c1;
        std::array<Rgba, 4> expected;
    };
    const Case cases[] = {
        {"four colours", 0xF800, 0x001F,
         {{{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}}},
        {"white and black", 0xFFFF, 0x0000,
         {{{255, 255, 255, 255}, {0, 0, 0, 255}, {170, 170, 170, 255}, {85, 85, 85, 255}}}},
        {"thirds of widened fields", 0x8410, 0x0000, // 16 of 31, 32 of 63, 16 of 31
         {{{132, 130, 132, 255}, {0, 0, 0, 255}, {88, 86, 88, 255}, {44, 43, 44, 255}}}},
        {"three colours and transparent black", 0x001F, 0xF800,
         {{{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 0, 0}}}},
        {"equal colours are three-colour mode", 0x07E0, 0x07E0,
         {{{0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}, {0, 0, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> block;
        putColourBlock(block, c.c0, c.c1, kIndexByColumn);
        std::vector<unsigned char> out(4 * 4 * 4, 0xAA);
        s3tcDecode(block.data(), out.data(), 4, 4, S3TCMode::DXT1);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                EXPECT_EQ(pixelAt(out, 4, x, y), c.expected[x]) << x << "," << y;
            }
        }
    }
}

TEST(S3TCDecoder, ExplicitAndInterpolatedAlpha)
{
    std::vector<unsigned char> dxt3;
    putLE64(dxt3, 0xFEDCBA9876543210ull); // pixel i has alpha i * 17
    putColourBlock(dxt3, 0x001F, 0xF800, kIndexByColumn);
    std::vector<unsigned char> out(64);
    s3tcDecode(dxt3.data(), out.data(), 4, 4, S3TCMode::DXT3);
    // Alpha data forces four-colour mode even though c0 < c1; the colours carry alpha 0.
    EXPECT_EQ(pixelAt(out, 4, 2, 0), (Rgba{85, 0, 170, 34}));
    EXPECT_EQ(pixelAt(out, 4, 3, 3), (Rgba{170, 0, 85, 255}));
    EXPECT_EQ(pixelAt(out, 4, 0, 0), (Rgba{0, 0, 255, 0}));

    struct Case {
        unsigned a0, a1;
        std::array<int, 8> table;
    };
    const Case cases[] = {
        {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},        // six values, then 0 and 255
        {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},       // eight values
        {100, 100, {100, 100, 100, 100, 100, 100, 0, 255}},   // equal ends take the six-value table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a0);
        // Pixel i uses alpha index i % 8.
        uint64_t alphaBits = c.a0 | c.a1 << 8;
        for (int i = 0; i < 16; ++i) {
            alphaBits |= static_cast<uint64_t>(i % 8) << (16 + 3 * i);
        }
        std::vector<unsigned char> dxt5;
        putLE64(dxt5, alphaBits);
        putColourBlock(dxt5, 0xF800, 0x001F, {});
        s3tcDecode(dxt5.data(), out.data(), 4, 4, S3TCMode::DXT5);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(pixelAt(out, 4, i % 4, i / 4), (Rgba{255, 0, 0, c.table[i % 8]})) << i;
        }
    }
}

// Every block the level touches is decoded and clipped to the level: partial blocks at the
// right and bottom edges, and levels smaller than a block. Nothing is written past the level.
TEST(S3TCDecoder, ClipsPartialBlocksToTheLevel)
{
    const uint32_t red = 0xF800, green = 0x07E0, blue = 0x001F, white = 0xFFFF;
    std::vector<unsigned char> blocks;
    for (uint32_t colour : {red, green, blue, white, green, red}) { // 2 across, 3 down
        putColourBlock(blocks, colour, 0, {});
    }
    const Rgba kRed = {255, 0, 0, 255}, kGreen = {0, 255, 0, 255}, kBlue = {0, 0, 255, 255}, kWhite = {255, 255, 255, 255};
    const size_t guard = 16;
    std::vector<unsigned char> out(6 * 10 * 4 + guard, 0xAA);
    s3tcDecode(blocks.data(), out.data(), 6, 10, S3TCMode::DXT1);
    EXPECT_EQ(pixelAt(out, 6, 3, 3), kRed);
    EXPECT_EQ(pixelAt(out, 6, 4, 0), kGreen);
    EXPECT_EQ(pixelAt(out, 6, 5, 3), kGreen);
    EXPECT_EQ(pixelAt(out, 6, 0, 4), kBlue);
    EXPECT_EQ(pixelAt(out, 6, 5, 7), kWhite);
    EXPECT_EQ(pixelAt(out, 6, 0, 9), kGreen);
    EXPECT_EQ(pixelAt(out, 6, 5, 9), kRed);
    EXPECT_EQ(std::vector<unsigned char>(out.end() - guard, out.end()), std::vector<unsigned char>(guard, 0xAA));

    // ATC's first colour keeps its highest 5-bit field in byte 2.
    std::vector<unsigned char> atcBlock;
    putColourBlock(atcBlock, 0x7C00, 0, {});
    const struct {
        int width, height;
    } small[] = {{1, 1}, {2, 2}, {3, 1}, {1, 3}};
    for (const auto& level : small) {
        SCOPED_TRACE(std::to_string(level.width) + " x " + std::to_string(level.height));
        const size_t bytes = static_cast<size_t>(level.width) * level.height * 4;
        std::vector<unsigned char> s3tc(bytes + guard, 0xAA);
        s3tcDecode(blocks.data(), s3tc.data(), level.width, level.height, S3TCMode::DXT1);
        std::vector<unsigned char> atitc(bytes + guard, 0xAA);
        atitcDecode(atcBlock.data(), atitc.data(), level.width, level.height, ATITCMode::RGB);
        const Rgba untouched = {0xAA, 0xAA, 0xAA, 0xAA};
        const Rgba atcBlue = {0, 0, 248, 255};
        for (size_t i = 0; i < bytes + guard; i += 4) {
            EXPECT_EQ((Rgba{s3tc[i], s3tc[i + 1], s3tc[i + 2], s3tc[i + 3]}), i < bytes ? kRed : untouched) << i;
            EXPECT_EQ((Rgba{atitc[i], atitc[i + 1], atitc[i + 2], atitc[i + 3]}), i < bytes ? atcBlue : untouched) << i;
        }
    }
}

// ATITC: byte 0 comes from the lowest 5-bit field and byte 2 from the highest; c0 is
// 1-5-5-5 (green taken from bits 4-9), c1 5-6-5.
TEST(ATITCDecoder, ColourModes)
{
    std::vector<unsigned char> block;
    putColourBlock(block, 0x7C00, 0x001F, kIndexByColumn);
    std::vector<unsigned char> out(64);
    atitcDecode(block.data(), out.data(), 4, 4, ATITCMode::RGB);
    EXPECT_EQ(pixelAt(out, 4, 0, 0), (Rgba{0, 0, 248, 255}));
    EXPECT_EQ(pixelAt(out, 4, 1, 0), (Rgba{81, 0, 162, 255}));
    EXPECT_EQ(pixelAt(out, 4, 2, 0), (Rgba{162, 0, 81, 255}));
    EXPECT_EQ(pixelAt(out, 4, 3, 0), (Rgba{248, 0, 0, 255}));

    // Mode bit set: transparent black, c0 - c1 / 4, c0, c1.
    block.clear();
    putColourBlock(block, 0x8000 | (16 << 10) | 8, 0xF81F, kIndexByColumn);
    atitcDecode(block.data(), out.data(), 4, 4, ATITCMode::RGB);
    EXPECT_EQ(pixelAt(out, 4, 0, 2), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixelAt(out, 4, 1, 2), (Rgba{2, 0, 66, 255}));
    EXPECT_EQ(pixelAt(out, 4, 2, 2), (Rgba{64, 0, 128, 255}));
    EXPECT_EQ(pixelAt(out, 4, 3, 2), (Rgba{248, 0, 248, 255}));
}

TEST(ATITCDecoder, AlphaModesReadAlphaDataFirst)
{
    std::vector<unsigned char> block;
    putLE64(block, 0xFEDCBA9876543210ull);
    putColourBlock(block, 0x001F, 0x001F, {});
    std::vector<unsigned char> out(64);
    atitcDecode(block.data(), out.data(), 4, 4, ATITCMode::EXPLICIT_ALPHA);
    // c0's bit 4 is both the low field's top bit and green's lowest: green 1 of 63 -> 4.
    EXPECT_EQ(pixelAt(out, 4, 1, 1), (Rgba{248, 4, 0, 5 * 17}));

    block.clear();
    putLE64(block, 0 | 255 << 8 | 7ull << 16); // pixel 0 index 7: 255; the rest index 0: 0
    putColourBlock(block, 0x001F, 0x001F, {});
    atitcDecode(block.data(), out.data(), 4, 4, ATITCMode::INTERPOLATED_ALPHA);
    EXPECT_EQ(pixelAt(out, 4, 0, 0), (Rgba{248, 4, 0, 255}));
    EXPECT_EQ(pixelAt(out, 4, 1, 0), (Rgba{248, 4, 0, 0}));
}

namespace {

// One ETC1 block: the high word (colours, table code words, diff and flip bits) and the
// two index bits of each pixel (x * 4 + y order).
void putETC1Block(std::vector<unsigned char>& out, uint32_t high, const std::array<int, 16>& indexByPixel)
{
    uint32_t low = 0;
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            const int bit = x * 4 + y;
            const int index = indexByPixel[y * 4 + x];
            low |= static_cast<uint32_t>(index >> 1) << (16 + bit);
            low |= static_cast<uint32_t>(index & 1) << bit;
        }
    }
    putBE32(out, high);
    putBE32(out, low);
}

// Individual mode: 4-bit colours R1 8, R2 2, G 4 / 4, B1 12, B2 0; code words 0 and 7.
constexpr uint32_t kIndividualBlock = 8u << 28 | 2u << 24 | 4u << 20 | 4u << 16 | 12u << 12 | 7u << 2;
// Differential mode, flipped: R 31 with delta -4, G 0, B 16 with delta +3; code words 1 and 1.
constexpr uint32_t kDifferentialBlock = 31u << 27 | 4u << 24 | 16u << 11 | 3u << 8 | 1u << 5 | 1u << 2 | 2u | 1u;

Rgb rgbAt(const std::vector<unsigned char>& rgb, int stride, int x, int y)
{
    const size_t i = static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

} // namespace

TEST(ETC1Decoder, IndividualAndDifferentialBlocks)
{
    std::vector<unsigned char> data;
    putETC1Block(data, kIndividualBlock, {});
    std::vector<unsigned char> out(48);
    ASSERT_EQ(etc1DecodeImage(data.data(), out.data(), 4, 4, 3, 12), 0);
    // Left half (0x88, 0x44, 0xCC) + 2; right half (0x22, 0x44, 0x00) + 47.
    EXPECT_EQ(rgbAt(out, 12, 1, 3), (Rgb{138, 70, 206}));
    EXPECT_EQ(rgbAt(out, 12, 2, 0), (Rgb{81, 115, 47}));

    // Pixel (1, 0) takes index 3 (-b); the rest index 0 (+a). Flipped: top and bottom halves.
    std::array<int, 16> indices{};
    indices[1] = 3;
    data.clear();
    putETC1Block(data, kDifferentialBlock, indices);
    ASSERT_EQ(etc1DecodeImage(data.data(), out.data(), 4, 4, 3, 12), 0);
    EXPECT_EQ(rgbAt(out, 12, 0, 0), (Rgb{255, 5, 137}));   // clamped at 255
    EXPECT_EQ(rgbAt(out, 12, 1, 0), (Rgb{238, 0, 115}));   // clamped at 0
    EXPECT_EQ(rgbAt(out, 12, 3, 2), (Rgb{227, 5, 161}));   // R 27, B 19 in the second half
}

// Blocks cover the image rounded up to 4; output is clipped and keeps the caller's stride.
TEST(ETC1Decoder, ClipsPartialBlocksToTheImage)
{
    std::vector<unsigned char> data;
    for (uint32_t red = 1; red <= 4; ++red) { // red 0x11 .. 0x44 in both halves, +2
        putETC1Block(data, red << 28 | red << 24, {});
    }
    const int stride = 20;
    std::vector<unsigned char> out(stride * 5 + 4, 0xAA);
    ASSERT_EQ(etc1DecodeImage(data.data(), out.data(), 5, 5, 3, stride), 0);
    EXPECT_EQ(rgbAt(out, stride, 3, 3)[0], 0x11 + 2);
    EXPECT_EQ(rgbAt(out, stride, 4, 0)[0], 0x22 + 2);
    EXPECT_EQ(rgbAt(out, stride, 0, 4)[0], 0x33 + 2);
    EXPECT_EQ(rgbAt(out, stride, 4, 4)[0], 0x44 + 2);
    for (int y = 0; y < 5; ++y) {
        for (int i = 15; i < stride; ++i) {
            EXPECT_EQ(out[static_cast<size_t>(y) * stride + i], 0xAA) << "row " << y << " byte " << i;
        }
    }
    EXPECT_EQ(etc1CompressedSize(5, 5), 32u);
    EXPECT_EQ(etc1CompressedSize(4, 4), 8u);
    EXPECT_EQ(etc1CompressedSize(1, 9), 24u);
}

TEST(ETC1Decoder, RGB565OutputAndBadPixelSize)
{
    std::vector<unsigned char> data;
    putETC1Block(data, kIndividualBlock, {});
    std::vector<unsigned char> out(32, 0xAA);
    ASSERT_EQ(etc1DecodeImage(data.data(), out.data(), 4, 4, 2, 8), 0);
    // (138, 70, 206) -> 17 << 11 | 17 << 5 | 25, stored little-endian.
    EXPECT_EQ(out[0], 0x39);
    EXPECT_EQ(out[1], 0x8A);

    std::vector<unsigned char> untouched(64, 0xAA);
    EXPECT_EQ(etc1DecodeImage(data.data(), untouched.data(), 4, 4, 4, 16), -1);
    EXPECT_EQ(untouched, std::vector<unsigned char>(64, 0xAA));
}

namespace {

// A PVRTC word: the modulation bits and the colour word (A high, B low, bit 0 the mode).
void putPVRTCWord(std::vector<unsigned char>& out, uint32_t modulation, uint32_t colourA, uint32_t colourB, bool mode)
{
    putLE32(out, modulation);
    putLE32(out, colourA << 16 | (colourB & 0xFFFE) | (mode ? 1u : 0u));
}

constexpr uint32_t kOpaqueRedA = 0x8000 | 31u << 10;
constexpr uint32_t kOpaqueBlueB = 0x8000 | 15u << 1;

std::vector<unsigned char> uniformPVRTC(int blocks, uint32_t modulation, uint32_t a, uint32_t b, bool mode)
{
    std::vector<unsigned char> data;
    for (int i = 0; i < blocks; ++i) {
        putPVRTCWord(data, modulation, a, b, mode);
    }
    return data;
}

} // namespace

// With every block alike the bilinear upscale is exact, so each pixel is the modulation of
// colour A (red) toward colour B (blue) by its weight out of 8.
TEST(PVRTCDecoder, FourBitModulation)
{
    // Values 0, 1, 2, 3 weigh 0, 3/8, 5/8 and 1.
    // Per row the values 0, 3, 1, 2.
    const std::vector<unsigned char> data = uniformPVRTC(4, 0x9C9C9C9Cu, kOpaqueRedA, kOpaqueBlueB, false);
    std::vector<unsigned char> out(8 * 8 * 4);
    ASSERT_TRUE(pvrtcDecompress(data.data(), 8, 8, out.data(), false));
    EXPECT_EQ(pixelAt(out, 8, 0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(out, 8, 1, 5), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(out, 8, 2, 2), (Rgba{159, 0, 95, 255}));
    EXPECT_EQ(pixelAt(out, 8, 7, 7), (Rgba{95, 0, 159, 255}));

    // Punch-through: value 2 is the midpoint with alpha 0; value 1 is the midpoint too.
    const std::vector<unsigned char> punch = uniformPVRTC(4, 0xE4E4E4E4u, kOpaqueRedA, kOpaqueBlueB, true);
    ASSERT_TRUE(pvrtcDecompress(punch.data(), 8, 8, out.data(), false));
    EXPECT_EQ(pixelAt(out, 8, 1, 0), (Rgba{127, 0, 127, 255}));
    EXPECT_EQ(pixelAt(out, 8, 2, 0), (Rgba{127, 0, 127, 0}));
    EXPECT_EQ(pixelAt(out, 8, 3, 0), (Rgba{0, 0, 255, 255}));
}

TEST(PVRTCDecoder, TranslucentColoursWidenTheirFields)
{
    // A: alpha 3 of 7, red 15 of 15; B: alpha 7, green 8 of 15, blue 7 of 7.
    const uint32_t a = 3u << 12 | 15u << 8;
    const uint32_t b = 7u << 12 | 8u << 4 | 7u << 1;
    const std::vector<unsigned char> data = uniformPVRTC(4, 0xFFFF0000u, a, b, false);
    std::vector<unsigned char> out(8 * 8 * 4);
    ASSERT_TRUE(pvrtcDecompress(data.data(), 8, 8, out.data(), false));
    EXPECT_EQ(pixelAt(out, 8, 0, 0), (Rgba{255, 0, 0, 109}));
    EXPECT_EQ(pixelAt(out, 8, 0, 2), (Rgba{0, 136, 255, 255}));
}

// Blocks are stored in twiddled order; each block's colour is exact at its centre pixel.
TEST(PVRTCDecoder, TwiddledBlockOrder)
{
    const int blocksX = 4, blocksY = 2; // a 16 x 8 picture at 4 bpp
    std::vector<unsigned char> data;
    for (int i = 0; i < blocksX * blocksY; ++i) {
        putPVRTCWord(data, 0, 0x8000 | static_cast<uint32_t>(i * 4) << 10, kOpaqueBlueB, false);
    }
    std::vector<unsigned char> out(16 * 8 * 4);
    ASSERT_TRUE(pvrtcDecompress(data.data(), 16, 8, out.data(), false));
    for (int y = 0; y < blocksY; ++y) {
        for (int x = 0; x < blocksX; ++x) {
            // y's bit, then x's low bit, then x's surplus high bit.
            const int twiddled = (y & 1) | (x & 1) << 1 | (x >> 1) << 2;
            const int red = (twiddled * 4) << 3 | (twiddled * 4) >> 2;
            EXPECT_EQ(pixelAt(out, 16, x * 4 + 2, y * 4 + 2)[0], red) << x << "," << y;
        }
    }
}

TEST(PVRTCDecoder, TwoBitModes)
{
    std::vector<unsigned char> out(16 * 8 * 4);
    // Mode flag clear: one bit per pixel, 0 gives A and 1 gives B.
    std::vector<unsigned char> direct = uniformPVRTC(4, 0x0000FF01u, kOpaqueRedA, kOpaqueBlueB, false);
    ASSERT_TRUE(pvrtcDecompress(direct.data(), 16, 8, out.data(), true));
    EXPECT_EQ(pixelAt(out, 16, 0, 0), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(out, 16, 1, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(out, 16, 9, 1), (Rgba{0, 0, 255, 255}));

    // Mode flag set, horizontal: stored (0,0) is 3 and the rest 0; the pixels between a
    // stored 3 and a stored 0 get weight 4, also across the block edge.
    std::vector<unsigned char> horizontal = uniformPVRTC(4, 0x3u, kOpaqueRedA, kOpaqueBlueB, true);
    ASSERT_TRUE(pvrtcDecompress(horizontal.data(), 16, 8, out.data(), true));
    EXPECT_EQ(pixelAt(out, 16, 0, 0), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(out, 16, 1, 0), (Rgba{127, 0, 127, 255}));
    EXPECT_EQ(pixelAt(out, 16, 7, 0), (Rgba{127, 0, 127, 255}));
    EXPECT_EQ(pixelAt(out, 16, 3, 0), (Rgba{255, 0, 0, 255}));

    // Both axes: four neighbours, one of them 8: weight (8 + 2) / 4 = 2.
    std::vector<unsigned char> both = uniformPVRTC(4, 0x2u, kOpaqueRedA, kOpaqueBlueB, true);
    ASSERT_TRUE(pvrtcDecompress(both.data(), 16, 8, out.data(), true));
    EXPECT_EQ(pixelAt(out, 16, 1, 0), (Rgba{191, 0, 63, 255}));

    // Vertical: stored (4, 2) has bit 20 set as the selector; all stored values 3.
    std::vector<unsigned char> vertical = uniformPVRTC(4, 0xFFFFFFFFu, kOpaqueRedA, kOpaqueBlueB, true);
    ASSERT_TRUE(pvrtcDecompress(vertical.data(), 16, 8, out.data(), true));
    EXPECT_EQ(pixelAt(out, 16, 1, 0), (Rgba{0, 0, 255, 255}));
}

TEST(PVRTCDecoder, SizesAndRefusals)
{
    EXPECT_EQ(pvrtcCompressedSize(8, 8, false), 32u);
    EXPECT_EQ(pvrtcCompressedSize(1, 1, false), 32u); // at least 2 x 2 blocks
    EXPECT_EQ(pvrtcCompressedSize(16, 8, true), 32u);
    EXPECT_EQ(pvrtcCompressedSize(1024, 1024, false), 256u * 256u * 8u);
    EXPECT_EQ(pvrtcCompressedSize(12, 8, false), 0u);
    EXPECT_EQ(pvrtcCompressedSize(0, 8, false), 0u);

    const std::vector<unsigned char> data = uniformPVRTC(4, 0, kOpaqueRedA, kOpaqueBlueB, false);
    std::vector<unsigned char> out(12 * 8 * 4, 0xAA);
    EXPECT_FALSE(pvrtcDecompress(data.data(), 12, 8, out.data(), false));
    EXPECT_EQ(out, std::vector<unsigned char>(out.size(), 0xAA));

    // A 1 x 1 level reads the whole 2 x 2 block minimum and writes one pixel.
    std::vector<unsigned char> one(4);
    ASSERT_TRUE(pvrtcDecompress(data.data(), 1, 1, one.data(), false));
    EXPECT_EQ(one, (std::vector<unsigned char>{255, 0, 0, 255}));
}
