/*
 * Fixes the values and memory layout of the colour, blend and vertex types. Colours exist as bytes
 * and as floats, and the tests follow them through conversion, clamping and comparison between the
 * two forms, where precision is lost and the order of the operands matters. Blend factors and
 * member offsets are checked as plain numbers because GL receives them as such.
 */
#include "foundation/Types.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>

using namespace kite;

namespace {

// One row of the table below: references to the three constants of one name, followed by the
// values they must have.
struct NamedColor {
    const char* name;
    const Color3B& c3;
    const Color4B& c4;
    const Color4F& cf;
    Color3B bytes;
    Color4F floats;
};

TEST(Color, NamedConstants)
{
    // Bytes and floats are spelled out separately because neither column follows from the other:
    // 0.65 * 255 = 165.75 would truncate to 165, yet GRAY holds 166.
    const NamedColor table[] = {
        {"WHITE", Color3B::WHITE, Color4B::WHITE, Color4F::WHITE, {255, 255, 255}, {1, 1, 1, 1}},
        {"YELLOW", Color3B::YELLOW, Color4B::YELLOW, Color4F::YELLOW, {255, 255, 0}, {1, 1, 0, 1}},
        {"GREEN", Color3B::GREEN, Color4B::GREEN, Color4F::GREEN, {0, 255, 0}, {0, 1, 0, 1}},
        {"BLUE", Color3B::BLUE, Color4B::BLUE, Color4F::BLUE, {0, 0, 255}, {0, 0, 1, 1}},
        {"RED", Color3B::RED, Color4B::RED, Color4F::RED, {255, 0, 0}, {1, 0, 0, 1}},
        {"MAGENTA", Color3B::MAGENTA, Color4B::MAGENTA, Color4F::MAGENTA, {255, 0, 255}, {1, 0, 1, 1}},
        {"BLACK", Color3B::BLACK, Color4B::BLACK, Color4F::BLACK, {0, 0, 0}, {0, 0, 0, 1}},
        {"ORANGE", Color3B::ORANGE, Color4B::ORANGE, Color4F::ORANGE, {255, 127, 0}, {1, 0.5f, 0, 1}},
        {"GRAY", Color3B::GRAY, Color4B::GRAY, Color4F::GRAY, {166, 166, 166}, {0.65f, 0.65f, 0.65f, 1}},
    };
    for (const NamedColor& n : table) {
        EXPECT_TRUE(n.c3 == n.bytes) << n.name;
        EXPECT_TRUE(n.c4 == Color4B(n.bytes, 255)) << n.name;
        EXPECT_TRUE(n.cf == n.floats) << n.name;
    }
}

TEST(Color, Conversions)
{
    const Color3B fromFloat(Color4F(0.5f, 0.5f, 0.5f, 1));
    EXPECT_TRUE(fromFloat == Color3B(127, 127, 127));

    EXPECT_TRUE(Color4F(Color3B(255, 0, 0), 1) == Color4F(1, 0, 0, 1));
    // Comparison is exact, so 51 / 255 and 102 / 255 must come out as the very floats 0.2f and
    // 0.4f. The alpha argument is already a float and is not scaled.
    EXPECT_TRUE(Color4F(Color3B(51, 102, 0), 0.25f) == Color4F(0.2f, 0.4f, 0, 0.25f));

    EXPECT_TRUE(Color3B(Color4B(1, 2, 3, 4)) == Color3B(1, 2, 3));
    EXPECT_TRUE(Color4B(Color3B(1, 2, 3), 9) == Color4B(1, 2, 3, 9));
    // Truncated toward zero, not rounded: 0.999 * 255 = 254.7.
    EXPECT_TRUE(Color4B(Color4F(0.999f, 1, 0, 0.5f)) == Color4B(254, 255, 0, 127));

    EXPECT_TRUE(Color3B() == Color3B(0, 0, 0));
    // The default is fully transparent, unlike the BLACK constant, whose alpha is 255.
    EXPECT_TRUE(Color4B() == Color4B(0, 0, 0, 0));
    EXPECT_TRUE(Color4F() == Color4F(0, 0, 0, 0));
}

TEST(Color, ChannelsOutsideZeroToOneClampInsteadOfWrapping)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Unclamped, 1.5 * 255 = 382 would wrap to 126 in a byte. NaN fails every ordered comparison,
    // so the clamp has to be written so that it ends at 0.
    EXPECT_TRUE(Color4B(Color4F(1.5f, -0.5f, nan, 300)) == Color4B(255, 0, 0, 255));
    EXPECT_TRUE(Color3B(Color4F(2, -1, 1, 0)) == Color3B(255, 0, 255));
}

