/*
 * Builds small pictures in memory with the fixture encoders, hands their bytes to Image and checks
 * what comes out: the detected file type, the render format, the premultiplied flag, the size and
 * the pixels. Most loads go through initWithImageData; raw pixels and files on disk have tests of
 * their own near the end. Loads that follow one another use a fresh Image, so null data after a
 * refusal shows that the failed load left nothing behind. Lossless formats are compared byte for
 * byte, lossy ones within a tolerance. The file test also touches the FileUtils singleton, which
 * outlives a test unless it is destroyed.
 */
#include "platform/Image.h"

#include "foundation/LogCapture.h"
#include "platform/FileUtils.h"
#include "platform/ImageFixtures.h"
#include "platform/ImagePtr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace kite;
using fixtures::Bytes;
using fixtures::ImagePtr;

namespace {

// The pointer's deleter calls release() instead of delete, so assigning a new image to an ImagePtr
// also releases the one it held. The tests lean on that when they reuse one variable for several
// loads.
ImagePtr newImage()
{
    return ImagePtr(new Image());
}

// Copies the pixel bytes out, so the result stays valid after the image is released. Meant for an
// image whose load has succeeded: the range is getDataLen() bytes from getData().
Bytes pixelsOf(Image* image)
{
    return Bytes(image->getData(), image->getData() + image->getDataLen());
}

// The largest distance between bytes at the same index: {10, 20} against {12, 19} gives 2. Two
// empty buffers give 0.
int maxDifference(const Bytes& a, const Bytes& b)
{
    // Two bytes differ by at most 255, so 256 for unequal sizes exceeds any tolerance used here. A
    // picture of the wrong length therefore fails even when the bytes it shares with the other one
    // match.
    int worst = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // Both operands are promoted to int before the subtraction, so a smaller left byte gives a
        // negative number for abs and not a wrapped unsigned one.
        worst = std::max(worst, std::abs(a[i] - b[i]));
    }
    return worst;
}

} // namespace

TEST(Image, FreshImageIsEmpty)
{
    ImagePtr image = newImage();
    EXPECT_EQ(image->getData(), nullptr);
    EXPECT_EQ(image->getFileType(), Image::Format::UNKNOWN);
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::NONE);
    EXPECT_EQ(image->getNumberOfMipmaps(), 0);
    EXPECT_FALSE(image->hasPremultipliedAlpha());
    EXPECT_FALSE(image->isCompressed());
    const unsigned char byte = 0;
    // A null pointer with a positive length, then a valid pointer with a zero and a negative
    // length: each has to be refused on its own account.
    EXPECT_FALSE(image->initWithImageData(nullptr, 10));
    EXPECT_FALSE(image->initWithImageData(&byte, 0));
    EXPECT_FALSE(image->initWithImageData(&byte, -1));
}

