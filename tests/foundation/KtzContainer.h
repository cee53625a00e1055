#pragma once

#include <cstdint>
#include <vector>

// A compressed container as the engine reads it: "KTZ", the variant ('!' plain, 'p'
// enciphered), big-endian compression type and version, four reserved bytes and the declared
// content size, then the payload as given.
inline std::vector<unsigned char> ktzContainer(char variant, uint16_t compression, uint16_t version,
                                               uint32_t declared, const std::vector<unsigned char>& payload)
{
    auto byte = [](uint32_t v) { return static_cast<unsigned char>(v); };
    std::vector<unsigned char> b = {'K', 'T', 'Z', byte(static_cast<unsigned char>(variant)),
                                    byte(compression >> 8u), byte(compression),
                                    byte(version >> 8u), byte(version),
                                    0, 0, 0, 0,
                                    byte(declared >> 24), byte(declared >> 16), byte(declared >> 8), byte(declared)};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
