#pragma once

#include <cstddef>
#include <cstdint>

namespace kite {

enum class TgaStatus : int {
    Ok = 0,
    ReadError = 2,       // the data ends before the last pixel
    IndexedColour = 3,   // image type 1
    MemoryError = 4,     // a header that cannot be read, or an allocation failure
    UnsupportedType = 5, // any other image type, a pixel depth the type does not allow, or a
                         // side longer than the largest texture
};

// A decoded TGA picture. Allocated with malloc by loadTgaBuffer and released with free by
// its user; on success the pixel block passes to the image.
struct TgaImage {
    TgaStatus status;
    unsigned char idLength; // bytes of image ID between the header and the pixels
    uint32_t colourMapBytes; // bytes of colour map after the ID, which true-colour pictures may carry
    unsigned char type;
    unsigned char pixelDepth;
    uint16_t width;
    uint16_t height;
    unsigned char* imageData;
    int flipped;
};

// Null only when the bytes are null; any failure is in the record's status, with its pixel
// block already released.
TgaImage* loadTgaBuffer(const unsigned char* buffer, size_t length);

// Fills the ID length, colour map length, type, depth, size and flipped; false when the header
// is cut short or a dimension is 0.
bool readTgaHeader(const unsigned char* buffer, size_t length, TgaImage* image);
// Uncompressed pixels (types 2 and 3) in the order they are uploaded: BGR(A) turned into
// RGB(A), 16-bit A1R5G5B5 into opaque R5G5B5A1 words.
bool readTgaPixels(const unsigned char* buffer, size_t length, TgaImage* image);
// Run-length pixels (type 10), in the same order; the number of pixels read, fewer than the
// picture's when the stream ends early.
size_t readTgaRunLengthPixels(const unsigned char* buffer, size_t length, TgaImage* image);
// Reverses the row order; false when its row buffer cannot be allocated.
bool flipTgaRows(TgaImage* image);

} // namespace kite
