// What a user is told about a picture that cannot be read, or whose mipmap chain is cut short:
// one line that names the file (or, for bytes from memory, what they are) and the reason.

#include "platform/Image.h"

#include "foundation/LogCapture.h"
#include "host/ScratchDir.h"
#include "platform/ImageFixtures.h"
#include "platform/ImagePeers.h"
#include "platform/ImagePtr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace kite;
using fixtures::allLines;
using fixtures::Bytes;
using fixtures::ImagePtr;
using fixtures::writeFile;
using kite_test::LogCapture;

namespace {

// A DXT1 / ATC block of one opaque colour.
Bytes colourBlock(uint16_t colour)
{
    return {static_cast<unsigned char>(colour), static_cast<unsigned char>(colour >> 8),
            static_cast<unsigned char>(colour), static_cast<unsigned char>(colour >> 8), 0, 0, 0, 0};
}

Bytes blocks(int count)
{
    Bytes out;
    for (int i = 0; i < count; ++i) {
        fixtures::append(out, colourBlock(0xF800));
    }
    return out;
}

} // namespace

// Each loader's refusal, and bytes no loader recognises (read as TGA, which has no signature),
// give exactly one line: the file's path and the reason together.
TEST(ImageRefusalLines, EveryLoaderNamesTheFileAndTheReasonOnce)
{
    const Bytes png = fixtures::encodePng(4, 4, PNG_COLOR_TYPE_RGB, 8, fixtures::testPicture(4, 4, 3));
    Bytes badPngCrc = png;
    badPngCrc[29] ^= 0xFF; // inside IHDR's CRC
    const Bytes cutPng(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 0xFF, 0xD9};
    const Bytes tiff = {'I', 'I', 0x2A, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0};
    const Bytes webp = {'R', 'I', 'F', 'F', 8, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
    Bytes junk(32, 'x');
    std::memcpy(junk.data(), "JUNK", 4);
    const struct {
        const char* name;
        Bytes bytes;
        const char* reason;
        size_t lines = 1; // the unwrapper's own line comes first
    } cases[] = {
        {"crc.png", badPngCrc, "PNG: IHDR: CRC error"},
        {"cut.png", cutPng, "PNG: "},
        {"broken.jpg", jpeg, "JPEG: "},
        {"broken.tif", tiff, "TIFF image refused: "},
        {"broken.webp", webp, "WebP: the bitstream cannot be read"},
        {"rgb555.pvr", fixtures::pvr2(4, 4, 0x14, Bytes(32, 0)), "PVR: pixel type 0x14 is not one it reads"},
        {"short.pkm", fixtures::pkm(8, 8, 8, 8, Bytes(24, 0)), "ETC: the blocks of a 8 x 8 picture run past the data"},
        {"bc4.dds", fixtures::dds(4, 4, 1, "ATI1", Bytes(8, 0)), "DDS pixel format \"ATI1\" refused"},
        {"astc.ktx", fixtures::ktx(0x93B0, 4, 4, 1, {Bytes(16, 0)}), "internal format 0x93B0 is not an ATC format"},
        {"wrapped.png", {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 'n', 'o', 't', ' ', 'z'},
         "gzip: the wrapped picture cannot be inflated", 2},
        {"misnamed.png", junk,
         "no PNG, JPEG, TIFF, WebP, PVR, PKM, DDS or KTX signature, and as TGA: image type 78 is not read"},
        {"cut.tga", Bytes(junk.begin(), junk.begin() + 17), "as TGA: 17 bytes are shorter than the TGA header"},
        {"palette.tga", fixtures::tga(1, 1, 1, 8, {1}), "as TGA: colour-mapped pictures (image type 1)"},
        {"deep.tga", fixtures::tga(2, 1, 1, 8, {1}), "as TGA: 8-bit pixels refused for image type 2"},
        {"short.tga", fixtures::tga(2, 2, 2, 24, Bytes(11, 0)), "as TGA: 2 x 2 pixels refused: 11 bytes"},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile(dir, c.name, c.bytes);
        LogCapture logs;
        ImagePtr image(new Image());
        EXPECT_FALSE(image->initWithFullPath(path));
        ASSERT_EQ(logs.lines().size(), c.lines) << allLines(logs);
        const std::string& line = logs.lines().back();
        EXPECT_EQ(line.rfind("Image: \"" + path + "\" refused: ", 0), 0u) << line;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    }

    // Through the search paths too, and once however the file was named.
    const std::string path = writeFile(dir, "again.png", badPngCrc);
    LogCapture logs;
    ImagePtr image(new Image());
    EXPECT_FALSE(image->initWithImageFile(path));
    ASSERT_EQ(logs.lines().size(), 1u) << allLines(logs);
    EXPECT_NE(logs.lines()[0].find("\"" + path + "\" refused: PNG: IHDR: CRC error"), std::string::npos);
}

// Bytes from memory have no file: the line says what they are.
TEST(ImageRefusalLines, DataFromMemoryIsNamedByItsSize)
{
    const Bytes junk = {'J', 'U', 'N', 'K', 0, 0, 0, 0};
    LogCapture logs;
    ImagePtr image(new Image());
    EXPECT_FALSE(image->initWithImageData(junk.data(), static_cast<ssize_t>(junk.size())));
    ASSERT_EQ(logs.lines().size(), 1u) << allLines(logs);
    EXPECT_EQ(logs.lines()[0].rfind("Image: 8 bytes of image data in memory refused: no PNG, JPEG", 0), 0u)
        << logs.lines()[0];
}

// A header naming more mipmap levels than the data holds: the levels that fit load, with one
// line naming the file; a chain that ends where its header says gives no line.
TEST(ImageRefusalLines, AMipmapChainCutShortIsNamedOnce)
{
    const struct {
        const char* name;
        Bytes bytes;
        int levels;
        const char* said; // null: no line
    } cases[] = {
        {"cut.dds", fixtures::dds(8, 8, 4, "DXT1", blocks(4 + 1)), 2,
         "S3TC: the mipmap chain is cut short: 2 of the 4 levels the header names fit the data"},
        {"cut.ktx", fixtures::ktx(0x8C92, 8, 8, 4, {blocks(4), blocks(1), Bytes(4, 0)}), 2,
         "ATITC: the mipmap chain is cut short: 2 of the 4 levels the header names fit the data"},
        {"whole.dds", fixtures::dds(8, 8, 4, "DXT1", blocks(4 + 1 + 1 + 1)), 4, nullptr},
        {"two.dds", fixtures::dds(8, 8, 2, "DXT1", blocks(4 + 1)), 2, nullptr},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile(dir, c.name, c.bytes);
        LogCapture logs;
        ImagePtr image(new Image());
        ASSERT_TRUE(image->initWithFullPath(path));
        EXPECT_EQ(image->getNumberOfMipmaps(), c.levels);
        if (!c.said) {
            EXPECT_TRUE(logs.lines().empty()) << allLines(logs);
            continue;
        }
        ASSERT_EQ(logs.lines().size(), 1u) << allLines(logs);
        EXPECT_EQ(logs.lines()[0], "Image: \"" + path + "\": " + c.said + "\n");
    }
}