TEST(Color, EqualityIsExactAndDependsOnTheSide)
{
    EXPECT_FALSE(Color3B(1, 2, 3) == Color3B(1, 2, 4));
    EXPECT_TRUE(Color4B(1, 2, 3, 4) != Color4B(1, 2, 3, 5));
    // Floats near 0.5 are about 6e-8 apart, so adding 1e-7 does give a different value; no
    // tolerance is applied.
    EXPECT_TRUE(Color4F(0.5f, 0, 0, 1) != Color4F(0.5f + 1e-7f, 0, 0, 1));

    // The float side compares floats: 0.5 is not 127 / 255.
    EXPECT_FALSE(Color4F(0.5f, 0, 0, 1) == Color4B(127, 0, 0, 255));
    EXPECT_TRUE(Color4F(0.5f, 0, 0, 1) != Color4B(127, 0, 0, 255));
    // The byte side converts to bytes first: 0.5 becomes 127.
    EXPECT_TRUE(Color4B(127, 0, 0, 255) == Color4F(0.5f, 0, 0, 1));
    EXPECT_FALSE(Color4B(127, 0, 0, 255) != Color4F(0.5f, 0, 0, 1));

    // Full and zero channels convert without loss, so here the float side agrees with the bytes.
    EXPECT_TRUE(Color4F(1, 0, 0, 1) == Color4B(255, 0, 0, 255));
    EXPECT_TRUE(Color4B(128, 0, 0, 255) != Color4F(0.5f, 0, 0, 1));
}

TEST(BlendFunc, Constants)
{
    // These are the values of GL_ONE, GL_ZERO, GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA.
    const uint32_t ONE = 1, ZERO = 0, SRC_ALPHA = 0x0302, ONE_MINUS_SRC_ALPHA = 0x0303;
    EXPECT_EQ(BlendFunc::DISABLE.src, ONE);
    EXPECT_EQ(BlendFunc::DISABLE.dst, ZERO);
    // Premultiplied colours already carry their alpha, so the source factor is ONE; SRC_ALPHA
    // would apply it twice and darken translucent edges.
    EXPECT_EQ(BlendFunc::ALPHA_PREMULTIPLIED.src, ONE);
    EXPECT_EQ(BlendFunc::ALPHA_PREMULTIPLIED.dst, ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(BlendFunc::ALPHA_NON_PREMULTIPLIED.src, SRC_ALPHA);
    EXPECT_EQ(BlendFunc::ALPHA_NON_PREMULTIPLIED.dst, ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(BlendFunc::ADDITIVE.src, SRC_ALPHA);
    EXPECT_EQ(BlendFunc::ADDITIVE.dst, ONE);
}

TEST(VertexRecords, LaidOutForGL)
{
    // Three floats take 12 bytes and four colour bytes bring the texture coordinates to 16.
    // Padding or reordering would make GL read the wrong bytes.
    EXPECT_EQ(offsetof(V3F_C4B_T2F, vertices), 0u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F, colors), 12u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F, texCoords), 16u);
    // Corners follow one another every 24 bytes, the size of one vertex, in the order tl, bl, tr,
    // br; vertex indices into a quad depend on that order.
    EXPECT_EQ(offsetof(V3F_C4B_T2F_Quad, tl), 0u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F_Quad, bl), 24u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F_Quad, tr), 48u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F_Quad, br), 72u);
}

} // namespace
