// PNG, JPEG, TIFF and WebP: decoded by their libraries straight into the image's block.
#include "platform/Image.h"

#include "platform/ImageReport.h"
#include "platform/ImageSizes.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

namespace kite {

namespace {

// Colour channels become c * (a + 1) >> 8, red and blue together in one packed word.
void premultiplyRgba(unsigned char* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i, pixels += 4) {
        uint32_t word;
        std::memcpy(&word, pixels, 4);
        const uint32_t alpha = word >> 24;
        const uint32_t scale = alpha + 1;
        const uint32_t rb = (((word & 0x00FF00FFu) * scale) >> 8) & 0x00FF00FFu;
        const uint32_t g = (((word & 0x0000FF00u) * scale) >> 8) & 0x0000FF00u;
        word = rb | g | alpha << 24;
        std::memcpy(pixels, &word, 4);
    }
}

struct PngSource {
    const unsigned char* data;
    size_t size;
    size_t offset;
};

void pngReadData(png_structp png, png_bytep out, size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->offset) {
        png_error(png, "the data ends early");
    }
    std::memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

void pngError(png_structp png, png_const_charp message)
{
    imagereport::refuse("PNG: %s", message ? message : "libpng failed");
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

} // namespace

// The libpng calls that may long-jump back, kept apart from the frame that calls setjmp.
struct ImagePngReader {
    Image* image;
    png_structp png;
    png_infop info;
    PngSource source;
    png_bytep* rows;

    PixelFormat applyTransforms()
    {
        const int bitDepth = png_get_bit_depth(png, info);
        const int colorType = png_get_color_type(png, info);
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            png_set_palette_to_rgb(png);
        }
        if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
            png_set_expand_gray_1_2_4_to_8(png);
        }
        if (png_get_valid(png, info, PNG_INFO_tRNS)) {
            png_set_tRNS_to_alpha(png);
        }
        if (bitDepth == 16) {
            png_set_strip_16(png);
        }
        if (bitDepth < 8) {
            png_set_packing(png);
        }
        png_read_update_info(png, info);
        switch (png_get_color_type(png, info)) {
        case PNG_COLOR_TYPE_GRAY: return PixelFormat::I8;
        case PNG_COLOR_TYPE_RGB: return PixelFormat::RGB888;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return PixelFormat::AI88;
        case PNG_COLOR_TYPE_RGB_ALPHA: return PixelFormat::RGBA8888;
        default: return PixelFormat::NONE;
        }
    }

    bool read()
    {
        png_set_read_fn(png, &source, pngReadData);
        png_read_info(png, info);
        const png_uint_32 width = png_get_image_width(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        if (!imagesize::fitsTexture("PNG", width, height)) {
            return false;
        }
        // Interlaced pictures are read in several passes over the whole block.
        const int passes = png_set_interlace_handling(png);
        const PixelFormat format = applyTransforms();
        size_t bytes = 0;
        const size_t rowBytes = png_get_rowbytes(png, info);
        if (format == PixelFormat::NONE) {
            imagereport::refuse("PNG: colour type %d is not one it reads", png_get_color_type(png, info));
            return false;
        }
        if (!imagesize::pixelBytes("PNG", width, height, png_get_channels(png, info), &bytes)) {
            return false;
        }
        if (rowBytes * height != bytes) {
            imagereport::refuse("PNG: rows of %zu bytes do not hold %u pixels of %d channels", rowBytes, width,
                                png_get_channels(png, info));
            return false;
        }
        image->_width = static_cast<int>(width);
        image->_height = static_cast<int>(height);
        image->_renderFormat = format;
        image->_data = static_cast<unsigned char*>(std::malloc(bytes));
        if (!image->_data) {
            imagesize::logAllocationFailure("PNG", bytes);
            return false;
        }
        image->_dataLen = static_cast<ssize_t>(bytes);
        const bool premultiply = format == PixelFormat::RGBA8888;
        if (passes == 1) {
            // Row by row, so each row is premultiplied while it is still in cache.
            for (png_uint_32 y = 0; y < height; ++y) {
                unsigned char* row = image->_data + y * rowBytes;
                png_read_row(png, row, nullptr);
                if (premultiply) {
                    premultiplyRgba(row, width);
                }
            }
        } else {
            rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
            if (!rows) {
                imagereport::refuse("PNG: no memory for %u row pointers", height);
                return false;
            }
            for (png_uint_32 y = 0; y < height; ++y) {
                rows[y] = image->_data + y * rowBytes;
            }
            png_read_image(png, rows);
            if (premultiply) {
                premultiplyRgba(image->_data, static_cast<size_t>(width) * height);
            }
        }
        image->_hasPremultipliedAlpha = premultiply;
        return true;
    }
};

