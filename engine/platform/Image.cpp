/*
 * Turns encoded picture bytes into the pixel fields of one Image. The file entry points end in
 * initWithImageData, which removes at most one gzip or KTZ wrapper, picks a format from the
 * leading bytes and hands the data to that format's decoder; bytes without a known signature are
 * tried as TGA. Raw pixels and loaded TGA records skip detection and go straight into the fields.
 * Ownership hinges on _unpack, which decides how releasePixels frees the old picture, so it must
 * run before new pixels are stored. Refusal reasons travel through imagereport scopes rather than
 * return values, and initWithImageData logs the outcome.
 */
#include "platform/Image.h"

#include "foundation/Data.h"
#include "foundation/StringUtils.h"
#include "foundation/ZipUtils.h"
#include "platform/FileUtils.h"
#include "platform/ImageReport.h"
#include "platform/ImageSizes.h"
#include "platform/TgaImage.h"

#include <cstdlib>
#include <cstring>

namespace kite {

namespace {

// Built byte by byte, so p needs no alignment and the host's byte order does not matter: 50 56 52
// 21 reads as 0x21525650. The casts come before the shifts to keep a high top byte out of the sign
// bit of an int.
inline uint32_t readLE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool isPng(const unsigned char* data, ssize_t dataLen)
{
    static const unsigned char signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return dataLen > 8 && std::memcmp(data, signature, sizeof(signature)) == 0;
}

bool isJpg(const unsigned char* data, ssize_t dataLen)
{
    return dataLen > 4 && data[0] == 0xFF && data[1] == 0xD8;
}

bool isTiff(const unsigned char* data, ssize_t dataLen)
{
    // The two byte orders of TIFF. Both marks contain a zero byte, so they are compared by length
    // and not as strings.
    return dataLen > 4 && (std::memcmp(data, "II\x2A\x00", 4) == 0 || std::memcmp(data, "MM\x00\x2A", 4) == 0);
}

bool isWebp(const unsigned char* data, ssize_t dataLen)
{
    // Bytes 4 to 7 hold the RIFF chunk size, which varies by file and is skipped.
    return dataLen > 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

bool isPvr(const unsigned char* data, ssize_t dataLen)
{
    // Version 2 keeps its tag at offset 44, version 3 starts with its own. The 52-byte minimum is
    // the full header, so both reads stay inside the data.
    return dataLen >= 52 && (readLE32(data + 44) == 0x21525650u || readLE32(data) == 0x03525650u);
}

bool isS3tc(const unsigned char* data, ssize_t dataLen)
{
    return dataLen >= 3 && std::memcmp(data, "DDS", 3) == 0;
}

bool isAtitc(const unsigned char* data, ssize_t dataLen)
{
    // The KTX identifier has a non-letter byte before its name, hence the offset of 1 and the
    // minimum of 4 bytes.
    return dataLen >= 4 && std::memcmp(data + 1, "KTX", 3) == 0;
}

} // namespace

Image::Image() = default;

Image::~Image()
{
    releasePixels();
}

void Image::releasePixels()
{
    // Unpacked levels are separate new[] blocks and _data is only an alias of level 0, so freeing
    // it as well would be a double free. Otherwise the level addresses point into _data, which
    // must come from malloc. Both _unpack and the level count are needed here, so they are reset
    // afterwards.
    if (_unpack) {
        for (int i = 0; i < _numberOfMipmaps; ++i) {
            delete[] _mipmaps[i].address;
        }
    } else {
        std::free(_data);
    }
    _data = nullptr;
    _dataLen = 0;
    _unpack = false;
    for (MipmapInfo& level : _mipmaps) {
        level = MipmapInfo();
    }
    _numberOfMipmaps = 0;
}

bool Image::initWithImageFile(const std::string& path)
{
    return initWithFullPath(FileUtils::getInstance()->fullPathForFilename(path));
}

// A file that cannot be read is its caller's to report; one that is read, even empty, is
// refused with the image's line.
bool Image::initWithFullPath(const std::string& fullPath)
{
    // Stored before reading, since initWithImageData names the picture by this path if it is
    // refused.
    _filePath = fullPath;
    Data data;
    ResizableBufferAdapter<Data> buffer(&data);
    if (FileUtils::getInstance()->getContents(_filePath, &buffer) != FileUtils::Status::Ok) {
        return false;
    }
    return initWithImageData(data.getBytes(), data.getSize());
}

// A refused picture gets one line naming its file (or, for bytes from memory, what they are)
// and the first reason a decoder gave.
bool Image::initWithImageData(const unsigned char* data, ssize_t dataLen)
{
    imagereport::Decode report(_filePath.empty()
                                   ? StringUtils::format("%lld bytes of image data in memory", static_cast<long long>(dataLen))
                                   : "\"" + _filePath + "\"");
    if (unwrapAndDecode(data, dataLen)) {
        return true;
    }
    log("Image: %s refused: %s", report.source().c_str(),
        report.reason().empty() ? "the data cannot be read" : report.reason().c_str());
    return false;
}

bool Image::unwrapAndDecode(const unsigned char* data, ssize_t dataLen)
{
    if (!data || dataLen <= 0) {
        imagereport::refuse("no data");
        return false;
    }
    // Missing or empty input has been refused by now and leaves the old picture in place; any
    // later failure finds its pixels already gone.
    releasePixels();

    unsigned char* unwrapped = nullptr;
    ssize_t unwrappedLen = 0;
    if (ZipUtils::isKTZBuffer(data, dataLen)) {
        // The enciphered variant is deciphered in place, and the caller's bytes are theirs.
        unsigned char* scratch = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(dataLen)));
        if (!scratch) {
            imagereport::refuse("KTZ: %lld bytes could not be allocated to unwrap", static_cast<long long>(dataLen));
            return false;
        }
        std::memcpy(scratch, data, static_cast<size_t>(dataLen));
        unwrappedLen = ZipUtils::inflateKTZBuffer(scratch, dataLen, &unwrapped);
        std::free(scratch);
        if (unwrappedLen <= 0) {
            std::free(unwrapped);
            imagereport::refuse("KTZ: the wrapped picture cannot be inflated");
            return false;
        }
    } else if (ZipUtils::isGZipBuffer(data, dataLen)) {
        unwrappedLen = ZipUtils::inflateMemory(const_cast<unsigned char*>(data), dataLen, &unwrapped);
        if (unwrappedLen <= 0) {
            std::free(unwrapped);
            imagereport::refuse("gzip: the wrapped picture cannot be inflated");
            return false;
        }
    }

