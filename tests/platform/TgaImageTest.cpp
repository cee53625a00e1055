/*
 * Builds TGA files in memory, decodes them with loadTgaBuffer and checks the status, the size and
 * the decoded bytes. A test makes the leading bytes with tgaHeader, appends pixel data or
 * run-length packets, decodes through load into an owning pointer and copies the result out with
 * pixels. Refused data still yields an image object, which carries the status and a null
 * imageData; a null buffer yields no object. LogCapture has to exist before the load whose message
 * is looked for.
 */
#include "platform/TgaImage.h"

#include "foundation/LogCapture.h"
#include "platform/ImageFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace kite;
using kite_test::LogCapture;

namespace {

// The image and its pixel block are two allocations that are given back with free, not delete. The
// block goes first because its pointer lives inside the image; for a refused file it is null,
// which free accepts.
struct TgaDeleter {
    void operator()(TgaImage* image) const
    {
        if (image) {
            std::free(image->imageData);
            std::free(image);
        }
    }
};
using TgaPtr = std::unique_ptr<TgaImage, TgaDeleter>;

std::vector<unsigned char> tgaHeader(unsigned char type, unsigned width, unsigned height, unsigned char depth,
                                     unsigned char descriptor = 0)
{
    // The empty list leaves the pixel data out, so a test can append its own bytes, cut them short
    // or send the header alone.
    return fixtures::tga(type, width, height, depth, {}, descriptor);
}

TgaPtr load(const std::vector<unsigned char>& bytes)
{
    return TgaPtr(loadTgaBuffer(bytes.data(), bytes.size()));
}

std::vector<unsigned char> pixels(const TgaPtr& tga)
{
    // Call this only after the status was found Ok, since a refused image has no block to copy.
    // The cast makes the product a size_t, and the depth is in bits: 2 x 2 pixels of 24 bits give
    // 2 * 2 * 3 = 12 bytes.
    const size_t size = static_cast<size_t>(tga->width) * tga->height * (tga->pixelDepth / 8);
    return std::vector<unsigned char>(tga->imageData, tga->imageData + size);
}

// Two rows of two BGR pixels, bottom row first as TGA stores them.
const std::vector<unsigned char> kBgrRows = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};

} // namespace

