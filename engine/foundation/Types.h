/*
 * Holds the plain value types that drawing code shares: colours as bytes or floats, blend factor
 * pairs and the vertex records handed to GL. Colours convert between forms through constructors:
 * float to byte goes through one clamping helper, while byte to float divides by 255. The two
 * directions are not exact inverses, so comparing a byte colour with a float one depends on which
 * stands on the left. The vertex records are raw memory for GL, and the size checks at the end
 * guard their layout.
 */
#pragma once

#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"

#include <cstdint>
#include <string>

namespace kite {

// Declared ahead because Color3B's constructors name both types before they are defined.
struct Color4B;
struct Color4F;

namespace detail {
// A 0..1 channel as a byte, truncated toward zero; out-of-range values and NaN
// clamp to 0..255 instead of wrapping.
constexpr uint8_t channelToByte(float c)
{
    // Both comparisons are false for NaN, so it falls to 0. The range is tested before the cast
    // because casting a float outside the byte range is undefined. 0.5 gives 127, and only 1 or
    // more gives 255.
    return c > 0.0f ? (c < 1.0f ? static_cast<uint8_t>(c * 255.0f) : uint8_t(255)) : uint8_t(0);
}
} // namespace detail

// Colours compare exactly.
struct Color3B {
    uint8_t r;
    uint8_t g;
    uint8_t b;

    constexpr Color3B() : r(0), g(0), b(0) {}
    constexpr Color3B(uint8_t rr, uint8_t gg, uint8_t bb) : r(rr), g(gg), b(bb) {}
    // Alpha dropped.
    explicit Color3B(const Color4B& color);
    explicit Color3B(const Color4F& color);

    bool operator==(const Color3B& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Color3B& o) const { return !(*this == o); }

    static const Color3B WHITE;
    static const Color3B YELLOW;
    static const Color3B GREEN;
    static const Color3B BLUE;
    static const Color3B RED;
    static const Color3B MAGENTA;
    static const Color3B BLACK;
    static const Color3B ORANGE;
    static const Color3B GRAY;
};

struct Color4B {
    uint8_t r;
    uint8_t g;
    uint8_t b;
    uint8_t a;

    // Transparent black, which differs from BLACK, whose alpha is 255.
    constexpr Color4B() : r(0), g(0), b(0), a(0) {}
    constexpr Color4B(uint8_t rr, uint8_t gg, uint8_t bb, uint8_t aa) : r(rr), g(gg), b(bb), a(aa) {}
    constexpr Color4B(const Color3B& color, uint8_t alpha)
        : r(color.r), g(color.g), b(color.b), a(alpha) {}
    explicit Color4B(const Color4F& color);

    bool operator==(const Color4B& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Color4B& o) const { return !(*this == o); }
    // The float colour converted to bytes first, as by the constructor.
    bool operator==(const Color4F& o) const;
    bool operator!=(const Color4F& o) const { return !(*this == o); }

    static const Color4B WHITE;
    static const Color4B YELLOW;
    static const Color4B GREEN;
    static const Color4B BLUE;
    static const Color4B RED;
    static const Color4B MAGENTA;
    static const Color4B BLACK;
    static const Color4B ORANGE;
    static const Color4B GRAY;
};

// Channels from 0 to 1.
struct Color4F {
    float r;
    float g;
    float b;
    float a;

    constexpr Color4F() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) {}
    constexpr Color4F(float rr, float gg, float bb, float aa) : r(rr), g(gg), b(bb), a(aa) {}
    // Only the colour is divided by 255; alpha is taken as given, already on the 0 to 1 scale.
    constexpr Color4F(const Color3B& color, float alpha)
        : r(color.r / 255.0f), g(color.g / 255.0f), b(color.b / 255.0f), a(alpha) {}

    bool operator==(const Color4F& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Color4F& o) const { return !(*this == o); }
    // Each channel must equal the byte divided by 255 exactly.
    bool operator==(const Color4B& o) const
    {
        // No tolerance and no rounding to bytes: a float channel of 0.5 differs from byte 127,
        // which is about 0.498. With the Color4B on the left, 0.5 is first truncated to 127 and
        // the two match.
        return r == o.r / 255.0f && g == o.g / 255.0f && b == o.b / 255.0f && a == o.a / 255.0f;
    }
    bool operator!=(const Color4B& o) const { return !(*this == o); }

    static const Color4F WHITE;
    static const Color4F YELLOW;
    static const Color4F GREEN;
    static const Color4F BLUE;
    static const Color4F RED;
    static const Color4F MAGENTA;
    static const Color4F BLACK;
    static const Color4F ORANGE;
    static const Color4F GRAY;
};

// The converting members are defined down here because they read fields of types that are
// incomplete where Color3B is declared.
inline Color3B::Color3B(const Color4B& color) : r(color.r), g(color.g), b(color.b) {}

inline Color3B::Color3B(const Color4F& color)
    : r(detail::channelToByte(color.r)),
      g(detail::channelToByte(color.g)),
      b(detail::channelToByte(color.b))
{
}

inline Color4B::Color4B(const Color4F& color)
    : r(detail::channelToByte(color.r)),
      g(detail::channelToByte(color.g)),
      b(detail::channelToByte(color.b)),
      a(detail::channelToByte(color.a))
{
}

inline bool Color4B::operator==(const Color4F& o) const
{
    return *this == Color4B(o);
}

// GL blend factors as GLenum values; foundation stays free of GL headers.
struct BlendFunc {
    // Multiplies the incoming colour; dst multiplies the colour already in the framebuffer, and by
    // default GL adds the two products.
    uint32_t src;
    uint32_t dst;

    static const BlendFunc DISABLE;
    static const BlendFunc ALPHA_PREMULTIPLIED;
    static const BlendFunc ALPHA_NON_PREMULTIPLIED;
    static const BlendFunc ADDITIVE;

    bool operator==(const BlendFunc& o) const { return src == o.src && dst == o.dst; }
    bool operator!=(const BlendFunc& o) const { return !(*this == o); }
};

struct Tex2F {
    float u = 0.0f;
    float v = 0.0f;
};

// One vertex as GL reads it: no padding anywhere.
struct V3F_C4B_T2F {
    Vec3 vertices;
    Color4B colors;
    Tex2F texCoords;
};

// Four corners stored in the order top left, bottom left, top right, bottom right. Indices into a
// quad count in this order, so reordering the fields would change which corners a triangle joins.
struct V3F_C4B_T2F_Quad {
    V3F_C4B_T2F tl;
    V3F_C4B_T2F bl;
    V3F_C4B_T2F tr;
    V3F_C4B_T2F br;
};

// A 2D vertex (draw nodes, progress timers).
struct V2F_C4B_T2F {
    Vec2 vertices;
    Color4B colors;
    Tex2F texCoords;
};

// 8 bytes of position, 4 of colour and 8 of texture coordinates. A field added to any of these
// types, or a virtual method in the vector classes, would break the build here instead of shifting
// vertex data.
static_assert(sizeof(V2F_C4B_T2F) == 20, "2D vertex records go to GL as they are");
static_assert(sizeof(V3F_C4B_T2F) == 24, "vertex records go to GL as they are");
static_assert(sizeof(V3F_C4B_T2F_Quad) == 96, "quads go to GL as they are");

// An empty string that lives for the whole process, for functions that return a reference.
extern const std::string EMPTY_STRING;

} // namespace kite