    // A null pointer here means there was no wrapper. The unwrapped buffer is freed straight after
    // decoding, so a decoder must copy whatever it keeps.
    const bool ok = unwrapped ? decode(unwrapped, unwrappedLen) : decode(data, dataLen);
    std::free(unwrapped);
    return ok;
}

// The first match wins. Each test checks the length it needs, so short data falls through to
// UNKNOWN without being read past its end.
Image::Format Image::detectFormat(const unsigned char* data, ssize_t dataLen)
{
    if (isPng(data, dataLen)) {
        return Format::PNG;
    }
    if (isJpg(data, dataLen)) {
        return Format::JPG;
    }
    if (isTiff(data, dataLen)) {
        return Format::TIFF;
    }
    if (isWebp(data, dataLen)) {
        return Format::WEBP;
    }
    if (isPvr(data, dataLen)) {
        return Format::PVR;
    }
    if (hasValidPKMHeader(data, dataLen)) {
        return Format::ETC;
    }
    if (isS3tc(data, dataLen)) {
        return Format::S3TC;
    }
    if (isAtitc(data, dataLen)) {
        return Format::ATITC;
    }
    return Format::UNKNOWN;
}

bool Image::decode(const unsigned char* data, ssize_t dataLen)
{
    // Set before decoding, so it keeps the detected format even when the decoder refuses;
    // initWithTgaImage later replaces UNKNOWN with TGA.
    _fileType = detectFormat(data, dataLen);
    switch (_fileType) {
    case Format::PNG: return initWithPngData(data, dataLen);
    case Format::JPG: return initWithJpgData(data, dataLen);
    case Format::TIFF: return initWithTiffData(data, dataLen);
    case Format::WEBP: return initWithWebpData(data, dataLen);
    case Format::PVR: return initWithPVRData(data, dataLen);
    case Format::ETC: return initWithETCData(data, dataLen);
    case Format::S3TC: return initWithS3TCData(data, dataLen);
    case Format::ATITC: return initWithATITCData(data, dataLen);
    default: return initWithUnrecognisedData(data, dataLen);
    }
}

