// PVR (versions 2 and 3), ETC1 in PKM, S3TC in DDS and ATITC in KTX. Every header is read
// only once the data holds all of it, every level only once the data holds all of that level,
// and levels the GPU cannot take are decoded in software.
#include "platform/Image.h"

#include "foundation/Configuration.h"
#include "foundation/StringUtils.h"
#include "platform/ImageReport.h"
#include "platform/ImageSizes.h"
#include "platform/TextureBlockDecoders.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace kite {

namespace {

std::atomic<bool> s_pvrHaveAlphaPremultiplied{false};

constexpr size_t kPVRHeaderSize = 52;
constexpr size_t kPKMHeaderSize = 16;
constexpr size_t kDDSHeaderSize = 128;
constexpr size_t kKTXHeaderSize = 64;
constexpr uint32_t kPVRv2Tag = 0x21525650u;
constexpr uint32_t kPVRv3Version = 0x03525650u;

inline uint32_t readLE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint64_t readLE64(const unsigned char* p)
{
    return static_cast<uint64_t>(readLE32(p)) | static_cast<uint64_t>(readLE32(p + 4)) << 32;
}

inline unsigned readBE16(const unsigned char* p)
{
    return static_cast<unsigned>(p[0]) << 8 | p[1];
}

bool gpuHas(bool (Configuration::*feature)() const)
{
    Configuration* config = Configuration::getInstance();
    return config && (config->*feature)();
}

bool gpuHasPVRTC()
{
    return gpuHas(&Configuration::supportsPVRTC);
}

bool gpuHasETC1()
{
    return gpuHas(&Configuration::supportsETC);
}

// Logs a refusal under the format's name.
bool dimensionsInRange(const char* formatName, uint32_t width, uint32_t height)
{
    if (!imagesize::isDimension(width) || !imagesize::isDimension(height)) {
        imagereport::refuse("%s image of %u x %u pixels refused: size out of range", formatName, width, height);
        return false;
    }
    return imagesize::fitsTexture(formatName, width, height);
}

bool isPVRTC(PixelFormat format)
{
    return format == PixelFormat::PVRTC2 || format == PixelFormat::PVRTC2A || format == PixelFormat::PVRTC4 ||
           format == PixelFormat::PVRTC4A;
}

bool isTwoBitPVRTC(PixelFormat format)
{
    return format == PixelFormat::PVRTC2 || format == PixelFormat::PVRTC2A;
}

// What the GPU can take of a file's format: PVRTC and ETC1 become the plain formats they
// are decoded to when it lacks them.
PixelFormat devicePixelFormat(PixelFormat format)
{
    if (isPVRTC(format)) {
        return gpuHasPVRTC() ? format : PixelFormat::RGBA8888;
    }
    if (format == PixelFormat::ETC) {
        return gpuHasETC1() ? format : PixelFormat::RGB888;
    }
    return format;
}

PixelFormat pvr2PixelFormat(uint32_t pixelType)
{
    switch (pixelType) {
    case 0x10: return PixelFormat::RGBA4444;
    case 0x11: return PixelFormat::RGB5A1;
    case 0x12: return PixelFormat::RGBA8888;
    case 0x13: return PixelFormat::RGB565;
    case 0x15: return PixelFormat::RGB888;
    case 0x16: return PixelFormat::I8;
    case 0x17: return PixelFormat::AI88;
    case 0x18: return PixelFormat::PVRTC2A;
    case 0x19: return PixelFormat::PVRTC4A;
    case 0x1A: return PixelFormat::BGRA8888;
    case 0x1B: return PixelFormat::A8;
    default: return PixelFormat::NONE;
    }
}

// An uncompressed version 3 format: channel letters in bytes 0-3, bit counts in bytes 4-7.
constexpr uint64_t pvr3Channels(const char (&letters)[5], uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return static_cast<uint64_t>(static_cast<uint8_t>(letters[0])) |
           static_cast<uint64_t>(static_cast<uint8_t>(letters[1])) << 8 |
           static_cast<uint64_t>(static_cast<uint8_t>(letters[2])) << 16 |
           static_cast<uint64_t>(static_cast<uint8_t>(letters[3])) << 24 | static_cast<uint64_t>(b0) << 32 |
           static_cast<uint64_t>(b1) << 40 | static_cast<uint64_t>(b2) << 48 | static_cast<uint64_t>(b3) << 56;
}

PixelFormat pvr3PixelFormat(uint64_t format)
{
    switch (format) {
    case 0: return PixelFormat::PVRTC2;
    case 1: return PixelFormat::PVRTC2A;
    case 2: return PixelFormat::PVRTC4;
    case 3: return PixelFormat::PVRTC4A;
    case 6: return PixelFormat::ETC;
    case pvr3Channels("bgra", 8, 8, 8, 8): return PixelFormat::BGRA8888;
    case pvr3Channels("rgba", 8, 8, 8, 8): return PixelFormat::RGBA8888;
    case pvr3Channels("rgba", 4, 4, 4, 4): return PixelFormat::RGBA4444;
    case pvr3Channels("rgba", 5, 5, 5, 1): return PixelFormat::RGB5A1;
    case pvr3Channels("rgb\0", 5, 6, 5, 0): return PixelFormat::RGB565;
    case pvr3Channels("rgb\0", 8, 8, 8, 0): return PixelFormat::RGB888;
    case pvr3Channels("a\0\0\0", 8, 0, 0, 0): return PixelFormat::A8;
    case pvr3Channels("l\0\0\0", 8, 0, 0, 0): return PixelFormat::I8;
    case pvr3Channels("la\0\0", 8, 8, 0, 0): return PixelFormat::AI88;
    // DXT1, DXT3 and DXT5 (7, 9, 11) would need S3TC on the GPU, which is never used here.
    default: return PixelFormat::NONE;
    }
}

} // namespace