// Colour channels of RGBA PNGs become c * (a + 1) >> 8; no other PNG is premultiplied.
TEST(Image, PngRgbaIsPremultiplied)
{
    struct Case {
        Bytes pixel;
        Bytes expected;
    };
    // With alpha 128 the factor is 129: 200 * 129 >> 8 = 25800 >> 8 = 100, and likewise 100
    // becomes 50 and 50 becomes 25. Alpha 255 multiplies by 256, so the shift gives the colour
    // back exactly. Alpha 0 leaves 255 * 1 >> 8 = 0.
    const Case cases[] = {
        {{200, 100, 50, 128}, {100, 50, 25, 128}},
        {{200, 100, 50, 255}, {200, 100, 50, 255}},
        {{255, 255, 255, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Bytes file = fixtures::encodePng(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, c.pixel);
        ImagePtr image = newImage();
        ASSERT_TRUE(image->initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        EXPECT_EQ(image->getFileType(), Image::Format::PNG);
        EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
        EXPECT_TRUE(image->hasPremultipliedAlpha());
        EXPECT_EQ(pixelsOf(image.get()), c.expected);
    }
}

TEST(Image, PngColourTypesAndDepths)
{
    png_color_16 transparentGrey{};
    // Grey value 1 is the transparent one, so the samples 1 and 9 of the tRNS case load as (1,
    // alpha 0) and (9, alpha 255).
    transparentGrey.gray = 1;
    fixtures::PngExtras greyTrns;
    greyTrns.transparentColour = true;
    greyTrns.transparent = transparentGrey;
    fixtures::PngExtras palette;
    palette.palette = {{255, 0, 0}, {0, 0, 200}};
    // One alpha for each palette entry. Entry 1 is blue 200 at alpha 100, which premultiplies to
    // 200 * 101 >> 8 = 78, the value expected in the palette case. Entry 0 is opaque and stays as
    // it is.
    palette.paletteAlpha = {255, 100};

    struct Case {
        const char* name;
        Bytes file;
        PixelFormat format;
        bool premultiplied;
        Bytes expected;
    };
    // In the 2-bit case the byte 0x1B is 00 01 10 11, four samples packed from the high bits down.
    // Each is multiplied by 85, since 3 * 85 = 255 makes the largest sample full white.
    const Case cases[] = {
        {"RGB", fixtures::encodePng(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}), PixelFormat::RGB888, false,
         {1, 2, 3, 4, 5, 6}},
        {"grey", fixtures::encodePng(3, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 128, 255}), PixelFormat::I8, false, {0, 128, 255}},
        // 16-bit samples keep their high byte (rows given little-endian).
        {"16-bit grey", fixtures::encodePng(2, 1, PNG_COLOR_TYPE_GRAY, 16, {0x34, 0x12, 0xFF, 0xAB}), PixelFormat::I8,
         false, {0x12, 0xAB}},
        // 2-bit grey 0, 1, 2, 3 widens to 0, 85, 170, 255.
        {"2-bit grey", fixtures::encodePng(4, 1, PNG_COLOR_TYPE_GRAY, 2, {0x1B}), PixelFormat::I8, false,
         {0, 85, 170, 255}},
        // Transparency on grey gives grey and alpha, not premultiplied.
        {"grey with tRNS", fixtures::encodePng(2, 1, PNG_COLOR_TYPE_GRAY, 8, {1, 9}, greyTrns), PixelFormat::AI88, false,
         {1, 0, 9, 255}},
        {"grey and alpha", fixtures::encodePng(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {200, 100}), PixelFormat::AI88, false,
         {200, 100}},
        // A palette with transparency expands to RGBA and is premultiplied.
        {"palette with tRNS", fixtures::encodePng(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, palette),
         PixelFormat::RGBA8888, true, {255, 0, 0, 255, 0, 0, 78, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops here if the encoder produced nothing. Otherwise the loader's refusal of an empty
        // buffer would look like a fault in reading this colour type.
        ASSERT_FALSE(c.file.empty());
        ImagePtr image = newImage();
        ASSERT_TRUE(image->initWithImageData(c.file.data(), static_cast<ssize_t>(c.file.size())));
        EXPECT_EQ(image->getRenderFormat(), c.format);
        EXPECT_EQ(image->hasPremultipliedAlpha(), c.premultiplied);
        EXPECT_EQ(pixelsOf(image.get()), c.expected);
    }
}

// Interlaced pictures are read in all their passes, not as a pile of partial rows.
TEST(Image, InterlacedPngMatchesPlain)
{
    // Neither 13 nor 11 is a multiple of the 8 x 8 cell that Adam7 interlacing works in, so the
    // passes also have to cope with incomplete cells at the right and bottom edges.
    const Bytes rgba = fixtures::testPicture(13, 11, 4);
    fixtures::PngExtras interlaced;
    interlaced.interlaced = true;
    const Bytes plainFile = fixtures::encodePng(13, 11, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba);
    const Bytes interlacedFile = fixtures::encodePng(13, 11, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba, interlaced);
    ImagePtr plain = newImage();
    ImagePtr adam7 = newImage();
    ASSERT_TRUE(plain->initWithImageData(plainFile.data(), static_cast<ssize_t>(plainFile.size())));
    ASSERT_TRUE(adam7->initWithImageData(interlacedFile.data(), static_cast<ssize_t>(interlacedFile.size())));
    // The reference is the plain file's load and not the source bytes, because loading an RGBA PNG
    // premultiplies its colours.
    EXPECT_EQ(pixelsOf(adam7.get()), pixelsOf(plain.get()));
    EXPECT_EQ(plain->getWidth(), 13);
    EXPECT_EQ(plain->getHeight(), 11);
}

TEST(Image, BrokenPngsFail)
{
    const Bytes good = fixtures::encodePng(4, 4, PNG_COLOR_TYPE_RGB, 8, fixtures::testPicture(4, 4, 3));
    Bytes badHeaderCrc = good;
    // Offset 29 is 8 signature bytes, 4 of chunk length, 4 of chunk type and IHDR's 13 data bytes.
    // The CRC takes bytes 29 to 32.
    badHeaderCrc[29] ^= 0xFF; // inside IHDR's CRC
    Bytes badDataCrc = good;
    // IEND has no data and takes 12 bytes: length, type and CRC. The byte at size - 13 is thus the
    // last one of the chunk before it.
    badDataCrc[good.size() - 13] ^= 0xFF; // the IDAT CRC just before IEND
    const Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    const Bytes signatureOnly(good.begin(), good.begin() + 8);
    // A 0 x 0 header with a correct CRC.
    Bytes zeroSize(good.begin(), good.begin() + 33);
    // Width and height are the first two 4-byte fields of IHDR's data, at offsets 16 to 23.
    std::fill(zeroSize.begin() + 16, zeroSize.begin() + 24, 0);
    // A PNG chunk's CRC covers its type and data but not its length field: 4 + 13 = 17 bytes from
    // offset 12. It has to be computed after the size is zeroed, or the file would be refused for
    // its CRC and the zero size would go untested.
    const uLong crc = crc32(0, zeroSize.data() + 12, 17);
    for (int i = 0; i < 4; ++i) {
        // PNG stores numbers high byte first, so i = 0 takes the top 8 bits with a shift of 24 and
        // i = 3 the lowest 8.
        zeroSize[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    }
    // Closes the file with the good picture's IEND, its last 12 bytes. There is no IDAT between
    // the two chunks.
    zeroSize.insert(zeroSize.end(), good.end() - 12, good.end());
    const Bytes cases[] = {badHeaderCrc, badDataCrc, truncated, signatureOnly, zeroSize};
    for (const Bytes& file : cases) {
        ImagePtr image = newImage();
        EXPECT_FALSE(image->initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        EXPECT_EQ(image->getData(), nullptr);
    }
    // Eight signature bytes alone are not taken for a PNG: they fall through to the TGA
    // loader, which refuses image type 0x4E.
    ImagePtr image = newImage();
    // The loop above has already checked that these bytes are refused, so the result is not looked
    // at again. Only the detected type matters here.
    image->initWithImageData(signatureOnly.data(), 8);
    EXPECT_EQ(image->getFileType(), Image::Format::UNKNOWN);
}

TEST(Image, Jpeg)
{
    const Bytes rgb = fixtures::testPicture(16, 8, 3);
    const Bytes colour = fixtures::encodeJpeg(16, 8, 3, rgb, 100, true);
    ImagePtr image = newImage();
    ASSERT_TRUE(image->initWithImageData(colour.data(), static_cast<ssize_t>(colour.size())));
    EXPECT_EQ(image->getFileType(), Image::Format::JPG);
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGB888);
    EXPECT_EQ(image->getWidth(), 16);
    EXPECT_EQ(image->getHeight(), 8);
    EXPECT_FALSE(image->hasPremultipliedAlpha());
    EXPECT_LE(maxDifference(pixelsOf(image.get()), rgb), 4); // quality 100, full-resolution colour

    const Bytes grey = fixtures::testPicture(8, 8, 1);
    const Bytes greyFile = fixtures::encodeJpeg(8, 8, 1, grey, 100);
    image = newImage();
    ASSERT_TRUE(image->initWithImageData(greyFile.data(), static_cast<ssize_t>(greyFile.size())));
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::I8);
    // A tighter bound than for colour: a grey JPEG has one channel and goes through no RGB to
    // YCbCr conversion, which adds rounding of its own.
    EXPECT_LE(maxDifference(pixelsOf(image.get()), grey), 2);

    // Cut inside the headers, and no more than the start-of-image marker.
    for (size_t keep : {size_t(5), size_t(120)}) {
        image = newImage();
        EXPECT_FALSE(image->initWithImageData(colour.data(), static_cast<ssize_t>(keep))) << keep;
        EXPECT_EQ(image->getData(), nullptr);
    }
}

TEST(Image, TiffInBothByteOrders)
{
    Bytes rgba = fixtures::testPicture(5, 3, 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i + 3] = 255; // opaque, so the bytes pass through unchanged
    }
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        const Bytes file = fixtures::encodeTiff(5, 3, 4, rgba, bigEndian);
        ASSERT_FALSE(file.empty());
        // Checks that the fixture really wrote the byte order asked for: a TIFF starts with II for
        // little-endian and MM for big-endian. Without this, both rounds could test the same order
        // unnoticed.
        EXPECT_EQ(file[0], bigEndian ? 'M' : 'I');
        ImagePtr image = newImage();
        ASSERT_TRUE(image->initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        EXPECT_EQ(image->getFileType(), Image::Format::TIFF);
        EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
        // The flag is set for RGBA even when all pixels are opaque and premultiplying changes
        // nothing.
        EXPECT_TRUE(image->hasPremultipliedAlpha());
        EXPECT_EQ(pixelsOf(image.get()), rgba);
    }

    // RGB without alpha gains an opaque alpha channel; a cut file fails.
    const Bytes rgb = {10, 20, 30, 40, 50, 60};
    const Bytes file = fixtures::encodeTiff(2, 1, 3, rgb);
    ImagePtr image = newImage();
    ASSERT_TRUE(image->initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
    EXPECT_EQ(pixelsOf(image.get()), (Bytes{10, 20, 30, 255, 40, 50, 60, 255}));
    image = newImage();
    // 40 bytes cannot hold the 8-byte header and a usable directory: at 12 bytes an entry, width,
    // height and depth alone would need 8 + 2 + 36 = 46.
    EXPECT_FALSE(image->initWithImageData(file.data(), 40));
}

namespace {

// Where stored row r, column c of an orientation's raster lies in the upright picture of
// width x height pixels: the rows are the picture's rows for 1 to 4, its columns for 5 to 8.
void uprightPosition(uint16_t orientation, int r, int c, int width, int height, int* x, int* y)
{
    // For orientations 5 to 8 the caller must run r over the width and c over the height, or the
    // results leave the picture. For example, RIGHTTOP in a 3 x 2 picture puts stored row 0,
    // column 1 at x = 3 - 1 - 0 = 2, y = 1. The default case is TOPLEFT, where the stored and
    // upright places are the same.
    switch (orientation) {
    case ORIENTATION_TOPRIGHT: *x = width - 1 - c; *y = r; break;
    case ORIENTATION_BOTRIGHT: *x = width - 1 - c; *y = height - 1 - r; break;
    case ORIENTATION_BOTLEFT: *x = c; *y = height - 1 - r; break;
    case ORIENTATION_LEFTTOP: *x = r; *y = c; break;
    case ORIENTATION_RIGHTTOP: *x = width - 1 - r; *y = c; break;
    case ORIENTATION_RIGHTBOT: *x = width - 1 - r; *y = height - 1 - c; break;
    case ORIENTATION_LEFTBOT: *x = r; *y = height - 1 - c; break;
    default: *x = c; *y = r; break;
    }
}

} // namespace

TEST(Image, TiffOrientationsLoadUpright)
{
    // 3 x 2 opaque pixels, each its own colour.
    const int width = 3;
    // The sides differ, so an image that was turned without swapping its width and height is
    // noticed.
    const int height = 2;
    Bytes upright;
    for (int i = 0; i < width * height; ++i) {
        // Pixel i is (10i, i, 7, 255). The distinct colours reveal any pixel that lands in the
        // wrong place, and alpha 255 keeps premultiplication from altering the bytes.
        fixtures::append(upright, {static_cast<unsigned char>(10 * i), static_cast<unsigned char>(i), 7, 255});
    }
    // The TIFF orientation constants run from 1 (TOPLEFT) to 8 (LEFTBOT) without gaps, so counting
    // visits each of them.
    for (uint16_t orientation = ORIENTATION_TOPLEFT; orientation <= ORIENTATION_LEFTBOT; ++orientation) {
        SCOPED_TRACE(orientation);
        // From LEFTTOP (5) on, the stored rows are the picture's columns, so the file holds a 2 x
        // 3 raster for the 3 x 2 picture.
        const bool turned = orientation >= ORIENTATION_LEFTTOP;
        const int storedWidth = turned ? height : width;
        const int storedHeight = turned ? width : height;
        Bytes stored(upright.size());
        for (int r = 0; r < storedHeight; ++r) {
            for (int c = 0; c < storedWidth; ++c) {
                int x = 0;
                int y = 0;
                uprightPosition(orientation, r, c, width, height, &x, &y);
                // Fills each stored place from the upright place it stands for. That is the
                // loader's mapping run backwards, so a loader that honours the tag ends up with
                // the upright picture again.
                std::memcpy(&stored[(r * storedWidth + c) * 4], &upright[(y * width + x) * 4], 4);
            }
        }
        const Bytes file = fixtures::encodeTiff(storedWidth, storedHeight, 4, stored, false, true, orientation);
        ImagePtr image = newImage();
        ASSERT_TRUE(image->initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        EXPECT_EQ(image->getWidth(), width);
        EXPECT_EQ(image->getHeight(), height);
        EXPECT_EQ(pixelsOf(image.get()), upright);
    }
}

// Headers naming sizes no picture we take needs: refused with a line before anything that large
// is asked for (the sanitizer build would abort on the request).
TEST(Image, TiffAllocationsAreBounded)
{
    struct Case {
        const char* name;
        uint32_t side;
        uint16_t samples;
        uint16_t bits;
        const char* logged;
    };
    const Case cases[] = {
        // One 2048-row strip of 16384 16-bit samples a pixel: 128 GiB for libtiff's buffer.
        {"huge strip", 2048, 16384, 16, "TIFF image of 2048 x 2048 pixels refused: _TIFFmallocExt: Memory allocation"},
        {"huge picture", 100000, 4, 8,
         "TIFF: 100000 x 100000 pixels, a side longer than the 16384 pixels of the largest texture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = fixtures::writeTiff(false, [&](TIFF* tif) {
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.side);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, c.side);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
            // Puts the whole picture into one strip, so a buffer for one strip has to be as large
            // as the decoded picture: 2048 * 2048 * 16384 samples * 2 bytes = 2^37 bytes in the
            // first case.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, c.side);
            // The samples beyond red, green and blue have to be declared as extra: 1 for four
            // samples, 16381 for 16384. A case needs at least 3 samples, since the unsigned
            // subtraction would wrap to a huge count below that.
            const std::vector<uint16_t> extra(c.samples - 3u, EXTRASAMPLE_UNSPECIFIED);
            // TIFFSetField is variadic, so nothing converts its arguments. The cast gives the
            // count the 16-bit type libtiff reads for this tag, where a plain size_t would not
            // match.
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(extra.size()), extra.data());
            unsigned char strip[64] = {};
            // Stores 64 raw bytes without running the encoder, so the file stays tiny whatever
            // size its header names.
            TIFFWriteRawStrip(tif, 0, strip, sizeof(strip));
        });
        ASSERT_FALSE(file.empty());
        kite_test::LogCapture logs;
        ImagePtr image = newImage();
        EXPECT_FALSE(image->initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        EXPECT_EQ(image->getData(), nullptr);
        // Returning false is not enough, since other faults in the file could cause that too. The
        // line shows that the refusal came from the limit the case is about.
        EXPECT_TRUE(logs.contains(c.logged));
    }
}

TEST(Image, Webp)
{
    Bytes rgba = fixtures::testPicture(6, 4, 4);
    const Bytes lossless = fixtures::encodeWebpLosslessRgba(6, 4, rgba);
    ImagePtr image = newImage();
    ASSERT_TRUE(image->initWithImageData(lossless.data(), static_cast<ssize_t>(lossless.size())));
    EXPECT_EQ(image->getFileType(), Image::Format::WEBP);
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_TRUE(image->hasPremultipliedAlpha());
    // libwebp premultiplies as c * a / 255, within one step.
    Bytes premultiplied = rgba;
    for (size_t i = 0; i < premultiplied.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            // For example, 200 at alpha 128 gives 25600 / 255 = 100. The integer division drops
            // the remainder, and the tolerance of 1 below covers a library that rounds
            // differently.
            premultiplied[i + c] = static_cast<unsigned char>(rgba[i + c] * rgba[i + 3] / 255);
        }
    }
    EXPECT_LE(maxDifference(pixelsOf(image.get()), premultiplied), 1);

    const Bytes rgb = fixtures::testPicture(16, 16, 3);
    const Bytes lossy = fixtures::encodeWebpLossyRgb(16, 16, rgb, 100);
    image = newImage();
    ASSERT_TRUE(image->initWithImageData(lossy.data(), static_cast<ssize_t>(lossy.size())));
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGB888);
    EXPECT_EQ(image->getDataLen(), 16 * 16 * 3);
    EXPECT_FALSE(image->hasPremultipliedAlpha());
    // The bound is wide because lossy WebP stores colour at half resolution even at quality 100,
    // which shifts bytes where neighbouring pixels differ in colour.
    EXPECT_LE(maxDifference(pixelsOf(image.get()), rgb), 24);

    image = newImage();
    // The start of the file is intact, so it is still recognised as WebP; the load has to fail
    // because the data ends ten bytes early.
    EXPECT_FALSE(image->initWithImageData(lossy.data(), static_cast<ssize_t>(lossy.size() - 10)));
}

