#pragma once

#include <cstddef>
#include <cstdint>

namespace kite {

// Software decoders for compressed texture formats the GPU lacks. None of them checks the
// length of its input: callers pass data that covers the size the matching
// ...CompressedSize function gives.

// PVRTC, 4 or 2 bits per pixel: writes width x height RGBA8888 pixels. Only power-of-two
// sizes can be addressed in the twiddled block order; other sizes are refused (false).
bool pvrtcDecompress(const unsigned char* compressed, int width, int height, unsigned char* rgba,
                     bool twoBitMode);
// Bytes the PVRTC decoder reads for one level; 0 for a size it refuses.
uint64_t pvrtcCompressedSize(int width, int height, bool twoBitMode);

// ETC1 (OES_compressed_ETC1_RGB8_texture): one 8-byte block per 4 x 4 pixels, rows of blocks.
// bytesPerPixel 3 writes R, G, B; 2 writes RGB565 little-endian. Returns 0, or -1 for any
// other bytesPerPixel (nothing written).
int etc1DecodeImage(const unsigned char* compressed, unsigned char* out, unsigned width,
                    unsigned height, int bytesPerPixel, int stride);
// Bytes the ETC1 decoder reads: every block the image touches.
uint64_t etc1CompressedSize(unsigned width, unsigned height);

enum class S3TCMode { DXT1 = 1, DXT3 = 3, DXT5 = 5 };
enum class ATITCMode { RGB = 1, EXPLICIT_ALPHA = 3, INTERPOLATED_ALPHA = 5 };

// S3TC and ATITC: 32-bit pixels R, G, B, A, output stride = width. The data holds every 4 x 4
// block the level touches, (width + 3) / 4 a row and (height + 3) / 4 rows; the pixels of
// blocks that reach past the level's edge are clipped to it.
void s3tcDecode(const unsigned char* compressed, unsigned char* rgba, int width, int height,
                S3TCMode mode);
void atitcDecode(const unsigned char* compressed, unsigned char* rgba, int width, int height,
                 ATITCMode mode);

} // namespace kite