TEST(TgaImage, UncompressedTrueColourSwapsToRgb)
{
    // With descriptor 0 the rows keep their stored order, so only the first and third byte of each
    // pixel change places: 3, 2, 1 becomes 1, 2, 3.
    std::vector<unsigned char> file = tgaHeader(2, 2, 2, 24);
    file.insert(file.end(), kBgrRows.begin(), kBgrRows.end());
    TgaPtr tga = load(file);
    ASSERT_EQ(tga->status, TgaStatus::Ok);
    EXPECT_EQ(tga->width, 2);
    EXPECT_EQ(tga->height, 2);
    EXPECT_EQ(pixels(tga), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

    // Eleven of the twelve pixel bytes remain. One missing byte is enough to refuse the picture
    // and leave no block behind.
    file.pop_back();
    tga = load(file);
    EXPECT_EQ(tga->status, TgaStatus::ReadError);
    EXPECT_EQ(tga->imageData, nullptr);
}

TEST(TgaImage, RowsStoredTopFirstAreReversed)
{
    // Bit 0x20 of the descriptor says that the top row is stored first. The rows are exchanged to
    // give the usual bottom-first order, so the stored first row, 3 2 1 6 5 4, comes out last as 1
    // 2 3 4 5 6.
    std::vector<unsigned char> file = tgaHeader(2, 2, 2, 24, 0x20);
    file.insert(file.end(), kBgrRows.begin(), kBgrRows.end());
    TgaPtr tga = load(file);
    ASSERT_EQ(tga->status, TgaStatus::Ok);
    EXPECT_EQ(tga->flipped, 0);
    EXPECT_EQ(pixels(tga), (std::vector<unsigned char>{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
}

TEST(TgaImage, SixteenBitPixelsBecomeOpaqueRgb5A1AndGreyStaysAsStored)
{
    // A1R5G5B5: blue with the attribute bit set, then green without it.
    std::vector<unsigned char> file = tgaHeader(2, 2, 1, 16);
    // The words are little-endian, 0x801F and 0x03E0. Blue 31 moves up one bit to 0x003E and green
    // 31 lands at 0x07C0; the lowest bit is alpha and is set for both, whatever the attribute bit
    // was, giving 0x003F and 0x07C1.
    file.insert(file.end(), {0x1F, 0x80, 0xE0, 0x03});
    TgaPtr tga = load(file);
    ASSERT_EQ(tga->status, TgaStatus::Ok);
    uint16_t words[2];
    // Copying into 16-bit words compares the pixels in the machine's own byte order and needs no
    // alignment of the block.
    std::memcpy(words, tga->imageData, sizeof(words));
    EXPECT_EQ(words[0], 0x003F);
    EXPECT_EQ(words[1], 0x07C1);

    file = tgaHeader(3, 3, 1, 8);
    file.insert(file.end(), {10, 20, 30});
    tga = load(file);
    ASSERT_EQ(tga->status, TgaStatus::Ok);
    EXPECT_EQ(pixels(tga), (std::vector<unsigned char>{10, 20, 30}));
}

TEST(TgaImage, RunLengthPackets)
{
    // A run of two, then a raw packet of two.
    std::vector<unsigned char> file = tgaHeader(10, 4, 1, 32);
    // The high bit of a packet's first byte marks a run and the low seven bits hold the count less
    // one. 0x81 repeats one BGRA pixel twice, 0x01 is followed by two pixels of their own; alpha
    // keeps its place in the swap.
    file.insert(file.end(), {0x81, 30, 20, 10, 255, 0x01, 3, 2, 1, 128, 6, 5, 4, 64});
    TgaPtr tga = load(file);
    ASSERT_EQ(tga->status, TgaStatus::Ok);
    EXPECT_EQ(pixels(tga), (std::vector<unsigned char>{10, 20, 30, 255, 10, 20, 30, 255, 1, 2, 3, 128, 4, 5, 6, 64}));

    // Cut inside the raw packet: refused, not shown with the unreached pixels blank.
    file.resize(file.size() - 6);
    LogCapture logs;
    tga = load(file);
    EXPECT_EQ(tga->status, TgaStatus::ReadError);
    EXPECT_EQ(tga->imageData, nullptr);
    // Eight of the fourteen bytes are left: the 5-byte run, the raw packet's first byte and two
    // bytes of its first pixel. So the count in the message is the run's 2 pixels.
    EXPECT_TRUE(logs.contains("TGA: the data ends early: its run-length packets give 2 of the 4 pixels"));
}

TEST(TgaImage, RunLengthSizeIsBoundedByTheBestPacking)
{
    // One packet of 1 + 4 bytes gives at most 128 pixels: 128 load, 129 are refused.
    const std::vector<unsigned char> run = {0xFF, 1, 2, 3, 4};
    // 0xFF is a run with the largest count a packet can state, 0x7F + 1 = 128.
    for (unsigned width : {128u, 129u}) {
        SCOPED_TRACE(width);
        std::vector<unsigned char> file = tgaHeader(10, width, 1, 32);
        file.insert(file.end(), run.begin(), run.end());
        TgaPtr tga = load(file);
        EXPECT_EQ(tga->status, width == 128 ? TgaStatus::Ok : TgaStatus::ReadError);
    }
}

TEST(TgaImage, Refusals)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        TgaStatus status;
        // Null means that the case checks the status alone and looks for no message.
        const char* logged = nullptr;
    };
    // A TGA header is 18 bytes long, so 17 bytes lack just the last one, the descriptor.
    std::vector<unsigned char> seventeen = tgaHeader(2, 1, 1, 24);
    seventeen.resize(17);
    // The packet is complete, a first byte and five bytes of pixel, so the depth is the reason for
    // the refusal and not missing data.
    std::vector<unsigned char> deep = tgaHeader(10, 1, 1, 40);
    deep.insert(deep.end(), {0x80, 1, 2, 3, 4, 5});
    std::vector<unsigned char> greyAsColour = tgaHeader(2, 2, 1, 8);
    greyAsColour.insert(greyAsColour.end(), {1, 2});
    // Any buffer of another format ends here: 1000 bytes that would name a 3.3 GB picture.
    std::vector<unsigned char> cutInsideItsId = tgaHeader(2, 1, 1, 24);
    // The first header byte is the length of the image ID. It announces ten bytes where three
    // follow.
    cutInsideItsId[0] = 10;
    cutInsideItsId.insert(cutInsideItsId.end(), {'k', 'i', 't'});
    // After the 18-byte header 982 bytes remain. A packet takes at least 1 + 4 bytes for 128
    // pixels, so 982 / 5 = 196 whole packets hold at most 196 * 128 = 25088 pixels.
    std::vector<unsigned char> textAsRunLength = tgaHeader(10, 29812, 28261, 32);
    textAsRunLength.resize(1000, 'x');
    const Case cases[] = {
        {"two bytes", {0, 0}, TgaStatus::MemoryError},
        {"no descriptor byte", seventeen, TgaStatus::MemoryError},
        {"colour-mapped", tgaHeader(1, 1, 1, 8), TgaStatus::IndexedColour},
        {"unknown type", tgaHeader(7, 1, 1, 24), TgaStatus::UnsupportedType},
        {"zero width", tgaHeader(2, 0, 4, 24), TgaStatus::MemoryError},
        {"zero height", tgaHeader(10, 4, 0, 24), TgaStatus::MemoryError},
        {"pixels wider than the run buffer", deep, TgaStatus::UnsupportedType, "TGA: 40-bit pixels refused"},
        {"8-bit true colour", greyAsColour, TgaStatus::UnsupportedType, "TGA: 8-bit pixels refused for image type 2"},
        {"16-bit grey", tgaHeader(3, 1, 1, 16), TgaStatus::UnsupportedType, "TGA: 16-bit pixels refused for image type 3"},
        {"cut inside its image ID", cutInsideItsId, TgaStatus::ReadError,
         "TGA: the data ends early, inside its 10-byte image ID"},
        {"more run-length pixels than the bytes can pack", textAsRunLength, TgaStatus::ReadError,
         "TGA: 29812 x 28261 pixels refused: 982 bytes of data can hold at most 25088"},
        // The largest picture the header can name, without its pixels: refused before the
        // block is asked for.
        {"largest size, no pixels", tgaHeader(2, 65535, 65535, 32), TgaStatus::ReadError,
         "TGA: 65535 x 65535 pixels refused: 0 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        TgaPtr tga = load(c.bytes);
        ASSERT_NE(tga, nullptr);
        EXPECT_EQ(tga->status, c.status);
        EXPECT_EQ(tga->imageData, nullptr);
        if (c.logged) {
            EXPECT_TRUE(logs.contains(c.logged));
        }
    }
    // A null buffer gives no image to carry a status, even with a size that is not zero.
    EXPECT_EQ(loadTgaBuffer(nullptr, 100), nullptr);
}

TEST(TgaImage, DimensionsAreUnsigned)
{
    // 40000 would be negative as a signed 16-bit width; it is refused as longer than a texture.
    std::vector<unsigned char> file = tgaHeader(3, 40000, 1, 8);
    // One byte per grey pixel makes the data complete, so only the length of the side can cause
    // the refusal. The width is still reported in the image.
    file.resize(file.size() + 40000, 7);
    LogCapture logs;
    TgaPtr tga = load(file);
    EXPECT_EQ(tga->status, TgaStatus::UnsupportedType);
    EXPECT_EQ(tga->width, 40000);
    EXPECT_EQ(tga->imageData, nullptr);
    EXPECT_TRUE(logs.contains("TGA: 40000 x 1 pixels, a side longer than the 16384 pixels of the largest texture"))
        << logs.lines().size();
}