// The levels of one compressed file while they are gathered: either pointers into one copy
// of the file's data, or (unpacked) blocks decoded in software. Nothing reaches the image
// until the whole file has been accepted; whatever is not handed over is freed.
class ImageMipmapLevels {
public:
    explicit ImageMipmapLevels(const char* formatName) : _name(formatName) {}
    ImageMipmapLevels(const ImageMipmapLevels&) = delete;
    ImageMipmapLevels& operator=(const ImageMipmapLevels&) = delete;

    ~ImageMipmapLevels()
    {
        for (int i = 0; i < _count; ++i) {
            if (_unpacked) {
                delete[] _levels[i].address;
            }
        }
        std::free(_copy);
    }

    const char* name() const { return _name; }
    int count() const { return _count; }
    bool full() const { return _count == Image::MIPMAP_MAX; }

    bool copyData(const unsigned char* bytes, size_t size)
    {
        _copy = static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
        if (!_copy) {
            imagesize::logAllocationFailure(_name, size);
            return false;
        }
        std::memcpy(_copy, bytes, size);
        _copySize = size;
        return true;
    }

    // One zeroed block for levels decoded into it (each then added as a packed level).
    bool zeroData(size_t size)
    {
        _copy = static_cast<unsigned char*>(std::calloc(size > 0 ? size : 1, 1));
        if (!_copy) {
            imagesize::logAllocationFailure(_name, size);
            return false;
        }
        _copySize = size;
        return true;
    }

    unsigned char* addPacked(size_t offset, uint64_t length)
    {
        _levels[_count++] = {_copy + offset, static_cast<int>(length)};
        return _copy + offset;
    }

    // A new block for a level decoded in software; null (logged) when it cannot be had.
    unsigned char* addUnpacked(uint64_t length)
    {
        auto* block = new (std::nothrow) unsigned char[static_cast<size_t>(length)];
        if (!block) {
            imagesize::logAllocationFailure(_name, static_cast<size_t>(length));
            return nullptr;
        }
        _unpacked = true;
        _levels[_count++] = {block, static_cast<int>(length)};
        return block;
    }

    // The image's old pixels go; it takes the levels with its new size and format.
    void handTo(Image* image, uint32_t width, uint32_t height, PixelFormat renderFormat)
    {
        image->releasePixels();
        image->_width = static_cast<int>(width);
        image->_height = static_cast<int>(height);
        image->_renderFormat = renderFormat;
        image->_unpack = _unpacked;
        image->_numberOfMipmaps = _count;
        std::copy(_levels, _levels + _count, image->_mipmaps);
        if (_unpacked) {
            image->_data = _levels[0].address;
            image->_dataLen = _levels[0].len;
        } else {
            image->_data = _copy;
            image->_dataLen = static_cast<ssize_t>(_copySize);
            _copy = nullptr;
        }
        _count = 0;
    }

private:
    const char* _name;
    MipmapInfo _levels[Image::MIPMAP_MAX];
    int _count = 0;
    bool _unpacked = false;
    unsigned char* _copy = nullptr;
    size_t _copySize = 0;
};

