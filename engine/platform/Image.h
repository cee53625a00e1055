#pragma once

#include "foundation/Ref.h"
#include "platform/PixelFormat.h"

#include <string>

#include <sys/types.h>

namespace kite {

struct TgaImage;

// One mipmap level: its first byte and its length in bytes.
struct MipmapInfo {
    unsigned char* address = nullptr;
    int len = 0;
};

// The pixels of one picture, decoded from file bytes: the format is recognised by content
// (never by name), gzip and KTZ wrappers are removed first. Pixels are stored row by row from
// the file's first row, without padding, in R, G, B, A order (grey, then alpha).
class Image : public Ref {
public:
    enum class Format : int {
        JPG = 0,
        PNG = 1,
        TIFF = 2,
        WEBP = 3,
        PVR = 4,
        ETC = 5,
        S3TC = 6,
        ATITC = 7,
        TGA = 8,
        RAW_DATA = 9,
        UNKNOWN = 10,
    };

    static constexpr int MIPMAP_MAX = 16;

    Image();
    ~Image() override;

    // Resolves the name through the search paths and decodes the file.
    bool initWithImageFile(const std::string& path);
    // Decodes the file at the given path (used from the texture loader thread).
    bool initWithFullPath(const std::string& fullPath);
    // Decodes an image file held in memory; the caller keeps its bytes. A refusal logs one line
    // with the file path (the byte count for data that has none) and the reason.
    bool initWithImageData(const unsigned char* data, ssize_t dataLen);
    // Copies width x height RGBA8888 pixels; dataLen must cover them.
    bool initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height,
                         int bitsPerComponent, bool preMulti = false);
    // Takes over a successfully loaded TGA record's pixel block (the record's pointer is
    // cleared, and the block freed when the depth is not one an image can hold).
    bool initWithTgaImage(TgaImage* tgaImage);

    unsigned char* getData() const { return _data; }
    ssize_t getDataLen() const { return _dataLen; }
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    bool isUnpacked() const { return _unpack; }
    Format getFileType() const { return _fileType; }
    PixelFormat getRenderFormat() const { return _renderFormat; }
    MipmapInfo* getMipmaps() { return _mipmaps; }
    int getNumberOfMipmaps() const { return _numberOfMipmaps; }
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    const std::string& getFilePath() const { return _filePath; }

    // Whether the render format is a compressed one (the ETC and ATC formats, which have
    // no texture-table entry, count as compressed).
    bool isCompressed() const;

    // Whether PVR version 2 files hold premultiplied colours; set once at start-up.
    static void setPVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied);

private:
    static Format detectFormat(const unsigned char* data, ssize_t dataLen);
    static bool hasValidPKMHeader(const unsigned char* data, ssize_t dataLen);
    bool unwrapAndDecode(const unsigned char* data, ssize_t dataLen);
    bool decode(const unsigned char* data, ssize_t dataLen);

    bool initWithPngData(const unsigned char* data, ssize_t dataLen);
    bool initWithJpgData(const unsigned char* data, ssize_t dataLen);
    bool initWithTiffData(const unsigned char* data, ssize_t dataLen);
    bool initWithWebpData(const unsigned char* data, ssize_t dataLen);
    bool initWithTgaData(const unsigned char* data, ssize_t dataLen);
    bool initWithUnrecognisedData(const unsigned char* data, ssize_t dataLen);
    bool initWithPVRData(const unsigned char* data, ssize_t dataLen);
    bool initWithPVRv2Data(const unsigned char* data, ssize_t dataLen);
    bool initWithPVRv3Data(const unsigned char* data, ssize_t dataLen);
    bool initWithETCData(const unsigned char* data, ssize_t dataLen);
    bool initWithS3TCData(const unsigned char* data, ssize_t dataLen);
    bool initWithATITCData(const unsigned char* data, ssize_t dataLen);

    // Frees the pixels (per level when unpacked) and empties the pixel and mipmap fields.
    void releasePixels();

    friend struct ImagePngReader;
    friend struct ImageJpegReader;
    friend class ImageMipmapLevels;

    unsigned char* _data = nullptr;
    ssize_t _dataLen = 0;
    int _width = 0;
    int _height = 0;
    bool _unpack = false;
    Format _fileType = Format::UNKNOWN;
    PixelFormat _renderFormat = PixelFormat::NONE;
    MipmapInfo _mipmaps[MIPMAP_MAX];
    int _numberOfMipmaps = 0;
    bool _hasPremultipliedAlpha = false;
    std::string _filePath;
};

} // namespace kite