// TGA has no signature: bytes no other format claims are read as TGA, and a refusal says both.
bool Image::initWithUnrecognisedData(const unsigned char* data, ssize_t dataLen)
{
    std::string tgaReason;
    {
        // An inner scope collects the TGA reason apart from the outer report. It has to close
        // before the combined refusal below, which belongs to the outer one.
        imagereport::Decode asTga;
        if (initWithTgaData(data, dataLen)) {
            return true;
        }
        tgaReason = asTga.reason();
    }
    imagereport::refuse("no PNG, JPEG, TIFF, WebP, PVR, PKM, DDS or KTX signature, and as %s",
                        tgaReason.empty() ? "TGA it cannot be read" : tgaReason.c_str());
    return false;
}

bool Image::initWithTgaData(const unsigned char* data, ssize_t dataLen)
{
    TgaImage* tga = loadTgaBuffer(data, static_cast<size_t>(dataLen));
    if (!tga) {
        imagereport::refuse("TGA: no memory for its record");
        return false;
    }
    const bool ok = tga->status == TgaStatus::Ok && initWithTgaImage(tga);
    // Null once initWithTgaImage has taken the block, which makes this a no-op; after a failed
    // load it frees whatever pixels the record still holds.
    std::free(tga->imageData);
    std::free(tga);
    return ok;
}

bool Image::initWithTgaImage(TgaImage* tgaImage)
{
    unsigned char* pixels = tgaImage->imageData;
    // From here this method owns the block: it either ends up in _data or is freed on refusal, and
    // the caller cannot free it twice.
    tgaImage->imageData = nullptr;
    PixelFormat format = PixelFormat::NONE;
    if (tgaImage->type == 2 || tgaImage->type == 10) {
        switch (tgaImage->pixelDepth) {
        case 32: format = PixelFormat::RGBA8888; break;
        case 24: format = PixelFormat::RGB888; break;
        case 16: format = PixelFormat::RGB5A1; break;
        default: break;
        }
    } else if (tgaImage->type == 3 && tgaImage->pixelDepth == 8) {
        format = PixelFormat::I8;
    }
    if (format == PixelFormat::NONE || !pixels) {
        imagereport::refuse("TGA: %u-bit pixels of image type %u cannot be held", tgaImage->pixelDepth, tgaImage->type);
        std::free(pixels);
        return false;
    }
    releasePixels();
    _renderFormat = format;
    _width = tgaImage->width;
    _height = tgaImage->height;
    _data = pixels;
    // The cast widens the product before it is multiplied: 64 x 32 pixels at 24 bits give 64 * 32
    // * 3 = 6144 bytes.
    _dataLen = static_cast<ssize_t>(_width) * _height * (tgaImage->pixelDepth / 8);
    _fileType = Format::TGA;
    return true;
}

bool Image::initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height,
                            int /*bitsPerComponent*/, bool preMulti)
{
    size_t bytes = 0;
    if (!data || !imagesize::pixelBytes("raw", width, height, 4, &bytes)) {
        return false;
    }
    // The sign is tested first because a negative length cast to size_t would become huge and
    // pass. For 100 x 50 pixels 20000 bytes are needed: 19999 are refused, and anything beyond
    // 20000 is ignored.
    if (dataLen < 0 || static_cast<size_t>(dataLen) < bytes) {
        log("raw image of %d x %d pixels refused: %lld bytes given, %zu needed", width, height,
            static_cast<long long>(dataLen), bytes);
        return false;
    }
    releasePixels();
    _width = width;
    _height = height;
    _hasPremultipliedAlpha = preMulti;
    _renderFormat = PixelFormat::RGBA8888;
    _data = static_cast<unsigned char*>(std::malloc(bytes));
    if (!_data) {
        imagesize::logAllocationFailure("raw", bytes);
        return false;
    }
    _dataLen = static_cast<ssize_t>(bytes);
    std::memcpy(_data, data, bytes);
    return true;
}

bool Image::isCompressed() const
{
    if (const PixelFormatTraits* traits = pixelFormatTraits(_renderFormat)) {
        return traits->compressed;
    }
    // Reached only by formats without a traits entry. A new compressed format needs an entry or a
    // case here, or it is reported as uncompressed.
    switch (_renderFormat) {
    case PixelFormat::ETC:
    case PixelFormat::ATC_RGB:
    case PixelFormat::ATC_EXPLICIT_ALPHA:
    case PixelFormat::ATC_INTERPOLATED_ALPHA:
        return true;
    default:
        return false;
    }
}

} // namespace kite