namespace {

// Level sizes of a PVR file: PVRTC reads at least 2 x 2 blocks, ETC1 every 4 x 4 block the
// level touches, the plain formats exactly width x height pixels (whole bytes each).
uint64_t pvrLevelSize(PixelFormat fileFormat, int width, int height, int bitsPerPixel)
{
    const uint64_t w = static_cast<uint64_t>(width);
    const uint64_t h = static_cast<uint64_t>(height);
    if (isPVRTC(fileFormat)) {
        const uint64_t blockWidth = isTwoBitPVRTC(fileFormat) ? 8 : 4;
        return std::max<uint64_t>(2, w / blockWidth) * std::max<uint64_t>(2, h / 4) * 8;
    }
    if (fileFormat == PixelFormat::ETC) {
        return etc1CompressedSize(static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(w, h, &bytes) ||
        __builtin_mul_overflow(bytes, static_cast<uint64_t>(bitsPerPixel / 8), &bytes)) {
        return UINT64_MAX;
    }
    return bytes;
}

// Takes the levels of a PVR file's pixel data (already copied into the set) until the level
// count, the data or the mipmap table runs out. False refuses the file: a level 0 that does
// not fit, a format the GPU cannot take, or a software decode that fails.
bool readPVRLevels(ImageMipmapLevels& levels, const unsigned char* pixels, uint64_t dataLength, PixelFormat fileFormat,
                   int width, int height, int bitsPerPixel, uint32_t levelLimit)
{
    const bool decodePVRTC = isPVRTC(fileFormat) && !gpuHasPVRTC();
    const bool decodeETC = fileFormat == PixelFormat::ETC && !gpuHasETC1();
    if (fileFormat == PixelFormat::BGRA8888 && !gpuHas(&Configuration::supportsBGRA8888)) {
        imagereport::refuse("%s: BGRA8888 pixels refused, the GPU lacks them", levels.name());
        return false;
    }
    uint64_t offset = 0;
    for (uint32_t i = 0; i < levelLimit && !levels.full() && offset < dataLength; ++i) {
        const uint64_t size = pvrLevelSize(fileFormat, width, height, bitsPerPixel);
        if (size == 0 || size > dataLength - offset) {
            break;
        }
        if (decodePVRTC || decodeETC) {
            const uint64_t bytesPerPixel = decodePVRTC ? 4 : 3;
            const uint64_t decodedSize = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * bytesPerPixel;
            unsigned char* block = levels.addUnpacked(decodedSize);
            if (!block) {
                return false;
            }
            const bool decoded = decodePVRTC
                ? pvrtcDecompress(pixels + offset, width, height, block, isTwoBitPVRTC(fileFormat))
                : etc1DecodeImage(pixels + offset, block, static_cast<unsigned>(width), static_cast<unsigned>(height), 3,
                                  width * 3) == 0;
            if (!decoded) {
                imagereport::refuse("%s: a %d x %d level could not be decoded", levels.name(), width, height);
                return false;
            }
        } else {
            levels.addPacked(static_cast<size_t>(offset), size);
        }
        offset += size;
        width = std::max(width >> 1, 1);
        height = std::max(height >> 1, 1);
    }
    if (levels.count() == 0) {
        imagereport::refuse("%s: no level fits the data", levels.name());
        return false;
    }
    return true;
}

// A four-character code as its letters when they are printable ("BC7U"), else as a number.
std::string fourCCName(uint32_t code)
{
    std::string letters;
    for (int shift = 0; shift < 32; shift += 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E) {
            return StringUtils::format("0x%08X", code);
        }
        letters += c;
    }
    return "\"" + letters + "\"";
}

bool isPowerOfTwo(uint32_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

} // namespace

void Image::setPVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied)
{
    s_pvrHaveAlphaPremultiplied = haveAlphaPremultiplied;
}

bool Image::initWithPVRData(const unsigned char* data, ssize_t dataLen)
{
    return initWithPVRv2Data(data, dataLen) || initWithPVRv3Data(data, dataLen);
}