namespace {

bool runPngReader(ImagePngReader* reader)
{
    if (setjmp(png_jmpbuf(reader->png))) {
        return false;
    }
    return reader->read();
}

} // namespace

bool Image::initWithPngData(const unsigned char* data, ssize_t dataLen)
{
    if (dataLen < 8 || png_sig_cmp(data, 0, 8) != 0) {
        imagereport::refuse("PNG: no PNG signature");
        return false;
    }
    ImagePngReader reader{this, nullptr, nullptr, {data, static_cast<size_t>(dataLen), 0}, nullptr};
    reader.png = png_create_read_struct("1.6.16", nullptr, pngError, pngWarning);
    if (!reader.png) {
        imagereport::refuse("PNG: libpng could not be set up");
        return false;
    }
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) {
        imagereport::refuse("PNG: libpng could not be set up");
    }
    const bool ok = reader.info && runPngReader(&reader);
    png_destroy_read_struct(&reader.png, reader.info ? &reader.info : nullptr, nullptr);
    std::free(reader.rows);
    if (!ok) {
        releasePixels();
    }
    return ok;
}

namespace {

struct JpegErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    // Whether the data may end where its end marker should be: the header shows a picture
    // whose decoder says when a row needs bits past the end.
    bool endMayBeMissing;
    bool dataEnded; // libjpeg has padded the data with an end marker
};