// The wrappers are removed before the format is looked at.
TEST(Image, GzipAndKtzWrappedPng)
{
    const Bytes png = fixtures::encodePng(3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, fixtures::testPicture(3, 2, 4));
    ImagePtr plain = newImage();
    ASSERT_TRUE(plain->initWithImageData(png.data(), static_cast<ssize_t>(png.size())));
    for (const Bytes& wrapped : {fixtures::gzip(png), fixtures::ktz(png)}) {
        ImagePtr image = newImage();
        ASSERT_TRUE(image->initWithImageData(wrapped.data(), static_cast<ssize_t>(wrapped.size())));
        // The type reported is that of the picture inside, not of the wrapper.
        EXPECT_EQ(image->getFileType(), Image::Format::PNG);
        EXPECT_EQ(pixelsOf(image.get()), pixelsOf(plain.get()));
    }
    // A wrapper whose content cannot be unwrapped fails the load.
    Bytes brokenGzip = fixtures::gzip(png);
    // The first half keeps the gzip signature, so the data is still taken for gzip, but its
    // compressed stream breaks off.
    brokenGzip.resize(brokenGzip.size() / 2);
    ImagePtr image = newImage();
    EXPECT_FALSE(image->initWithImageData(brokenGzip.data(), static_cast<ssize_t>(brokenGzip.size())));
}

