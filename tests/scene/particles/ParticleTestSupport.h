#pragma once

// Particle definitions written by the tests and the fuzz seeds: a handful of keys each, the
// rest absent, with pictures embedded as base64 text of zlib or gzip streams made here.

#include "../../platform/ImageFixtures.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kite_test {

// One key of a definition with its XML value element.
struct Key {
    std::string name;
    std::string element;
};

inline Key real(const std::string& name, double value)
{
    std::ostringstream text;
    text.precision(9);
    text << value;
    return Key{name, "<real>" + text.str() + "</real>"};
}
inline Key realText(const std::string& name, const std::string& text)
{
    return Key{name, "<real>" + text + "</real>"};
}
inline Key integer(const std::string& name, long long value)
{
    return Key{name, "<integer>" + std::to_string(value) + "</integer>"};
}
inline Key text(const std::string& name, const std::string& value)
{
    return Key{name, "<string>" + value + "</string>"};
}

inline std::string definition(const std::vector<Key>& keys)
{
    std::string body;
    for (const Key& k : keys) {
        body += "<key>" + k.name + "</key>" + k.element;
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}

// The four channels of a colour key family ("startColor", "finishColor").
inline std::vector<Key> colour(const std::string& prefix, float r, float g, float b, float a)
{
    return {real(prefix + "Red", r), real(prefix + "Green", g), real(prefix + "Blue", b), real(prefix + "Alpha", a)};
}

inline std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::string base64(const fixtures::Bytes& bytes)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t n = (uint32_t(bytes[i]) << 16) | (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0u)
                           | (i + 2 < bytes.size() ? uint32_t(bytes[i + 2]) : 0u);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

inline fixtures::Bytes bytesOf(const std::string& s)
{
    return fixtures::Bytes(s.begin(), s.end());
}

// A small opaque RGBA PNG of one colour.
inline fixtures::Bytes pngOf(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    fixtures::Bytes rows;
    for (int i = 0; i < width * height; ++i) {
        rows.insert(rows.end(), {r, g, b, 255});
    }
    return fixtures::encodePng(uint32_t(width), uint32_t(height), PNG_COLOR_TYPE_RGBA, 8, rows);
}

inline fixtures::Bytes zlibOf(const fixtures::Bytes& bytes)
{
    return fixtures::deflateWith(bytes, 15);
}

// The variance draw as the emitter makes it, from a seed: a value in [-1, 1).
inline float varianceDraw(uint32_t& seed)
{
    seed = seed * 134775813u + 1u;
    const uint32_t bits = 0x40000000u | ((seed & 0x7FFFu) << 8);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value - 3.0f;
}

// A gravity-mode definition with every variance absent (0).
inline std::vector<Key> steadyGravity(int maxParticles, double life, double speed, double angle)
{
    return {integer("maxParticles", maxParticles), integer("emitterType", 0), real("particleLifespan", life),
            real("speed", speed), real("angle", angle), real("duration", -1)};
}

} // namespace kite_test
