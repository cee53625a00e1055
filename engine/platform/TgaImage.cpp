#include "platform/TgaImage.h"

#include "platform/ImageReport.h"
#include "platform/ImageSizes.h"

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

// Where the pixels start: after the header, the image ID field and the colour map.
inline size_t pixelsOffset(const TgaImage* image)
{
    return kHeaderSize + image->idLength + image->colourMapBytes;
}

// BGR(A) becomes RGB(A), and A1R5G5B5 becomes R5G5B5A1 (a native 16-bit word, as GL reads it).
// The attribute bit is not taken as alpha: writers leave it 0 in opaque pictures.
inline void toUploadOrder(unsigned char* pixel, unsigned depth)
{
    if (depth == 16) {
        const uint16_t stored = static_cast<uint16_t>(pixel[0] | pixel[1] << 8);
        const uint16_t word = static_cast<uint16_t>(stored << 1 | 1);
        std::memcpy(pixel, &word, sizeof(word));
    } else if (depth >= 24) {
        const unsigned char blue = pixel[0];
        pixel[0] = pixel[2];
        pixel[2] = blue;
    }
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
    image->idLength = buffer[0];
    image->type = buffer[2];
    if (length < 17) {
        return false;
    }
    // A map (map type 1) of byte 5-6 entries of byte 7 bits each; a true-colour picture's
    // pixels do not use it.
    const unsigned mapEntries = buffer[5] | buffer[6] << 8;
    image->colourMapBytes = buffer[1] == 1 ? mapEntries * ((buffer[7] + 7u) / 8) : 0;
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
    if (length < pixelsOffset(image) || length - pixelsOffset(image) < total) {
        return false;
    }
    std::memcpy(image->imageData, buffer + pixelsOffset(image), total);
    const size_t step = bytesPerPixel(image);
    for (size_t i = 0; i < total; i += step) {
        toUploadOrder(image->imageData + i, image->pixelDepth);
    }
    return true;
}

size_t readTgaRunLengthPixels(const unsigned char* buffer, size_t length, TgaImage* image)
{
    const size_t step = bytesPerPixel(image);
    const size_t pixels = static_cast<size_t>(image->width) * image->height;
    unsigned char pixel[4] = {};
    size_t offset = pixelsOffset(image);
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
                return i;
            }
            const unsigned char packet = buffer[offset++];
            run = (packet & 0x80) != 0;
            pending = packet & 0x7F;
        }
        if (readPixel) {
            if (length - offset < step) {
                return i;
            }
            std::memcpy(pixel, buffer + offset, step);
            offset += step;
            toUploadOrder(pixel, image->pixelDepth);
        }
        std::memcpy(out, pixel, step);
    }
    return pixels;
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
    if (length < kHeaderSize + image->idLength) {
        imagereport::refuse("TGA: the data ends early, inside its %u-byte image ID", image->idLength);
        return TgaStatus::ReadError;
    }
    if (length < pixelsOffset(image)) {
        imagereport::refuse("TGA: its colour map of %u bytes runs past the data", image->colourMapBytes);
        return TgaStatus::ReadError;
    }
    const size_t dataBytes = length - pixelsOffset(image);
    const size_t pixels = static_cast<size_t>(image->width) * image->height;
    const size_t reachable = reachablePixels(image, dataBytes);
    if (pixels > reachable) {
        imagereport::refuse("TGA: %u x %u pixels refused: %zu bytes of data can hold at most %zu", image->width,
                            image->height, dataBytes, reachable);
        return TgaStatus::ReadError;
    }
    if (!imagesize::fitsTexture("TGA", image->width, image->height)) {
        return TgaStatus::UnsupportedType;
    }
    image->imageData = static_cast<unsigned char*>(std::malloc(pixelBytes(image)));
    if (!image->imageData) {
        imagereport::refuse("TGA: %zu bytes of pixels could not be allocated", pixelBytes(image));
        return TgaStatus::MemoryError;
    }
    if (image->type == 10) {
        const size_t read = readTgaRunLengthPixels(buffer, length, image);
        if (read < pixels) {
            imagereport::refuse("TGA: the data ends early: its run-length packets give %zu of the %zu pixels", read,
                                pixels);
            return TgaStatus::ReadError;
        }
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
