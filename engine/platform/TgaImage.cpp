#include "platform/TgaImage.h"

#include "platform/ImageReport.h"

#include <cstdlib>
#include <cstring>

namespace kite {

namespace {

constexpr size_t kHeaderSize = 18;

inline size_t bytesPerPixel(const TgaImage* image)
{
    return image->pixelDepth / 8;
}

// Width x height x bytes per pixel; at most 65535 x 65535 x 4, so size_t holds it.
inline size_t pixelBytes(const TgaImage* image)
{
    return static_cast<size_t>(image->width) * image->height * bytesPerPixel(image);
}

inline void swapRedAndBlue(unsigned char* pixel)
{
    const unsigned char blue = pixel[0];
    pixel[0] = pixel[2];
    pixel[2] = blue;
}

// The depths an image can be built from: 16, 24 and 32 bits of colour, 8 of grey.
bool depthFitsType(const TgaImage* image)
{
    if (image->type == 3) {
        return image->pixelDepth == 8;
    }
    return image->pixelDepth == 16 || image->pixelDepth == 24 || image->pixelDepth == 32;
}

// The most pixels `dataBytes` can give: every pixel stored, or for run-length data every
// packet a run of 128 (one count byte and one pixel).
size_t reachablePixels(const TgaImage* image, size_t dataBytes)
{
    const size_t step = bytesPerPixel(image);
    if (image->type != 10) {
        return dataBytes / step;
    }
    return dataBytes / (1 + step) * 128;
}

} // namespace

bool readTgaHeader(const unsigned char* buffer, size_t length, TgaImage* image)
{
    if (length < 3) {
        return false;
    }
    image->type = buffer[2];
    if (length < 17) {
        return false;
    }
    image->width = static_cast<uint16_t>(buffer[12] | buffer[13] << 8);
    image->height = static_cast<uint16_t>(buffer[14] | buffer[15] << 8);
    image->pixelDepth = buffer[16];
    if (length < kHeaderSize) {
        return false;
    }
    // Rows stored top first end up reversed, so the first row is always the bottom one.
    image->flipped = (buffer[17] & 0x20) ? 1 : 0;
    return image->width != 0 && image->height != 0;
}

bool readTgaPixels(const unsigned char* buffer, size_t length, TgaImage* image)
{
    const size_t total = pixelBytes(image);
    if (length < kHeaderSize || length - kHeaderSize < total) {
        return false;
    }
    std::memcpy(image->imageData, buffer + kHeaderSize, total);
    if (image->pixelDepth >= 24) {
        const size_t step = bytesPerPixel(image);
        for (size_t i = 0; i < total; i += step) {
            swapRedAndBlue(image->imageData + i);
        }
    }
    return true;
}

void readTgaRunLengthPixels(const unsigned char* buffer, size_t length, TgaImage* image)
{
    const size_t step = bytesPerPixel(image);
    const size_t pixels = static_cast<size_t>(image->width) * image->height;
    unsigned char pixel[4] = {};
    size_t offset = kHeaderSize;
    size_t pending = 0;
    bool run = false;
    unsigned char* out = image->imageData;
    for (size_t i = 0; i < pixels; ++i, out += step) {
        bool readPixel = true;
        if (pending > 0) {
            --pending;
            readPixel = !run;
        } else {
            if (offset >= length) {
                return;
            }
            const unsigned char packet = buffer[offset++];
            run = (packet & 0x80) != 0;
            pending = packet & 0x7F;
        }
        if (readPixel) {
            if (length - offset < step) {
                return;
            }
            std::memcpy(pixel, buffer + offset, step);
            offset += step;
            if (image->pixelDepth >= 24) {
                swapRedAndBlue(pixel);
            }
        }
        std::memcpy(out, pixel, step);
    }
}

bool flipTgaRows(TgaImage* image)
{
    const size_t rowSize = static_cast<size_t>(image->width) * bytesPerPixel(image);
    unsigned char* row = static_cast<unsigned char*>(std::malloc(rowSize));
    if (!row) {
        return false;
    }
    for (size_t y = 0; y < image->height / 2u; ++y) {
        unsigned char* top = image->imageData + y * rowSize;
        unsigned char* bottom = image->imageData + (image->height - 1u - y) * rowSize;
        std::memcpy(row, top, rowSize);
        std::memcpy(top, bottom, rowSize);
        std::memcpy(bottom, row, rowSize);
    }
    std::free(row);
    image->flipped = 0;
    return true;
}

namespace {

TgaStatus decodeInto(const unsigned char* buffer, size_t length, TgaImage* image)
{
    if (!readTgaHeader(buffer, length, image)) {
        if (length < kHeaderSize) {
            imagereport::refuse("TGA: %zu bytes are shorter than the TGA header", length);
        } else {
            imagereport::refuse("TGA: a size of %u x %u pixels", image->width, image->height);
        }
        return TgaStatus::MemoryError;
    }
    if (image->type == 1) {
        imagereport::refuse("TGA: colour-mapped pictures (image type 1) are not read");
        return TgaStatus::IndexedColour;
    }
    if (image->type != 2 && image->type != 3 && image->type != 10) {
        imagereport::refuse("TGA: image type %u is not read (only 2, 3 and 10 are)", image->type);
        return TgaStatus::UnsupportedType;
    }
    // Every buffer no other format claims ends here, so the header is checked against the data
    // before a block of the size it names is asked for.
    if (!depthFitsType(image)) {
        imagereport::refuse("TGA: %u-bit pixels refused for image type %u", image->pixelDepth, image->type);
        return TgaStatus::UnsupportedType;
    }
    const size_t reachable = reachablePixels(image, length - kHeaderSize);
    if (static_cast<size_t>(image->width) * image->height > reachable) {
        imagereport::refuse("TGA: %u x %u pixels refused: %zu bytes of data can hold at most %zu", image->width,
                            image->height, length - kHeaderSize, reachable);
        return TgaStatus::ReadError;
    }
    // Zero-filled, so pixels a truncated run-length stream never reaches are transparent black.
    image->imageData = static_cast<unsigned char*>(std::calloc(pixelBytes(image), 1));
    if (!image->imageData) {
        imagereport::refuse("TGA: %zu bytes of pixels could not be allocated", pixelBytes(image));
        return TgaStatus::MemoryError;
    }
    if (image->type == 10) {
        readTgaRunLengthPixels(buffer, length, image);
    } else if (!readTgaPixels(buffer, length, image)) {
        imagereport::refuse("TGA: the pixels run past the data");
        return TgaStatus::ReadError;
    }
    if (image->flipped && !flipTgaRows(image)) {
        imagereport::refuse("TGA: no memory to turn its rows over");
        return TgaStatus::MemoryError;
    }
    return TgaStatus::Ok;
}

} // namespace

TgaImage* loadTgaBuffer(const unsigned char* buffer, size_t length)
{
    if (!buffer) {
        return nullptr;
    }
    auto* image = static_cast<TgaImage*>(std::calloc(1, sizeof(TgaImage)));
    if (!image) {
        return nullptr;
    }
    image->status = decodeInto(buffer, length, image);
    if (image->status != TgaStatus::Ok) {
        std::free(image->imageData);
        image->imageData = nullptr;
    }
    return image;
}

} // namespace kite
