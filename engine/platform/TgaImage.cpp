#include "platform/TgaImage.h"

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
        return TgaStatus::MemoryError;
    }
    if (image->type == 1) {
        return TgaStatus::IndexedColour;
    }
    if (image->type != 2 && image->type != 3 && image->type != 10) {
        return TgaStatus::UnsupportedType;
    }
    // The run-length reader holds one pixel of at most 4 bytes; other depths are never images.
    if (bytesPerPixel(image) == 0 || bytesPerPixel(image) > 4) {
        return TgaStatus::UnsupportedType;
    }
    // Uncompressed pixels must all be there; checked before a block that size is asked for.
    if (image->type != 10 && length - kHeaderSize < pixelBytes(image)) {
        return TgaStatus::ReadError;
    }
    // Zero-filled, so pixels a truncated run-length stream never reaches are transparent black.
    image->imageData = static_cast<unsigned char*>(std::calloc(pixelBytes(image), 1));
    if (!image->imageData) {
        return TgaStatus::MemoryError;
    }
    if (image->type == 10) {
        readTgaRunLengthPixels(buffer, length, image);
    } else if (!readTgaPixels(buffer, length, image)) {
        return TgaStatus::ReadError;
    }
    if (image->flipped && !flipTgaRows(image)) {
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
