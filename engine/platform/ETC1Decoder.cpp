/*
 * Decodes ETC1 images, stored as 8-byte blocks of 4 x 4 pixels, into RGB888 or RGB565 rows. For
 * each block etc1DecodeImage has decodeBlock fill a 48-byte scratch buffer: the high word gives
 * two base colours, two modifier rows and the split direction, the low word a 2-bit index per
 * pixel. The part of the scratch that lies inside the image is then copied to the output.
 */
#include "platform/TextureBlockDecoders.h"

#include <cstring>

namespace kite {

namespace {

// The row comes from a 3-bit code in the block, the column from the pixel's index: bit 0 picks the
// larger step, bit 1 the negative sign.
const int kModifierTable[8][4] = {
    {2, 8, -2, -8},       {5, 17, -5, -17},     {9, 29, -9, -29},     {13, 42, -13, -42},
    {18, 60, -18, -60},   {24, 80, -24, -80},   {33, 106, -33, -106}, {47, 183, -47, -183},
};

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters.
inline uint32_t readBE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// Repeating the bits spans the full range: 0xA becomes 0xAA and 0xF becomes 255.
inline int expand4(uint32_t v)
{
    return static_cast<int>((v << 4) | v);
}

// The top three bits fill the low end: 16 becomes 132 and 31 becomes 255.
inline int expand5(uint32_t v)
{
    return static_cast<int>((v << 3) | (v >> 2));
}

// The two base colours of a block: 4-bit pairs, or a 5-bit colour and a signed 3-bit delta.
// A delta that leaves 0..31 is outside the format; it wraps like the 5-bit field it fills.
void baseColours(uint32_t high, int base[2][3])
{
    for (int channel = 0; channel < 3; ++channel) {
        const int shift = 24 - channel * 8;
        if (high & 2) {
            const uint32_t first = (high >> (shift + 3)) & 0x1F;
            int delta = static_cast<int>((high >> shift) & 7);
            // Two's complement in three bits: 4..7 stand for -4..-1.
            if (delta >= 4) {
                delta -= 8;
            }
            base[0][channel] = expand5(first);
            // For example first 30 with delta 3 gives 33, which wraps to 1.
            base[1][channel] = expand5(static_cast<uint32_t>(static_cast<int>(first) + delta) & 0x1F);
        } else {
            base[0][channel] = expand4((high >> (shift + 4)) & 0xF);
            base[1][channel] = expand4((high >> shift) & 0xF);
        }
    }
}

inline unsigned char clampByte(int v)
{
    return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Decodes one block into 4 x 4 RGB pixels, row-major.
void decodeBlock(const unsigned char* block, unsigned char rgb[48])
{
    const uint32_t high = readBE32(block);
    const uint32_t low = readBE32(block + 4);
    int base[2][3];
    baseColours(high, base);
    const int* modifiers[2] = {kModifierTable[(high >> 5) & 7], kModifierTable[(high >> 2) & 7]};
    const bool flipped = high & 1;
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            // Pixels are numbered down the columns: x = 1, y = 2 is number 6, with its low index
            // bit at 6 and its high one at 22.
            const int bit = x * 4 + y;
            const int index = static_cast<int>(((low >> (bit + 16)) & 1) << 1 | ((low >> bit) & 1));
            // Flipped blocks split into top and bottom halves, the others into left and right.
            const int half = flipped ? (y >= 2) : (x >= 2);
            const int modifier = modifiers[half][index];
            unsigned char* out = rgb + (y * 4 + x) * 3;
            out[0] = clampByte(base[half][0] + modifier);
            out[1] = clampByte(base[half][1] + modifier);
            out[2] = clampByte(base[half][2] + modifier);
        }
    }
}

} // namespace

// Partial blocks count as whole ones: 5 x 5 pixels need 2 x 2 blocks, 32 bytes. The 64-bit
// arithmetic keeps large sizes from overflowing.
uint64_t etc1CompressedSize(unsigned width, unsigned height)
{
    return ((static_cast<uint64_t>(width) + 3) / 4) * ((static_cast<uint64_t>(height) + 3) / 4) * 8;
}

// Returns 0, or -1 with nothing written for a pixel size other than 2 or 3. The input must hold
// etc1CompressedSize bytes, and stride is the output row length in bytes.
int etc1DecodeImage(const unsigned char* compressed, unsigned char* out, unsigned width, unsigned height,
                    int bytesPerPixel, int stride)
{
    if (bytesPerPixel != 2 && bytesPerPixel != 3) {
        return -1;
    }
    const unsigned blocksX = (width + 3) / 4;
    const unsigned blocksY = (height + 3) / 4;
    unsigned char rgb[48];
    for (unsigned by = 0; by < blocksY; ++by) {
        for (unsigned bx = 0; bx < blocksX; ++bx, compressed += 8) {
            decodeBlock(compressed, rgb);
            // Edge blocks are clipped: at width 5 the second block of a row supplies one column.
            const unsigned rows = height - by * 4 < 4 ? height - by * 4 : 4;
            const unsigned columns = width - bx * 4 < 4 ? width - bx * 4 : 4;
            for (unsigned y = 0; y < rows; ++y) {
                unsigned char* dst = out + (static_cast<size_t>(by) * 4 + y) * static_cast<size_t>(stride) +
                                     static_cast<size_t>(bx) * 4 * static_cast<size_t>(bytesPerPixel);
                const unsigned char* src = rgb + y * 12;
                if (bytesPerPixel == 3) {
                    std::memcpy(dst, src, columns * 3);
                    continue;
                }
                for (unsigned x = 0; x < columns; ++x, src += 3, dst += 2) {
                    // RGB565, stored low byte first: pure red is 0xF800, written as 00 F8.
                    const unsigned value = (src[0] >> 3) << 11 | (src[1] >> 2) << 5 | (src[2] >> 3);
                    dst[0] = static_cast<unsigned char>(value);
                    dst[1] = static_cast<unsigned char>(value >> 8);
                }
            }
        }
    }
    return 0;
}

} // namespace kite