bool Image::initWithPVRv2Data(const unsigned char* data, ssize_t dataLen)
{
    const size_t length = static_cast<size_t>(dataLen);
    if (length < kPVRHeaderSize || readLE32(data + 44) != kPVRv2Tag) {
        return false;
    }
    const uint32_t height = readLE32(data + 4);
    const uint32_t width = readLE32(data + 8);
    const uint32_t pixelType = readLE32(data + 16) & 0xFF;
    const PixelFormat fileFormat = pvr2PixelFormat(pixelType);
    const PixelFormat deviceFormat = devicePixelFormat(fileFormat);
    const PixelFormatTraits* traits = pixelFormatTraits(deviceFormat);
    if (fileFormat == PixelFormat::NONE || !traits) {
        imagereport::refuse("PVR: pixel type 0x%02X is not one it reads", pixelType);
        return false;
    }
    if (!gpuHas(&Configuration::supportsNPOT) && (!isPowerOfTwo(width) || !isPowerOfTwo(height))) {
        imagereport::refuse("PVR: %u x %u pixels, and the GPU takes powers of two only", width, height);
        return false;
    }
    if (!dimensionsInRange("PVR", width, height)) {
        return false;
    }
    // The header's data length never reaches past the file.
    const uint64_t dataLength = std::min<uint64_t>(readLE32(data + 20), length - kPVRHeaderSize);
    ImageMipmapLevels levels("PVR");
    if (!levels.copyData(data + kPVRHeaderSize, length - kPVRHeaderSize) ||
        !readPVRLevels(levels, data + kPVRHeaderSize, dataLength, fileFormat, static_cast<int>(width),
                       static_cast<int>(height), traits->bitsPerPixel, UINT32_MAX)) {
        return false;
    }
    levels.handTo(this, width, height, deviceFormat);
    _hasPremultipliedAlpha = s_pvrHaveAlphaPremultiplied;
    return true;
}

bool Image::initWithPVRv3Data(const unsigned char* data, ssize_t dataLen)
{
    const size_t length = static_cast<size_t>(dataLen);
    if (length < kPVRHeaderSize || readLE32(data) != kPVRv3Version) {
        return false;
    }
    const uint32_t flags = readLE32(data + 4);
    const uint64_t pixelFormat = readLE64(data + 8);
    const PixelFormat fileFormat = pvr3PixelFormat(pixelFormat);
    const PixelFormat deviceFormat = devicePixelFormat(fileFormat);
    const PixelFormatTraits* traits = pixelFormatTraits(deviceFormat);
    if (fileFormat == PixelFormat::NONE || !traits) {
        imagereport::refuse("PVR: pixel format 0x%016llX is not one it reads", static_cast<unsigned long long>(pixelFormat));
        return false;
    }
    const uint32_t height = readLE32(data + 24);
    const uint32_t width = readLE32(data + 28);
    const uint32_t mipmapCount = readLE32(data + 44);
    const uint32_t metadataLength = readLE32(data + 48);
    if (!dimensionsInRange("PVR", width, height)) {
        return false;
    }
    if (metadataLength > length - kPVRHeaderSize) {
        imagereport::refuse("PVR: %u bytes of metadata run past the data", metadataLength);
        return false;
    }
    const size_t pixelsOffset = kPVRHeaderSize + metadataLength;
    const size_t dataLength = length - pixelsOffset;
    ImageMipmapLevels levels("PVR");
    if (!levels.copyData(data + pixelsOffset, dataLength) ||
        !readPVRLevels(levels, data + pixelsOffset, dataLength, fileFormat, static_cast<int>(width),
                       static_cast<int>(height), traits->bitsPerPixel, mipmapCount)) {
        return false;
    }
    levels.handTo(this, width, height, deviceFormat);
    _hasPremultipliedAlpha = (flags & 0x02) != 0;
    return true;
}

// The whole 16-byte header must be there before any of it is read.
bool Image::hasValidPKMHeader(const unsigned char* data, ssize_t dataLen)
{
    if (dataLen < static_cast<ssize_t>(kPKMHeaderSize) || std::memcmp(data, "PKM 10", 6) != 0 || readBE16(data + 6) != 0) {
        return false;
    }
    const unsigned encodedWidth = readBE16(data + 8);
    const unsigned encodedHeight = readBE16(data + 10);
    const unsigned width = readBE16(data + 12);
    const unsigned height = readBE16(data + 14);
    return encodedWidth >= width && encodedWidth - width <= 3 && encodedHeight >= height &&
           encodedHeight - height <= 3;
}