TEST(Image, TgaThroughTheImage)
{
    // TGA stores blue first, so the stored 3, 2, 1 has to come out as 1, 2, 3. The order of the
    // pixels themselves is unchanged.
    const Bytes file = fixtures::tga(2, 2, 2, 24, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10});
    ImagePtr image = newImage();
    ASSERT_TRUE(image->initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
    EXPECT_EQ(image->getFileType(), Image::Format::TGA);
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGB888);
    EXPECT_EQ(image->getDataLen(), 12);
    EXPECT_FALSE(image->hasPremultipliedAlpha());
    EXPECT_EQ(pixelsOf(image.get()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

    struct Case {
        Bytes file;
        PixelFormat format;
    };
    // The last entry is run-length coded: in 0x81 the high bit marks a repeated pixel and the low
    // seven bits hold the count less one, so the single pixel that follows fills both pixels of
    // the 2 x 1 picture.
    const Case loads[] = {
        {fixtures::tga(2, 1, 1, 32, {1, 2, 3, 4}), PixelFormat::RGBA8888},
        {fixtures::tga(2, 1, 1, 16, {0x1F, 0x80}), PixelFormat::RGB5A1},
        {fixtures::tga(3, 1, 1, 8, {9}), PixelFormat::I8},
        {fixtures::tga(10, 2, 1, 32, {0x81, 1, 2, 3, 4}), PixelFormat::RGBA8888},
    };
    for (const Case& c : loads) {
        image = newImage();
        ASSERT_TRUE(image->initWithImageData(c.file.data(), static_cast<ssize_t>(c.file.size())));
        EXPECT_EQ(image->getRenderFormat(), c.format);
    }
    const Bytes refusals[] = {
        fixtures::tga(3, 1, 1, 16, {1, 2}),   // grey must be 8 bits
        fixtures::tga(2, 1, 1, 8, {1}),       // true colour of 8 bits
        fixtures::tga(1, 1, 1, 8, {1}),       // colour-mapped
        {'J', 'U', 'N', 'K', 0, 0, 0, 0},     // unrecognised, third byte not 2, 3 or 10
    };
    for (const Bytes& bytes : refusals) {
        image = newImage();
        EXPECT_FALSE(image->initWithImageData(bytes.data(), static_cast<ssize_t>(bytes.size())));
        EXPECT_EQ(image->getData(), nullptr);
    }
}

TEST(Image, RawData)
{
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ImagePtr image = newImage();
    ASSERT_TRUE(image->initWithRawData(pixels.data(), 16, 2, 2, 8, true));
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_EQ(image->getDataLen(), 16);
    EXPECT_TRUE(image->hasPremultipliedAlpha());
    EXPECT_EQ(image->getFileType(), Image::Format::UNKNOWN);
    // The bytes come back as given although the flag is true: the flag records that the caller's
    // pixels are premultiplied and does not cause a multiplication.
    EXPECT_EQ(pixelsOf(image.get()), pixels);

    struct Case {
        ssize_t length;
        int width, height;
    };
    // 2 x 2 pixels of 4 bytes need 16, so 15 is one short. -2 x -2 has a positive product, so each
    // side must be checked and not just the area. 2^30 x 2^30 pixels need 2^62 bytes, which cut to
    // 32 bits is 0 and would seem to fit.
    const Case refusals[] = {{16, 0, 2}, {16, 2, 0}, {16, -2, -2}, {15, 2, 2}, {-1, 1, 1},
                             {16, 1 << 30, 1 << 30}}; // far more pixels than the bytes given
    for (const Case& c : refusals) {
        image = newImage();
        EXPECT_FALSE(image->initWithRawData(pixels.data(), c.length, c.width, c.height, 8, false))
            << c.length << " " << c.width << "x" << c.height;
        EXPECT_EQ(image->getData(), nullptr);
    }
}

// Files are recognised by their bytes: a PNG named .jpg is still a PNG.
TEST(Image, FilesAreDetectedByContent)
{
    const char* dir = std::getenv("KITE_TEST_TMP");
    // An empty variable counts as unset; otherwise the path below would start at the root folder.
    const std::string base = dir && *dir ? dir : "/tmp";
    // The result is ignored because failing on a folder that already exists is the usual case. A
    // folder that is really unusable shows up when fopen fails below.
    mkdir(base.c_str(), 0755);
    // The process id keeps test runs going on at the same time from writing to or removing each
    // other's file.
    const std::string path = base + "/image-test-" + std::to_string(getpid()) + ".jpg";
    const Bytes png = fixtures::encodePng(2, 2, PNG_COLOR_TYPE_RGB, 8, fixtures::testPicture(2, 2, 3));
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(png.data(), 1, png.size(), f);
    // Closing flushes the buffered bytes to disk, so it has to come before the loads that read the
    // path.
    std::fclose(f);

    ImagePtr image = newImage();
    ASSERT_TRUE(image->initWithFullPath(path));
    EXPECT_EQ(image->getFileType(), Image::Format::PNG);
    EXPECT_EQ(image->getFilePath(), path);
    image = newImage();
    // The same file through the entry point that looks names up; a full path has to come out of
    // that unchanged.
    ASSERT_TRUE(image->initWithImageFile(path));
    EXPECT_EQ(image->getFileType(), Image::Format::PNG);
    EXPECT_EQ(image->getFilePath(), path);
    std::remove(path.c_str());

    image = newImage();
    // The path that loaded a moment ago is now gone, so the failure is due to the missing file and
    // not to its name or content.
    EXPECT_FALSE(image->initWithFullPath(path));
    image = newImage();
    EXPECT_FALSE(image->initWithImageFile("no-such-picture.png"));
    // Comes after the last load, so that the shared instance and what it holds do not carry over
    // into tests that run later in the same process.
    FileUtils::destroyInstance();
}
