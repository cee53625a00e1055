/*
 * Unpacks S3TC and ATITC levels into RGBA pixels. Both families share one path: decodeBlocks walks
 * the 4 x 4 blocks and clips them, and decodeBlock reads the optional alpha half, gets four
 * colours from the family's colour reader and looks up each pixel's 2-bit index. Pixels travel as
 * 32-bit words with alpha in the top byte until they are stored. Input length is not checked, so
 * the data must cover every block the level touches.
 */
#include "platform/TextureBlockDecoders.h"

#include <algorithm>

namespace kite {

namespace {

// Decides the block size, 8 bytes without alpha data and 16 with it, and whether a pixel's alpha
// is a 4-bit value or a 3-bit index into a table.
enum class AlphaData { NONE, EXPLICIT, INTERPOLATED };

inline uint32_t readLE16(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

inline uint32_t readLE32(const unsigned char* p)
{
    return readLE16(p) | readLE16(p + 2) << 16;
}

inline uint64_t readLE64(const unsigned char* p)
{
    return static_cast<uint64_t>(readLE32(p)) | static_cast<uint64_t>(readLE32(p + 4)) << 32;
}

// Writes the low byte first whatever the host's byte order, so the bytes in memory come out the
// same, and p needs no alignment.
inline void storePixel(unsigned char* p, uint32_t word)
{
    p[0] = static_cast<unsigned char>(word);
    p[1] = static_cast<unsigned char>(word >> 8);
    p[2] = static_cast<unsigned char>(word >> 16);
    p[3] = static_cast<unsigned char>(word >> 24);
}

// S3TC widens every field by repeating its top bits and takes exact thirds and halves, as the
// encoders that write the files reckon them. Done per channel: a packed word cannot be divided
// by 3. Four colours a block, so the cost does not show.
struct Rgb {
    uint32_t r;
    uint32_t g;
    uint32_t b;
};

inline uint32_t widen5(uint32_t v)
{
    return (v << 3) | (v >> 2);
}

inline uint32_t widen6(uint32_t v)
{
    return (v << 2) | (v >> 4);
}

inline Rgb rgb565(uint32_t v)
{
    return {widen5(v >> 11), widen6((v >> 5) & 0x3F), widen5(v & 0x1F)};
}

// The alpha argument is already in place in the top byte, either 0xFF000000 or 0.
inline uint32_t pixelWord(const Rgb& c, uint32_t alpha)
{
    return c.r | c.g << 8 | c.b << 16 | alpha;
}

// (weightA * a + weightB * b) / (weightA + weightB) per channel, as a pixel word.
inline uint32_t blend(const Rgb& a, uint32_t weightA, const Rgb& b, uint32_t weightB, uint32_t alpha)
{
    // Division truncates: two parts of 255 and one of 0 give 510 / 3 = 170.
    const uint32_t total = weightA + weightB;
    return pixelWord({(weightA * a.r + weightB * b.r) / total, (weightA * a.g + weightB * b.g) / total,
                      (weightA * a.b + weightB * b.b) / total},
                     alpha);
}

void s3tcColours(const unsigned char* block, bool hasAlphaData, uint32_t alpha, uint32_t colours[4])
{
    const uint32_t v0 = readLE16(block);
    const uint32_t v1 = readLE16(block + 2);
    const Rgb c0 = rgb565(v0);
    const Rgb c1 = rgb565(v1);
    colours[0] = pixelWord(c0, alpha);
    colours[1] = pixelWord(c1, alpha);
    // Without alpha data, the order of the raw 16-bit words picks the palette: v0 above v1 gives
    // two thirds, while equal or lower gives one midpoint and a transparent black. With alpha data
    // the order is ignored.
    if (v0 > v1 || hasAlphaData) {
        colours[2] = blend(c0, 2, c1, 1, alpha);
        colours[3] = blend(c0, 1, c1, 2, alpha);
    } else {
        colours[2] = blend(c0, 1, c1, 1, alpha);
        colours[3] = 0;
    }
}

// ATITC keeps its own arithmetic: fields shifted (green's top bits repeated) and thirds by
// (2a + b) * 21 >> 6, with red and blue in one word (bytes 0 and 2) and green in another.
struct PackedColour {
    uint32_t rb;
    uint32_t g;
};

// 21 / 64 stands in for a third, so results fall slightly short: two equal fields of 248 give 744
// * 21 >> 6 = 244. The mask clears fraction bits that the shift drops out of the upper field into
// the gap below it.
inline uint32_t twoThirds(uint32_t near, uint32_t far, uint32_t mask)
{
    return (((2 * near + far) * 21) >> 6) & mask;
}

void atitcColours(const unsigned char* block, bool /*hasAlphaData*/, uint32_t alpha, uint32_t colours[4])
{
    const uint32_t v0 = readLE16(block);
    const uint32_t v1 = readLE16(block + 2);
    // The first word's top bit is the mode flag, so its upper fields sit one bit lower than the
    // second word's, hence shifts of 10 and 4 against 11 and 5.
    const PackedColour c0{((v0 & 0x1F) << 3) | (((v0 >> 10) & 0x1F) << 19), widen6((v0 >> 4) & 0x3F) << 8};
    const PackedColour c1{((v1 & 0x1F) << 3) | (((v1 >> 11) & 0x1F) << 19), widen6((v1 >> 5) & 0x3F) << 8};
    // Here the end colours are entries 0 and 3 with the thirds between them, unlike S3TC, which
    // puts its ends at 0 and 1.
    if ((v0 & 0x8000) == 0) {
        colours[0] = c0.rb | c0.g | alpha;
        colours[1] = twoThirds(c0.rb, c1.rb, 0x00FF00FF) | twoThirds(c0.g, c1.g, 0x0000FF00) | alpha;
        colours[2] = twoThirds(c1.rb, c0.rb, 0x00FF00FF) | twoThirds(c1.g, c0.g, 0x0000FF00) | alpha;
        colours[3] = c1.rb | c1.g | alpha;
    } else {
        colours[0] = 0;
        colours[1] = ((c0.rb - (c1.rb >> 2)) & 0x00FF00FF) | ((c0.g - (c1.g >> 2)) & 0x0000FF00) | alpha;
        colours[2] = c0.rb | c0.g | alpha;
        colours[3] = c1.rb | c1.g | alpha;
    }
}

void interpolatedAlphaTable(uint64_t alphaData, uint32_t table[8])
{
    const uint32_t a0 = static_cast<uint32_t>(alphaData & 0xFF);
    const uint32_t a1 = static_cast<uint32_t>((alphaData >> 8) & 0xFF);
    table[0] = a0;
    table[1] = a1;
    // Equal ends take the six-value table, as encoders mean it.
    if (a0 > a1) {
        // Six steps between the ends: with a0 = 255 and a1 = 0, entry 2 is 6 * 255 / 7 = 218.
        for (uint32_t i = 1; i <= 6; ++i) {
            table[i + 1] = ((7 - i) * a0 + i * a1) / 7;
        }
    } else {
        // Four steps, then fixed 0 and 255: with a0 = 0 and a1 = 255, entries 2 to 5 are 51, 102,
        // 153 and 204.
        for (uint32_t i = 1; i <= 4; ++i) {
            table[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        }
        table[6] = 0;
        table[7] = 255;
    }
}

using ColourReader = void (*)(const unsigned char*, bool, uint32_t, uint32_t[4]);

// The 16 pixel words of one block, row by row.
void decodeBlock(const unsigned char* in, AlphaData alphaData, uint32_t colourAlpha, ColourReader readColours,
                 uint32_t pixels[16])
{
    const bool hasAlphaData = alphaData != AlphaData::NONE;
    // The alpha half comes first in the block, so the colours start 8 bytes later.
    const uint64_t alphaBits = hasAlphaData ? readLE64(in) : 0;
    if (hasAlphaData) {
        in += 8;
    }
    uint32_t colours[4];
    readColours(in, hasAlphaData, colourAlpha, colours);
    uint32_t indices = readLE32(in + 4);

    uint32_t alphaTable[8] = {};
    uint64_t alphaIndices = alphaBits;
    if (alphaData == AlphaData::INTERPOLATED) {
        interpolatedAlphaTable(alphaBits, alphaTable);
        // The two end values fill the low 16 bits; the other 48 hold sixteen 3-bit indices, first
        // pixel lowest.
        alphaIndices = alphaBits >> 16;
    }
    for (int i = 0; i < 16; ++i) {
        uint32_t pixel = colours[indices & 3];
        indices >>= 2;
        if (alphaData == AlphaData::EXPLICIT) {
            // Times 17 spreads 4 bits over 0 to 255: 8 becomes 136 and 15 becomes 255. Adding
            // cannot carry, because callers pass a colour alpha of 0 whenever there is alpha data.
            pixel += static_cast<uint32_t>(alphaIndices & 0xF) * 17 << 24;
            alphaIndices >>= 4;
        } else if (alphaData == AlphaData::INTERPOLATED) {
            pixel += alphaTable[alphaIndices & 7] << 24;
            alphaIndices >>= 3;
        }
        pixels[i] = pixel;
    }
}

// Every block the level touches, rows of blocks top first; pixels of a block that reach past
// the right or bottom edge (or a level smaller than a block) are clipped to the level.
void decodeBlocks(const unsigned char* in, unsigned char* out, int width, int height,
                  AlphaData alphaData, uint32_t colourAlpha, ColourReader readColours)
{
    if (width <= 0 || height <= 0) {
        return;
    }
    // Rounds up, so a level 5 pixels wide has two blocks a row. The second gives one column, yet
    // the input still advances by the whole block.
    const int blocksX = (width + 3) / 4;
    const int blocksY = (height + 3) / 4;
    const size_t blockBytes = alphaData != AlphaData::NONE ? 16 : 8;
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int by = 0; by < blocksY; ++by) {
        const int rows = std::min(4, height - by * 4);
        for (int bx = 0; bx < blocksX; ++bx, in += blockBytes) {
            const int columns = std::min(4, width - bx * 4);
            uint32_t pixels[16];
            decodeBlock(in, alphaData, colourAlpha, readColours, pixels);
            unsigned char* row = out + static_cast<size_t>(by) * 4 * stride + static_cast<size_t>(bx) * 16;
            for (int y = 0; y < rows; ++y, row += stride) {
                for (int x = 0; x < columns; ++x) {
                    storePixel(row + x * 4, pixels[y * 4 + x]);
                }
            }
        }
    }
}

} // namespace

// DXT1 passes full alpha for its palette, while the other modes pass 0 and let decodeBlock add the
// block's own. A mode outside the enum's values writes nothing.
void s3tcDecode(const unsigned char* compressed, unsigned char* rgba, int width, int height, S3TCMode mode)
{
    switch (mode) {
    case S3TCMode::DXT1:
        decodeBlocks(compressed, rgba, width, height, AlphaData::NONE, 0xFF000000u, s3tcColours);
        break;
    case S3TCMode::DXT3:
        decodeBlocks(compressed, rgba, width, height, AlphaData::EXPLICIT, 0, s3tcColours);
        break;
    case S3TCMode::DXT5:
        decodeBlocks(compressed, rgba, width, height, AlphaData::INTERPOLATED, 0, s3tcColours);
        break;
    }
}

// Differs from s3tcDecode only in the colour reader; the alpha layouts and the clipping are the
// same, so a change to decodeBlock affects both.
void atitcDecode(const unsigned char* compressed, unsigned char* rgba, int width, int height, ATITCMode mode)
{
    switch (mode) {
    case ATITCMode::RGB:
        decodeBlocks(compressed, rgba, width, height, AlphaData::NONE, 0xFF000000u, atitcColours);
        break;
    case ATITCMode::EXPLICIT_ALPHA:
        decodeBlocks(compressed, rgba, width, height, AlphaData::EXPLICIT, 0, atitcColours);
        break;
    case ATITCMode::INTERPOLATED_ALPHA:
        decodeBlocks(compressed, rgba, width, height, AlphaData::INTERPOLATED, 0, atitcColours);
        break;
    }
}

} // namespace kite