bool Image::initWithETCData(const unsigned char* data, ssize_t dataLen)
{
    if (!hasValidPKMHeader(data, dataLen)) {
        return false;
    }
    const unsigned width = readBE16(data + 12);
    const unsigned height = readBE16(data + 14);
    size_t bytes = 0;
    if (!imagesize::fitsTexture("ETC", width, height) || !imagesize::pixelBytes("ETC", width, height, 3, &bytes)) {
        return false;
    }
    if (etc1CompressedSize(width, height) > static_cast<uint64_t>(dataLen) - kPKMHeaderSize) {
        imagereport::refuse("ETC: the blocks of a %u x %u picture run past the data", width, height);
        return false;
    }
    releasePixels();
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    _renderFormat = PixelFormat::RGB888;
    _data = static_cast<unsigned char*>(std::malloc(bytes));
    if (!_data) {
        imagesize::logAllocationFailure("ETC", bytes);
        return false;
    }
    _dataLen = static_cast<ssize_t>(bytes);
    if (etc1DecodeImage(data + kPKMHeaderSize, _data, width, height, 3, static_cast<int>(width * 3)) != 0) {
        imagereport::refuse("ETC: the blocks of a %u x %u picture could not be decoded", width, height);
        releasePixels();
        return false;
    }
    return true;
}

namespace {

// One level of a DDS or KTX file: its dimensions (at least 1), where its blocks start and
// where its decoded pixels go in the image's block.
struct BlockLevel {
    int width;
    int height;
    size_t blocksOffset;
    uint64_t blocksSize;
    uint64_t pixelsOffset;
};

// Walks the levels while fewer than the count have been taken, the width or height is
// non-zero, the table has room and the level (with its size word) fits the bytes left.
// Returns the number of levels; 0 (with the reason) when the first does not fit the data.
// Levels the count names beyond the data are reported: the chain is cut short there. The
// size has passed dimensionsInRange, so every level's length fits a mipmap entry.
int planBlockLevels(const char* formatName, uint32_t width, uint32_t height, uint32_t count, size_t firstOffset,
                    size_t wordSize, size_t length, uint64_t blockSize, BlockLevel levels[Image::MIPMAP_MAX],
                    uint64_t* decodedTotal)
{
    int taken = 0;
    uint64_t offset = firstOffset;
    uint64_t total = 0;
    for (; taken < static_cast<int>(std::min<uint32_t>(count, Image::MIPMAP_MAX)) && (width || height); ++taken) {
        const uint64_t w = std::max<uint32_t>(width, 1);
        const uint64_t h = std::max<uint32_t>(height, 1);
        const uint64_t blocks = ((w + 3) / 4) * ((h + 3) / 4) * blockSize;
        const uint64_t decoded = w * h * 4;
        if (offset > length || wordSize + blocks > length - offset) {
            if (taken > 0) {
                imagereport::notice("%s: the mipmap chain is cut short: %d of the %u levels the header names fit "
                                    "the data",
                                    formatName, taken, count);
            } else {
                imagereport::refuse("%s: the first level runs past the data", formatName);
            }
            break;
        }
        levels[taken] = {static_cast<int>(w), static_cast<int>(h), static_cast<size_t>(offset + wordSize), blocks, total};
        total += decoded;
        offset += wordSize + blocks;
        width >>= 1;
        height >>= 1;
    }
    *decodedTotal = total;
    return taken;
}

// Every planned level decoded as RGBA into one zeroed block of `total` bytes.
template <class Decode>
bool decodeBlockLevels(ImageMipmapLevels& decoded, const BlockLevel* levels, int count, uint64_t total,
                       const Decode& decode)
{
    if (!decoded.zeroData(static_cast<size_t>(total))) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        decode(levels[i], decoded.addPacked(static_cast<size_t>(levels[i].pixelsOffset),
                                            static_cast<uint64_t>(levels[i].width) * levels[i].height * 4));
    }
    return true;
}

} // namespace