[[noreturn]] void jpegDataEndsEarly(j_common_ptr cinfo)
{
    imagereport::refuse("JPEG: the data ends early");
    longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// An error once the data has ended comes of the end marker libjpeg padded it with (read
// inside a table, say).
void jpegErrorExit(j_common_ptr cinfo)
{
    if (reinterpret_cast<JpegErrorManager*>(cinfo->err)->dataEnded) {
        jpegDataEndsEarly(cinfo);
    }
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    imagereport::refuse("JPEG: %s", message);
    longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// libjpeg pads data that ends early with an end marker and decodes on, leaving the rows it
// never reached grey: that is refused. Data that ends only where its end marker should be
// (every row came from the file, as browsers show it) is not, and neither are the other
// warnings, about data that is whole but damaged.
void jpegEmitMessage(j_common_ptr cinfo, int level)
{
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    if (level >= 0) {
        return;
    }
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
        if (!manager->endMayBeMissing) {
            jpegDataEndsEarly(cinfo);
        }
        manager->dataEnded = true;
    } else if (cinfo->err->msg_code == JWRN_HIT_MARKER && manager->dataEnded) {
        jpegDataEndsEarly(cinfo);
    }
}

// Whether a progressive picture got every bit of every coefficient: a file cut between two
// scans gives no sign in its rows, only scans it never had.
bool jpegScansComplete(const jpeg_decompress_struct& cinfo)
{
    if (!cinfo.progressive_mode) {
        return true;
    }
    for (int c = 0; c < cinfo.num_components; ++c) {
        for (int k = 0; k < DCTSIZE2; ++k) {
            if (cinfo.coef_bits[c][k] != 0) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

struct ImageJpegReader {
    Image* image;
    jpeg_decompress_struct cinfo;
    JpegErrorManager error;
    bool created;

    bool read(const unsigned char* data, size_t dataLen)
    {
        jpeg_create_decompress(&cinfo);
        created = true;
        jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(dataLen));
        jpeg_read_header(&cinfo, TRUE);
        // Decompression may buffer the whole picture (a progressive scan does), so the size the
        // header claims is checked before it starts.
        if (!imagesize::fitsTexture("JPEG", cinfo.image_width, cinfo.image_height)) {
            return false;
        }
        // Arithmetic coding pads without a word, and a sequential picture in several scans can
        // lose whole scans without one: those are refused wherever their data ends.
        error.endMayBeMissing = !cinfo.arith_code && (cinfo.progressive_mode || !jpeg_has_multiple_scans(&cinfo));
        if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
            image->_renderFormat = PixelFormat::I8;
        } else {
            cinfo.out_color_space = JCS_RGB;
            image->_renderFormat = PixelFormat::RGB888;
        }
        // A progressive picture is read whole here.
        jpeg_start_decompress(&cinfo);
        if (error.dataEnded && !jpegScansComplete(cinfo)) {
            jpegDataEndsEarly(reinterpret_cast<j_common_ptr>(&cinfo));
        }
        size_t bytes = 0;
        if (!imagesize::pixelBytes("JPEG", cinfo.output_width, cinfo.output_height, cinfo.output_components, &bytes)) {
            return false;
        }
        image->_width = static_cast<int>(cinfo.output_width);
        image->_height = static_cast<int>(cinfo.output_height);
        image->_data = static_cast<unsigned char*>(std::malloc(bytes));
        if (!image->_data) {
            imagesize::logAllocationFailure("JPEG", bytes);
            return false;
        }
        image->_dataLen = static_cast<ssize_t>(bytes);
        const size_t rowBytes = static_cast<size_t>(cinfo.output_width) * static_cast<size_t>(cinfo.output_components);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = image->_data + cinfo.output_scanline * rowBytes;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        // Reads on to the end marker, which may be missing; data cut before it is refused.
        jpeg_finish_decompress(&cinfo);
        return true;
    }
};

namespace {

bool runJpegReader(ImageJpegReader* reader, const unsigned char* data, size_t dataLen)
{
    if (setjmp(reader->error.jump)) {
        return false;
    }
    return reader->read(data, dataLen);
}

} // namespace

bool Image::initWithJpgData(const unsigned char* data, ssize_t dataLen)
{
    ImageJpegReader reader;
    std::memset(&reader, 0, sizeof(reader));
    reader.image = this;
    reader.cinfo.err = jpeg_std_error(&reader.error.pub);
    reader.error.pub.error_exit = jpegErrorExit;
    reader.error.pub.emit_message = jpegEmitMessage;
    const bool ok = runJpegReader(&reader, data, static_cast<size_t>(dataLen));
    if (reader.created) {
        jpeg_destroy_decompress(&reader.cinfo);
    }
    if (!ok) {
        releasePixels();
    }
    return ok;
}

namespace {

// What libtiff may ask for at once while decoding the largest picture taken: one strip or tile
// of it at four 16-bit samples a pixel. Crafted headers ask for far more.
constexpr tmsize_t kLargestTiffAllocation =
    static_cast<tmsize_t>(imagesize::kLargestSide * imagesize::kLargestSide * 8);

struct TiffSource {
    const unsigned char* data;
    toff_t size;
    toff_t offset;
    std::string firstError; // libtiff's reason for a failure, for the log line
};

tsize_t tiffRead(thandle_t handle, tdata_t buffer, tsize_t size)
{
    auto* source = static_cast<TiffSource*>(handle);
    if (size <= 0) {
        return 0;
    }
    constexpr toff_t kPiece = toff_t(1) << 31;
    auto* out = static_cast<unsigned char*>(buffer);
    for (toff_t left = static_cast<toff_t>(size); left > 0;) {
        const toff_t piece = left < kPiece ? left : kPiece;
        if (piece > source->size - source->offset) {
            return 0;
        }
        std::memcpy(out, source->data + source->offset, piece);
        out += piece;
        source->offset += piece;
        left -= piece;
    }
    return size;
}

tsize_t tiffWrite(thandle_t, tdata_t, tsize_t)
{
    return 0;
}

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* source = static_cast<TiffSource*>(handle);
    const int64_t delta = static_cast<int64_t>(offset);
    int64_t base = 0;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(source->offset); break;
    case SEEK_END: base = static_cast<int64_t>(source->size); break;
    default: return static_cast<toff_t>(-1);
    }
    int64_t target = 0;
    if (__builtin_add_overflow(base, delta, &target) || target < 0 ||
        static_cast<toff_t>(target) >= source->size) {
        return static_cast<toff_t>(-1);
    }
    source->offset = static_cast<toff_t>(target);
    return source->offset;
}

int tiffClose(thandle_t)
{
    return 0;
}

toff_t tiffSize(thandle_t handle)
{
    return static_cast<TiffSource*>(handle)->size;
}

int tiffMap(thandle_t, tdata_t*, toff_t*)
{
    return 0;
}

void tiffUnmap(thandle_t, tdata_t, toff_t) {}

int tiffQuiet(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

int tiffKeepFirstError(TIFF*, void* handle, const char* module, const char* format, va_list arguments)
{
    auto* source = static_cast<TiffSource*>(handle);
    if (source->firstError.empty()) {
        char message[256];
        std::vsnprintf(message, sizeof(message), format, arguments);
        source->firstError = std::string(module ? module : "libtiff") + ": " + message;
    }
    return 1;
}

TIFF* openTiff(TiffSource* source)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options, tiffKeepFirstError, source);
        TIFFOpenOptionsSetWarningHandlerExtR(options, tiffQuiet, nullptr);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, kLargestTiffAllocation);
    }
    TIFF* tif = TIFFClientOpenExt("file.tif", "r", source, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                                  tiffMap, tiffUnmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

// A raster of `width` x `height` pixels in the order a file of orientation 5 to 8 stores them
// (its rows are the picture's columns) into the upright picture of height x width pixels.
void turnUpright(const uint32_t* stored, uint32_t width, uint32_t height, uint16_t orientation, uint32_t* upright)
{
    // Stored rows run right to left across the picture for 6 and 7, stored columns bottom to
    // top for 7 and 8.
    const bool rowsFromRight = orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
    const bool columnsFromBottom = orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
    for (uint32_t y = 0; y < width; ++y) {
        const uint32_t column = columnsFromBottom ? width - 1 - y : y;
        uint32_t* out = upright + static_cast<size_t>(y) * height;
        for (uint32_t x = 0; x < height; ++x) {
            const uint32_t row = rowsFromRight ? height - 1 - x : x;
            out[x] = stored[static_cast<size_t>(row) * width + column];
        }
    }
}

// The whole picture into `raster` as libtiff's 32-bit pixels (bytes R, G, B, A), in the
// orientation asked for. A strip or tile that cannot be read (data cut short) fails it, where
// libtiff would go on with the rows it read last. *premultiplied says whether the colours came
// out multiplied by alpha: libtiff multiplies unassociated alpha only where it builds its
// table for that (RGB, not grey with alpha).
bool readTiffRaster(TIFF* tif, const TiffSource& source, uint32_t width, uint32_t height, uint16_t orientation,
                    uint32_t* raster, bool* premultiplied)
{
    char message[1024] = "";
    TIFFRGBAImage reader;
    bool ok = TIFFRGBAImageOK(tif, message) && TIFFRGBAImageBegin(&reader, tif, 1, message);
    if (ok) {
        reader.req_orientation = orientation;
        ok = TIFFRGBAImageGet(&reader, raster, width, height) != 0;
        *premultiplied = reader.alpha != EXTRASAMPLE_UNASSALPHA || reader.UaToAa != nullptr;
        TIFFRGBAImageEnd(&reader);
    }
    if (!ok) {
        imagereport::refuse("TIFF image of %u x %u pixels refused: %s", width, height,
            !source.firstError.empty() ? source.firstError.c_str() : message[0] ? message : "the decoder failed");
    }
    return ok;
}

} // namespace

