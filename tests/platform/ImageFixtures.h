/*
 * Builds whole picture files as byte vectors for tests to load. The encoders hand pixels to
 * libpng, libjpeg, libtiff, libwebp or zlib and collect the output; the container builders lay out
 * a zeroed header at fixed offsets with the small put functions and append the payload as given.
 * Header fields such as sizes and level counts are not checked against the payload, so a caller
 * can also build files that contradict themselves. Pixel buffers must hold every row the
 * dimensions ask for, since the encoders read them without looking at the vector's size.
 */
#pragma once

// Small picture files made in memory with the same libraries the image loader reads them
// with, plus the byte layouts of the texture containers. Shared by the image tests, the
// fuzz seed writers and the benchmarks.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

namespace fixtures {

using Bytes = std::vector<unsigned char>;

// Optional chunks and settings for encodePng; the defaults add none. If both kinds of transparency
// are set, paletteAlpha wins and the transparent colour is not written.
struct PngExtras {
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha; // tRNS for palette pictures
    bool transparentColour = false;     // tRNS for grey and RGB pictures
    png_color_16 transparent{};
    // A negative value leaves libpng's own default level in place.
    int compressionLevel = -1;
};

// libpng calls this for each piece of output. The io pointer is the vector that encodePng
// registered, so that vector must live until writing ends.
inline void pngWrite(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A vector has nothing to flush, but the function is still needed: given null, libpng would use
// its default flush, which treats the io pointer as a FILE.
inline void pngFlush(png_structp) {}

// rows: packed rows as the PNG stores them (bit depth and channels of the colour type).
inline Bytes encodePng(uint32_t width, uint32_t height, int colourType, int bitDepth, const Bytes& rows,
                       const PngExtras& extras = {})
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, where setjmp then returns nonzero. An empty
    // vector therefore means that encoding failed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    if (extras.compressionLevel >= 0) {
        png_set_compression_level(png, extras.compressionLevel);
    }
    png_set_IHDR(png, info, width, height, bitDepth, colourType,
                 extras.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Chunk data has to be set before png_write_info, which writes out the header chunks. The
    // alpha list may be shorter than the palette; PNG takes the remaining entries as opaque.
    if (!extras.palette.empty()) {
        png_set_PLTE(png, info, extras.palette.data(), static_cast<int>(extras.palette.size()));
    }
    if (!extras.paletteAlpha.empty()) {
        png_set_tRNS(png, info, extras.paletteAlpha.data(), static_cast<int>(extras.paletteAlpha.size()), nullptr);
    } else if (extras.transparentColour) {
        png_color_16 colour = extras.transparent;
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_write_info(png, info);
    // PNG stores 16-bit samples high byte first. Without the swap a little-endian 0x1234 would be
    // read back as 0x3412.
    if (bitDepth == 16) {
        png_set_swap(png); // rows are given little-endian
    }
    // A row is rounded up to whole bytes, so ten 1-bit pixels take 2 bytes and the next row starts
    // on a fresh byte.
    const size_t rowBytes = png_get_rowbytes(png, info);
    // png_write_image needs pointers to all the rows at once, because an interlaced picture is
    // written in several passes over them.
    std::vector<png_bytep> pointers(height);
    for (uint32_t y = 0; y < height; ++y) {
        pointers[y] = const_cast<png_bytep>(rows.data() + y * rowBytes);
    }
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// fullChroma keeps colour at full resolution (no 4:2:0 subsampling).
inline Bytes encodeJpeg(int width, int height, int components, const Bytes& pixels, int quality = 95,
                        bool fullChroma = false, bool progressive = false)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it. The standard one exits the process on a fatal error, so there is no failure
    // result to return.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    // Starting from null and 0 makes libjpeg allocate the buffer itself with malloc, hence
    // std::free below. Pointer and size are final only after jpeg_finish_compress.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    // Any count other than 1 is declared as RGB, so components must be 1 or 3.
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so it is set first. Quality, sampling and
    // progression come afterwards, or the defaults would overwrite them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (fullChroma) {
        // A factor of 1 for every component samples them all alike; the defaults for RGB input
        // give brightness 2 x 2 and so halve the colour both ways.
        for (int c = 0; c < cinfo.num_components; ++c) {
            cinfo.comp_info[c].h_samp_factor = 1;
            cinfo.comp_info[c].v_samp_factor = 1;
        }
    }
    if (progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(components);
    // jpeg_write_scanlines advances next_scanline, which serves both as the loop counter and as
    // the row index.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// A TIFF file whose tags and data `fill` writes, through a temporary file: libtiff writes most
// simply to a path. bigEndian picks the "MM" byte order.
template <class Fill>
inline Bytes writeTiff(bool bigEndian, const Fill& fill)
{
    const char* dir = std::getenv("KITE_TEST_TMP");
    const std::string base = dir && *dir ? dir : "/tmp";
    // The result is ignored because the directory usually exists already. If it cannot be made,
    // mkstemp fails below and the caller gets an empty vector.
    mkdir(base.c_str(), 0755);
    const std::string path = base + "/kite-fixture-XXXXXX";
    // mkstemp replaces the X characters in place, so it needs a writable, null-terminated copy of
    // the path.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        return {};
    }
    // mkstemp has created the file and so reserved a unique name. The descriptor is not needed, as
    // libtiff opens the path itself.
    close(fd);
    Bytes out;
    // In libtiff's mode string the second letter is the byte order, b for big-endian and l for
    // little-endian; b does not mean binary as it does for fopen.
    if (TIFF* tif = TIFFOpen(name.data(), bigEndian ? "wb" : "wl")) {
        fill(tif);
        // Closing writes the directory with the tags, so the file is complete only after this and
        // is read back afterwards.
        TIFFClose(tif);
        if (FILE* f = std::fopen(name.data(), "rb")) {
            unsigned char chunk[4096];
            size_t n = 0;
            while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) {
                out.insert(out.end(), chunk, chunk + n);
            }
            std::fclose(f);
        }
    }
    std::remove(name.data());
    return out;
}

// 8-bit samples, one strip, rows as stored (orientation says how they lie in the picture).
inline Bytes encodeTiff(int width, int height, int samples, const Bytes& pixels, bool bigEndian = false,
                        bool associatedAlpha = true, uint16_t orientation = ORIENTATION_TOPLEFT)
{
    return writeTiff(bigEndian, [&](TIFF* tif) {
        // TIFFSetField is variadic, so the compiler converts nothing to the tag's type; the casts
        // supply the width libtiff reads.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(samples));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
        // Two samples are grey with alpha and four are RGB with alpha. The extra sample has to be
        // declared, along with whether the colours are already multiplied by it.
        if (samples == 4 || samples == 2) {
            uint16_t extra = associatedAlpha ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(samples);
        for (int y = 0; y < height; ++y) {
            TIFFWriteScanline(tif, const_cast<unsigned char*>(pixels.data() + y * stride), static_cast<uint32_t>(y), 0);
        }
    });
}

// Lossless keeps every byte; lossy takes RGB only (no alpha chunk).
inline Bytes encodeWebpLosslessRgba(int width, int height, const Bytes& rgba)
{
    uint8_t* output = nullptr;
    // The stride is in bytes, four per pixel. A failed encode returns 0 and so gives an empty
    // vector; the output belongs to libwebp and goes back through WebPFree.
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &output);
    Bytes out(output, output + size);
    WebPFree(output);
    return out;
}

inline Bytes encodeWebpLossyRgb(int width, int height, const Bytes& rgb, float quality = 90)
{
    uint8_t* output = nullptr;
    const size_t size = WebPEncodeRGB(rgb.data(), width, height, width * 3, quality, &output);
    Bytes out(output, output + size);
    WebPFree(output);
    return out;
}

// Compresses in one call. windowBits also picks the wrapper: 15 gives a zlib stream, and adding 16
// gives gzip.
inline Bytes deflateWith(const Bytes& in, int windowBits)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound covers the worst case for this stream's settings, so a single deflate with
    // Z_FINISH can complete. It needs the initialised stream, and the surplus is cut off by
    // total_out afterwards.
    Bytes out(deflateBound(&stream, in.size()) + 32);
    stream.next_in = const_cast<Bytes::value_type*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline Bytes gzip(const Bytes& in)
{
    return deflateWith(in, 15 + 16);
}

// The engine's plain KTZ container: "KTZ!", type 0, version 2, reserved, big-endian length.
inline Bytes ktz(const Bytes& in)
{
    Bytes out = {'K', 'T', 'Z', '!', 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    // The length is that of the data before compression. A size of 258 is stored in bytes 12 to 15
    // as 0, 0, 1, 2.
    const uint32_t n = static_cast<uint32_t>(in.size());
    for (int i = 0; i < 4; ++i) {
        out[12 + i] = static_cast<unsigned char>(n >> (24 - 8 * i));
    }
    const Bytes z = deflateWith(in, 15);
    out.insert(out.end(), z.begin(), z.end());
    return out;
}

// Writes the low byte first, so 258 becomes 2, 1, 0, 0. The vector grows with zeros when it is too
// short, which ktx uses to append a word at the end; bytes already there are overwritten.
inline void putLE32(Bytes& out, size_t at, uint32_t v)
{
    if (out.size() < at + 4) {
        out.resize(at + 4);
    }
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

// Writes the high byte first and, unlike putLE32, never grows the vector, so at + 2 must not
// exceed its size. Only the low 16 bits of v are kept.
inline void putBE16(Bytes& out, size_t at, unsigned v)
{
    out[at] = static_cast<unsigned char>(v >> 8);
    out[at + 1] = static_cast<unsigned char>(v);
}

inline void append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// PVR version 2: 52-byte header (pixel type in the flags' low byte), then the data.
inline Bytes pvr2(uint32_t width, uint32_t height, uint32_t pixelType, const Bytes& data, uint32_t declaredLength = UINT32_MAX)
{
    Bytes out(52, 0);
    putLE32(out, 0, 52);
    putLE32(out, 4, height);
    putLE32(out, 8, width);
    putLE32(out, 16, pixelType);
    // UINT32_MAX stands for the real data size, so that one value cannot itself be declared as a
    // length.
    putLE32(out, 20, declaredLength == UINT32_MAX ? static_cast<uint32_t>(data.size()) : declaredLength);
    putLE32(out, 44, 0x21525650u);
    append(out, data);
    return out;
}

// PVR version 3: 52-byte header, metadata, then the data.
inline Bytes pvr3(uint32_t width, uint32_t height, uint64_t pixelFormat, uint32_t mipmaps, const Bytes& data,
                  uint32_t flags = 0, const Bytes& metadata = {})
{
    Bytes out(52, 0);
    putLE32(out, 0, 0x03525650u);
    putLE32(out, 4, flags);
    // The 64-bit format goes in as two words, low half first, which matches a little-endian 64-bit
    // field.
    putLE32(out, 8, static_cast<uint32_t>(pixelFormat));
    putLE32(out, 12, static_cast<uint32_t>(pixelFormat >> 32));
    putLE32(out, 24, height);
    putLE32(out, 28, width);
    putLE32(out, 32, 1);
    putLE32(out, 36, 1);
    putLE32(out, 40, 1);
    putLE32(out, 44, mipmaps);
    putLE32(out, 48, static_cast<uint32_t>(metadata.size()));
    append(out, metadata);
    append(out, data);
    return out;
}

// The 16-byte header carries two sizes, big-endian: the encoded one, normally rounded up to whole
// 4 x 4 blocks, and the picture's own. A 5 x 5 picture is encoded as 8 x 8 and needs four blocks.
inline Bytes pkm(unsigned encodedWidth, unsigned encodedHeight, unsigned width, unsigned height, const Bytes& blocks)
{
    Bytes out = {'P', 'K', 'M', ' ', '1', '0', 0, 0};
    out.resize(16);
    putBE16(out, 8, encodedWidth);
    putBE16(out, 10, encodedHeight);
    putBE16(out, 12, width);
    putBE16(out, 14, height);
    append(out, blocks);
    return out;
}

// The header is 128 bytes, a 4-byte tag and the 124 bytes declared at offset 4. Exactly four bytes
// of fourCC are copied, so the code may contain zeros but must have four bytes to read.
inline Bytes dds(uint32_t width, uint32_t height, uint32_t mipmaps, const char* fourCC, const Bytes& blocks)
{
    Bytes out(128, 0);
    std::memcpy(out.data(), "DDS ", 4);
    putLE32(out, 4, 124);
    putLE32(out, 12, height);
    putLE32(out, 16, width);
    putLE32(out, 28, mipmaps);
    std::memcpy(out.data() + 84, fourCC, 4);
    append(out, blocks);
    return out;
}

// KTX: identifier, header, key-value data, then each level as a size word and its blocks.
inline Bytes ktx(uint32_t internalFormat, uint32_t width, uint32_t height, uint32_t mipmaps,
                 const std::vector<Bytes>& levels, const Bytes& keyValue = {})
{
    Bytes out = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    out.resize(64);
    putLE32(out, 12, 0x04030201);
    putLE32(out, 28, internalFormat);
    putLE32(out, 36, width);
    putLE32(out, 40, height);
    putLE32(out, 56, mipmaps);
    putLE32(out, 60, static_cast<uint32_t>(keyValue.size()));
    append(out, keyValue);
    for (const Bytes& level : levels) {
        // Writing at out.size() appends the size word. Levels of 32 and 16 bytes add 4 + 32 + 4 +
        // 16 = 56 bytes; no padding is inserted, so level sizes should be multiples of 4.
        putLE32(out, out.size(), static_cast<uint32_t>(level.size()));
        append(out, level);
    }
    return out;
}

// The 18-byte header stores sizes as 16-bit little-endian, so a width of 300 becomes 44, 1. The ID
// length and colour map fields stay zero, so the pixels follow the header directly.
inline Bytes tga(unsigned char type, unsigned width, unsigned height, unsigned char depth, const Bytes& pixels,
                 unsigned char descriptor = 0)
{
    Bytes out(18, 0);
    out[2] = type;
    out[12] = static_cast<unsigned char>(width);
    out[13] = static_cast<unsigned char>(width >> 8);
    out[14] = static_cast<unsigned char>(height);
    out[15] = static_cast<unsigned char>(height >> 8);
    out[16] = depth;
    out[17] = descriptor;
    append(out, pixels);
    return out;
}

// A picture with some structure (gradients and a little noise), so encoders work as on art.
// Channels past the fourth repeat the pattern (16-bit samples take two).
inline Bytes testPicture(int width, int height, int channels, uint32_t seed = 1)
{
    Bytes out(static_cast<size_t>(width) * height * channels);
    uint32_t state = seed;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A linear congruential step with unsigned wraparound, so the same seed gives the same
            // bytes on every run. The top three bits serve as noise from 0 to 7, shared by all
            // channels of a pixel.
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 29);
            unsigned char* p = &out[(static_cast<size_t>(y) * width + x) * channels];
            // The ramps run from 0 at the first pixel to 255 at the last; the test for 1 avoids a
            // division by zero on thin pictures. The fourth value stays at 128 or more.
            const int values[4] = {(x * 255) / (width > 1 ? width - 1 : 1), (y * 255) / (height > 1 ? height - 1 : 1),
                                   ((x + y) * 4) & 0xFF, 128 + ((x * 3 + y) & 0x7F)};
            for (int c = 0; c < channels; ++c) {
                // Noise can lift 255 to 262, which the cast alone would wrap to 6, so the sum is
                // capped first.
                p[c] = static_cast<unsigned char>(std::min(255, values[c % 4] + noise));
            }
        }
    }
    return out;
}

} // namespace fixtures