bool Image::initWithS3TCData(const unsigned char* data, ssize_t dataLen)
{
    const size_t length = static_cast<size_t>(dataLen);
    if (length < kDDSHeaderSize) {
        imagereport::refuse("S3TC: %zu bytes are shorter than the DDS header", length);
        return false;
    }
    const uint32_t height = readLE32(data + 12);
    const uint32_t width = readLE32(data + 16);
    const uint32_t mipmapCount = std::max<uint32_t>(readLE32(data + 28), 1);
    const uint32_t fourCC = readLE32(data + 84);
    // Other codes (BC4 to BC7, a DX10 extension header, uncompressed, luminance or palette
    // pixels) would decode to nothing but a transparent picture: refused, and their block size
    // is not guessed.
    S3TCMode mode = S3TCMode::DXT1;
    if (fourCC == readLE32(reinterpret_cast<const unsigned char*>("DXT1"))) {
        mode = S3TCMode::DXT1;
    } else if (fourCC == readLE32(reinterpret_cast<const unsigned char*>("DXT3"))) {
        mode = S3TCMode::DXT3;
    } else if (fourCC == readLE32(reinterpret_cast<const unsigned char*>("DXT5"))) {
        mode = S3TCMode::DXT5;
    } else {
        imagereport::refuse("S3TC: DDS pixel format %s refused: only DXT1, DXT3 and DXT5 are decoded", fourCCName(fourCC).c_str());
        return false;
    }
    if (!dimensionsInRange("S3TC", width, height)) {
        return false;
    }
    BlockLevel levels[MIPMAP_MAX];
    uint64_t total = 0;
    const int count = planBlockLevels("S3TC", width, height, mipmapCount, kDDSHeaderSize, 0, length,
                                      mode == S3TCMode::DXT1 ? 8 : 16, levels, &total);
    if (count == 0) {
        return false;
    }
    ImageMipmapLevels decoded("S3TC");
    if (!decodeBlockLevels(decoded, levels, count, total, [&](const BlockLevel& level, unsigned char* out) {
            s3tcDecode(data + level.blocksOffset, out, level.width, level.height, mode);
        })) {
        return false;
    }
    decoded.handTo(this, width, height, PixelFormat::RGBA8888);
    return true;
}

bool Image::initWithATITCData(const unsigned char* data, ssize_t dataLen)
{
    const size_t length = static_cast<size_t>(dataLen);
    if (length < kKTXHeaderSize) {
        imagereport::refuse("ATITC: %zu bytes are shorter than the KTX header", length);
        return false;
    }
    const uint32_t internalFormat = readLE32(data + 28);
    const uint32_t width = readLE32(data + 36);
    const uint32_t height = readLE32(data + 40);
    const uint32_t mipmapCount = readLE32(data + 56);
    const uint32_t keyValueBytes = readLE32(data + 60);
    uint64_t blockSize = 0;
    PixelFormat hardwareFormat = PixelFormat::NONE;
    ATITCMode mode = ATITCMode::RGB;
    switch (internalFormat) {
    case 0x8C92: blockSize = 8; hardwareFormat = PixelFormat::ATC_RGB; mode = ATITCMode::RGB; break;
    case 0x8C93: blockSize = 16; hardwareFormat = PixelFormat::ATC_EXPLICIT_ALPHA; mode = ATITCMode::EXPLICIT_ALPHA; break;
    case 0x87EE: blockSize = 16; hardwareFormat = PixelFormat::ATC_INTERPOLATED_ALPHA; mode = ATITCMode::INTERPOLATED_ALPHA; break;
    default:
        imagereport::refuse("ATITC: internal format 0x%X is not an ATC format", internalFormat);
        return false;
    }
    if (!dimensionsInRange("ATITC", width, height)) {
        return false;
    }
    if (keyValueBytes > length - kKTXHeaderSize) {
        imagereport::refuse("ATITC: %u bytes of key-value data run past the data", keyValueBytes);
        return false;
    }
    const size_t firstLevel = kKTXHeaderSize + keyValueBytes;
    BlockLevel levels[MIPMAP_MAX];
    uint64_t total = 0;
    const int count =
        planBlockLevels("ATITC", width, height, mipmapCount, firstLevel, 4, length, blockSize, levels, &total);
    if (count == 0) {
        return false;
    }
    if (gpuHas(&Configuration::supportsATITC)) {
        ImageMipmapLevels compressed("ATITC");
        const size_t start = firstLevel + 4;
        if (!compressed.copyData(data + start, length - start)) {
            return false;
        }
        for (int i = 0; i < count; ++i) {
            compressed.addPacked(levels[i].blocksOffset - start, levels[i].blocksSize);
        }
        compressed.handTo(this, width, height, hardwareFormat);
        return true;
    }
    ImageMipmapLevels decoded("ATITC");
    if (!decodeBlockLevels(decoded, levels, count, total, [&](const BlockLevel& level, unsigned char* out) {
            atitcDecode(data + level.blocksOffset, out, level.width, level.height, mode);
        })) {
        return false;
    }
    decoded.handTo(this, width, height, PixelFormat::RGBA8888);
    return true;
}

} // namespace kite
