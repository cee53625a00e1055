/*
 * Turns PVRTC data into RGBA pixels on the CPU. Each 8-byte block holds two low-resolution colours
 * and a word of modulation bits, and a pixel is a blend of the two colours after both have been
 * upscaled between neighbouring blocks. The entry point checks the size, then a Decoder allocates
 * its buffers, unpacks the blocks into row-major arrays and writes the pixels, in that order,
 * since each step reads what the one before left behind. Blocks and weights wrap round at the
 * edges, so the picture is treated as a repeating tile.
 */
#include "platform/TextureBlockDecoders.h"

#include <algorithm>
#include <new>
#include <memory>

namespace kite {

namespace {

// Modulation weights out of 8; a punch-through pixel (4 bpp, mode flag set, value 2) is
// marked by this bit and has its alpha forced to 0.
constexpr uint8_t kPunchThrough = 0x80;
// A 2 bpp pixel whose modulation is interpolated from its neighbours in a second pass.
constexpr uint8_t kInterpolated = 0xFF;
const uint8_t kStandardWeights[4] = {0, 3, 5, 8};
// Values 1 and 2 both blend the colours half and half; value 2 is also marked with kPunchThrough
// when the weights are read.
const uint8_t kPunchThroughWeights[4] = {0, 4, 4, 8};

// How a 2 bpp block fills the pixels that store no value: from all four neighbours, left and
// right, or up and down. NONE means that each pixel has its own weight.
enum class Interpolation : uint8_t { NONE, BOTH_AXES, HORIZONTAL, VERTICAL };

struct Rgba {
    int r, g, b, a;
};

// Colour A's red, green, blue and alpha, then colour B's.
struct Block {
    int channels[8];
};

inline uint32_t readLE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// v & (v - 1) clears the lowest set bit, so only a single-bit number gives 0: 8 & 7 is 0, 12 & 11
// is 8. Zero and negative sizes are refused first.
inline bool isPowerOfTwo(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

// Repeats the field's top bits in the low ones so that the largest value reaches 255. Three bits
// 101 (5) give 10110110, or 182; four bits 1001 (9) give 153.
inline int widen(uint32_t v, int bits)
{
    switch (bits) {
    case 3: return static_cast<int>((v << 5) | (v << 2) | (v >> 1));
    case 4: return static_cast<int>((v << 4) | v);
    default: return static_cast<int>((v << 3) | (v >> 2));
    }
}

// Colour A is the colour word's high half (5-bit blue when opaque), colour B the low half
// above the mode flag (4-bit blue when opaque). The top bit of each half picks opaque.
Rgba unpackColour(uint32_t half, bool isColourA)
{
    if (half & 0x8000) {
        const int blue = isColourA ? widen(half & 0x1F, 5) : widen((half >> 1) & 0xF, 4);
        return {widen((half >> 10) & 0x1F, 5), widen((half >> 5) & 0x1F, 5), blue, 255};
    }
    // A translucent half spends three bits on alpha, leaving 4 bits for red and green. Colour B's
    // lowest bit is the mode flag, so its blue is shifted down by one and has a bit less.
    const int blue = isColourA ? widen(half & 0xF, 4) : widen((half >> 1) & 0x7, 3);
    return {widen((half >> 8) & 0xF, 4), widen((half >> 4) & 0xF, 4), blue, widen((half >> 12) & 0x7, 3)};
}

// Gives a block's position in the file by interleaving coordinate bits, y in the even places and x
// in the odd. Once the shorter side runs out of bits, the rest of the longer coordinate goes on
// top. In a 4 x 2 grid, block (3, 1) gives 3 from the interleaved bits plus 1 << 2, so 7, the last
// of the eight. Both sides must be powers of two.
uint32_t twiddle(uint32_t x, uint32_t y, uint32_t blocksX, uint32_t blocksY)
{
    const uint32_t minDim = std::min(blocksX, blocksY);
    uint32_t result = 0;
    uint32_t shift = 0;
    for (uint32_t bit = 1; bit < minDim; bit <<= 1, shift += 2) {
        if (y & bit) {
            result |= 1u << shift;
        }
        if (x & bit) {
            result |= 2u << shift;
        }
    }
    const uint32_t longer = blocksX > blocksY ? x : y;
    return result | ((longer >> (shift / 2)) << shift);
}

class Decoder {
public:
    // At least two blocks are kept each way, so the plane can be larger than the picture: 4 x 4
    // pixels at 4 bpp use an 8 x 8 plane. The initialisers read earlier members, so the
    // declaration order of the fields matters.
    Decoder(int width, int height, bool twoBitMode)
        : _blockWidth(twoBitMode ? 8 : 4), _twoBit(twoBitMode),
          _blocksX(std::max(2, width / _blockWidth)), _blocksY(std::max(2, height / 4)),
          _planeWidth(_blocksX * _blockWidth), _planeHeight(_blocksY * 4)
    {
    }

    // Must succeed before the other steps run. The arrays start uninitialised; readBlocks fills
    // all but _columns, which writePixels refills for each row.
    bool allocate()
    {
        const size_t blockCount = static_cast<size_t>(_blocksX) * static_cast<size_t>(_blocksY);
        _blocks.reset(new (std::nothrow) Block[blockCount]);
        _interpolation.reset(new (std::nothrow) Interpolation[blockCount]);
        _weights.reset(new (std::nothrow) uint8_t[static_cast<size_t>(_planeWidth) * static_cast<size_t>(_planeHeight)]);
        _columns.reset(new (std::nothrow) int[static_cast<size_t>(_blocksX) * 8]);
        return _blocks && _interpolation && _weights && _columns;
    }

    void readBlocks(const unsigned char* data)
    {
        for (int by = 0; by < _blocksY; ++by) {
            for (int bx = 0; bx < _blocksX; ++bx) {
                const size_t index = twiddle(static_cast<uint32_t>(bx), static_cast<uint32_t>(by),
                                             static_cast<uint32_t>(_blocksX), static_cast<uint32_t>(_blocksY));
                const unsigned char* word = data + index * 8;
                const uint32_t modulation = readLE32(word);
                const uint32_t colour = readLE32(word + 4);
                // The file index is twiddled but the slot is row-major, so later steps find
                // neighbours by plain arithmetic.
                const size_t slot = static_cast<size_t>(by) * static_cast<size_t>(_blocksX) + static_cast<size_t>(bx);
                const Rgba a = unpackColour(colour >> 16, true);
                const Rgba b = unpackColour(colour & 0xFFFF, false);
                _blocks[slot] = {{a.r, a.g, a.b, a.a, b.r, b.g, b.b, b.a}};
                _interpolation[slot] = readWeights(bx, by, modulation, (colour & 1) != 0);
            }
        }
        // Waits until all blocks are read, because a pixel on a block's edge needs weights from
        // blocks that may come later in the loop.
        if (_twoBit) {
            interpolateWeights();
        }
    }

    // Colours A and B are upscaled bilinearly from the four surrounding blocks (their centres
    // sit at the middle of each block, wrapping at the edges): first down each block column
    // for the row, then across.
    void writePixels(unsigned char* out, int width, int height)
    {
        // The vertical weights add up to 4 and the horizontal ones to the block width, so the sums
        // are scaled by 16 or 32; the shift removes that and half rounds to nearest.
        const int shift = _blockWidth == 8 ? 5 : 4; // log2 of the block's pixel count
        const int half = 1 << (shift - 1);
        for (int py = 0; py < height; ++py) {
            // Adding the plane height keeps v from going negative. With a plane 8 high, row 0
            // gives v = 6: by0 = 1, by1 = 0 and fy = 2, halfway between the last block row and the
            // first.
            const int v = py - 2 + _planeHeight;
            const int by0 = (v / 4) % _blocksY;
            const int by1 = (by0 + 1) % _blocksY;
            const int fy = v % 4;
            for (int bx = 0; bx < _blocksX; ++bx) {
                const int* top = block(bx, by0).channels;
                const int* bottom = block(bx, by1).channels;
                int* column = &_columns[static_cast<size_t>(bx) * 8];
                for (int k = 0; k < 8; ++k) {
                    column[k] = top[k] * (4 - fy) + bottom[k] * fy;
                }
            }
            const uint8_t* weights = &_weights[static_cast<size_t>(py) * static_cast<size_t>(_planeWidth)];
            // The same half-block offset across, worked out once; the loop then steps fx and bx0
            // instead of dividing for each pixel.
            const int u = _planeWidth - _blockWidth / 2;
            int bx0 = (u / _blockWidth) % _blocksX;
            int fx = u % _blockWidth;
            for (int px = 0; px < width; ++px, out += 4) {
                const int bx1 = bx0 + 1 == _blocksX ? 0 : bx0 + 1;
                const int* left = &_columns[static_cast<size_t>(bx0) * 8];
                const int* right = &_columns[static_cast<size_t>(bx1) * 8];
                const uint8_t weight = weights[px];
                // Drops the punch-through bit, leaving a weight of 0 to 8. With colour A 100,
                // colour B 200 and m = 3, the blend is (800 + 300) >> 3 = 137.
                const int m = weight & 0x0F;
                for (int c = 0; c < 4; ++c) {
                    const int colourA = (left[c] * (_blockWidth - fx) + right[c] * fx + half) >> shift;
                    const int colourB = (left[c + 4] * (_blockWidth - fx) + right[c + 4] * fx + half) >> shift;
                    out[c] = static_cast<unsigned char>((8 * colourA + m * (colourB - colourA)) >> 3);
                }
                if (weight & kPunchThrough) {
                    out[3] = 0;
                }
                if (++fx == _blockWidth) {
                    fx = 0;
                    bx0 = bx1;
                }
            }
        }
    }

private:
    const Block& block(int bx, int by) const
    {
        return _blocks[static_cast<size_t>(by) * static_cast<size_t>(_blocksX) + static_cast<size_t>(bx)];
    }

    // Wraps coordinates down to one plane size below zero, so x = -1 reads the last column.
    uint8_t& weightAt(int x, int y)
    {
        x = (x + _planeWidth) % _planeWidth;
        y = (y + _planeHeight) % _planeHeight;
        return _weights[static_cast<size_t>(y) * static_cast<size_t>(_planeWidth) + static_cast<size_t>(x)];
    }

    Interpolation readWeights(int bx, int by, uint32_t bits, bool modeFlag)
    {
        const int x0 = bx * _blockWidth;
        const int y0 = by * 4;
        if (!_twoBit) {
            for (int i = 0; i < 16; ++i, bits >>= 2) {
                const uint32_t value = bits & 3;
                weightAt(x0 + i % 4, y0 + i / 4) = modeFlag
                    ? static_cast<uint8_t>(kPunchThroughWeights[value] | (value == 2 ? kPunchThrough : 0))
                    : kStandardWeights[value];
            }
            return Interpolation::NONE;
        }
        if (!modeFlag) {
            for (int i = 0; i < 32; ++i, bits >>= 1) {
                weightAt(x0 + i % 8, y0 + i / 8) = (bits & 1) ? 8 : 0;
            }
            return Interpolation::NONE;
        }
        // Half the pixels, in a checkerboard, store 2-bit values; the low bits of the first
        // and of the eleventh stored value double as the interpolation mode.
        Interpolation mode = Interpolation::BOTH_AXES;
        // The mode bits must be read before they are overwritten. Bit 20 is a mode bit only when
        // bit 0 is set; otherwise it stays part of its stored value.
        if (bits & 1) {
            mode = (bits & (1u << 20)) ? Interpolation::VERTICAL : Interpolation::HORIZONTAL;
            bits = (bits & ~(1u << 20)) | ((bits >> 1) & (1u << 20));
        }
        // Each borrowed low bit is replaced by a copy of the high bit beside it, so that pixel can
        // only be 0 or 3, weight 0 or 8.
        bits = (bits & ~1u) | ((bits >> 1) & 1u);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                if (((x ^ y) & 1) == 0) {
                    weightAt(x0 + x, y0 + y) = kStandardWeights[bits & 3];
                    bits >>= 2;
                } else {
                    weightAt(x0 + x, y0 + y) = kInterpolated;
                }
            }
        }
        return mode;
    }