bool Image::initWithTiffData(const unsigned char* data, ssize_t dataLen)
{
    TiffSource source{data, static_cast<toff_t>(dataLen), 0, {}};
    TIFF* tif = openTiff(&source);
    if (!tif) {
        imagereport::refuse("TIFF image refused: %s", source.firstError.empty() ? "it cannot be opened" : source.firstError.c_str());
        return false;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    _renderFormat = PixelFormat::RGBA8888;
    size_t bytes = 0;
    bool ok = imagesize::fitsTexture("TIFF", width, height) && imagesize::pixelBytes("TIFF", width, height, 4, &bytes);
    // Orientations 5 to 8 store the picture turned a quarter: libtiff's reader flips but never
    // transposes, so those are read as stored and turned upright here.
    const bool transposed = orientation >= ORIENTATION_LEFTTOP && orientation <= ORIENTATION_LEFTBOT;
    unsigned char* stored = nullptr;
    if (ok) {
        _width = static_cast<int>(transposed ? height : width);
        _height = static_cast<int>(transposed ? width : height);
        _dataLen = static_cast<ssize_t>(bytes);
        // Upright pictures are decoded straight into the block.
        _data = static_cast<unsigned char*>(std::malloc(bytes));
        stored = transposed ? static_cast<unsigned char*>(std::malloc(bytes)) : _data;
        if (!_data || !stored) {
            imagesize::logAllocationFailure("TIFF", bytes);
            ok = false;
        }
    }
    if (ok) {
        ok = readTiffRaster(tif, source, width, height, transposed ? orientation : ORIENTATION_TOPLEFT,
                            reinterpret_cast<uint32_t*>(stored), &_hasPremultipliedAlpha);
    }
    if (ok && transposed) {
        turnUpright(reinterpret_cast<const uint32_t*>(stored), width, height, orientation,
                    reinterpret_cast<uint32_t*>(_data));
    }
    if (stored != _data) {
        std::free(stored);
    }
    TIFFClose(tif);
    if (!ok) {
        releasePixels();
    }
    return ok;
}

bool Image::initWithWebpData(const unsigned char* data, ssize_t dataLen)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        imagereport::refuse("WebP: libwebp could not be set up");
        return false;
    }
    const VP8StatusCode features = WebPGetFeatures(data, static_cast<size_t>(dataLen), &config.input);
    if (features != VP8_STATUS_OK) {
        imagereport::refuse("WebP: the bitstream cannot be read (libwebp status %d)", static_cast<int>(features));
        return false;
    }
    if (config.input.width == 0 || config.input.height == 0) {
        imagereport::refuse("WebP: a picture of %d x %d pixels", config.input.width, config.input.height);
        return false;
    }
    const bool alpha = config.input.has_alpha != 0;
    const int bytesPerPixel = alpha ? 4 : 3;
    size_t bytes = 0;
    if (!imagesize::fitsTexture("WebP", config.input.width, config.input.height) ||
        !imagesize::pixelBytes("WebP", config.input.width, config.input.height, bytesPerPixel, &bytes)) {
        return false;
    }
    _width = config.input.width;
    _height = config.input.height;
    _renderFormat = alpha ? PixelFormat::RGBA8888 : PixelFormat::RGB888;
    _hasPremultipliedAlpha = alpha;
    _data = static_cast<unsigned char*>(std::malloc(bytes));
    if (!_data) {
        imagesize::logAllocationFailure("WebP", bytes);
        return false;
    }
    _dataLen = static_cast<ssize_t>(bytes);
    config.output.colorspace = alpha ? MODE_rgbA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = _data;
    config.output.u.RGBA.stride = _width * bytesPerPixel;
    config.output.u.RGBA.size = bytes;
    const VP8StatusCode status = WebPDecode(data, static_cast<size_t>(dataLen), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        imagereport::refuse("WebP: decoding failed (libwebp status %d)", static_cast<int>(status));
        releasePixels();
        return false;
    }
    return true;
}

} // namespace kite
