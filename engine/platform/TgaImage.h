#pragma once

#include <cstddef>
#include <cstdint>

namespace kite {

enum class TgaStatus : int {
    Ok = 0,
    ReadError = 2,       // the data cannot hold the pixels (run-length data: even packed at best)
    IndexedColour = 3,   // image type 1
    MemoryError = 4,     // a header that cannot be read, or an allocation failure
    UnsupportedType = 5, // any other image type, or a pixel depth the type does not allow
};

// A decoded TGA picture. Allocated with malloc by loadTgaBuffer and released with free by
// its user; on success the pixel block passes to the image.
struct TgaImage {
    TgaStatus status;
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

// Fills type, depth, size and flipped; false when the header is cut short or a dimension is 0.
bool readTgaHeader(const unsigned char* buffer, size_t length, TgaImage* image);
// Uncompressed pixels (types 2 and 3), BGR(A) turned into RGB(A).
bool readTgaPixels(const unsigned char* buffer, size_t length, TgaImage* image);
// Run-length pixels (type 10). A stream that ends early still counts as read; the pixels it
// never reaches stay as they were (the loader zero-fills the block).
void readTgaRunLengthPixels(const unsigned char* buffer, size_t length, TgaImage* image);
// Reverses the row order; false when its row buffer cannot be allocated.
bool flipTgaRows(TgaImage* image);

} // namespace kite