    // Every interpolated pixel's four neighbours store values (the checkerboard spans blocks
    // because blocks are 8 x 4), so one pass suffices.
    void interpolateWeights()
    {
        for (int y = 0; y < _planeHeight; ++y) {
            for (int x = 0; x < _planeWidth; ++x) {
                uint8_t& w = weightAt(x, y);
                if (w != kInterpolated) {
                    continue;
                }
                // Averages are rounded: 3 and 8 across give (3 + 8 + 1) / 2 = 6. The mode comes
                // from the block that owns the pixel, even when a neighbour lies in another block.
                const int left = weightAt(x - 1, y), right = weightAt(x + 1, y);
                const int up = weightAt(x, y - 1), down = weightAt(x, y + 1);
                switch (_interpolation[static_cast<size_t>(y / 4) * static_cast<size_t>(_blocksX) +
                                       static_cast<size_t>(x / _blockWidth)]) {
                case Interpolation::HORIZONTAL: w = static_cast<uint8_t>((left + right + 1) / 2); break;
                case Interpolation::VERTICAL: w = static_cast<uint8_t>((up + down + 1) / 2); break;
                default: w = static_cast<uint8_t>((left + right + up + down + 2) / 4); break;
                }
            }
        }
    }

    const int _blockWidth;
    const bool _twoBit;
    const int _blocksX;
    const int _blocksY;
    const int _planeWidth;
    const int _planeHeight;
    std::unique_ptr<Block[]> _blocks;
    std::unique_ptr<Interpolation[]> _interpolation;
    // One byte per plane pixel: a weight of 0 to 8, perhaps with kPunchThrough, or kInterpolated
    // until the second pass replaces it.
    std::unique_ptr<uint8_t[]> _weights;
    std::unique_ptr<int[]> _columns; // one row's colours interpolated down each block column
};

} // namespace

// The two-block minimum must match the Decoder constructor's, or readBlocks would read a different
// length from the one reported here. A 4 x 4 level at 4 bpp takes 2 x 2 x 8 = 32 bytes.
uint64_t pvrtcCompressedSize(int width, int height, bool twoBitMode)
{
    if (!isPowerOfTwo(width) || !isPowerOfTwo(height)) {
        return 0;
    }
    const uint64_t blocksX = static_cast<uint64_t>(std::max(2, width / (twoBitMode ? 8 : 4)));
    const uint64_t blocksY = static_cast<uint64_t>(std::max(2, height / 4));
    return blocksX * blocksY * 8;
}

// On false, for a refused size or failed allocation, nothing has been written to rgba.
bool pvrtcDecompress(const unsigned char* compressed, int width, int height, unsigned char* rgba, bool twoBitMode)
{
    if (!isPowerOfTwo(width) || !isPowerOfTwo(height)) {
        return false;
    }
    Decoder decoder(width, height, twoBitMode);
    if (!decoder.allocate()) {
        return false;
    }
    decoder.readBlocks(compressed);
    decoder.writePixels(rgba, width, height);
    return true;
}

} // namespace kite
