// Writes binary bitmap-font descriptions into the directory argv[1] (text ones are committed).
#include "SeedFiles.h"

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the lowest given number of bytes of v, low byte first, and drops higher ones: le(out,
// 0x20AC, 2) adds AC 20.
void le(Bytes& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

// The length field counts the payload alone, without the type byte or the length itself.
void block(Bytes& out, uint8_t type, const Bytes& data)
{
    out.push_back(type);
    le(out, uint32_t(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
}

} // namespace

int main(int argc, char** argv)
{
    const char* dir = seedfiles::directory(argc, argv);
    if (!dir) {
        return 1;
    }
    Bytes file = {'B', 'M', 'F', 3};
    Bytes info(14, 0);
    info[0] = 32;
    info[7] = 1;
    info[10] = 2;
    block(file, 1, info);
    // Little-endian 16-bit fields: line height 37, base 29, a 256 by 256 page, one page, then five
    // zero bytes.
    block(file, 2, {37, 0, 29, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0});
    block(file, 3, {'f', 'o', 'n', 't', '.', 'p', 'n', 'g', 0});
    Bytes chars;
    for (uint32_t id : {65u, 66u, 0x20ACu}) {
        le(chars, id, 4);
        // With the id and the two closing bytes a record is 4 + 7 * 2 + 2 = 20 bytes; id % 7 gives
        // x as 2, 3 and 6.
        for (uint32_t v : {id % 7, 3u, 8u, 12u, 0u, 4u, 9u}) {
            le(chars, v, 2);
        }
        chars.push_back(0);
        chars.push_back(15);
    }
    block(file, 4, chars);
    Bytes kerning;
    le(kerning, 65, 4);
    le(kerning, 66, 4);
    // As a signed 16-bit amount this is -2, so the pair moves closer together.
    le(kerning, 0xFFFE, 2);
    block(file, 5, kerning);
    seedfiles::write(dir, "binary.fnt", file);
    seedfiles::write(dir, "header-only.fnt", Bytes{'B', 'M', 'F', 3});
    return 0;
}
