#include "platform/Image.h"

#include "foundation/Configuration.h"
#include "foundation/LogCapture.h"
#include "platform/ImageFixtures.h"
#include "platform/ImagePtr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace kite;
using fixtures::Bytes;
using fixtures::ImagePtr;
using kite_test::LogCapture;

namespace {

ImagePtr load(const Bytes& file)
{
    ImagePtr image(new Image());
    if (!image->initWithImageData(file.data(), static_cast<ssize_t>(file.size()))) {
        return nullptr;
    }
    return image;
}

// The GPU the loaders ask about: what the platform probe would have found.
class GPU : public ::testing::Test {
protected:
    void SetUp() override { probe(""); }
    void TearDown() override
    {
        Configuration::destroyInstance();
        Image::setPVRImagesHavePremultipliedAlpha(false);
    }
    static void probe(const char* extensions)
    {
        Configuration::GPUInfo info;
        info.extensions = extensions;
        info.maxTextureSize = 4096;
        Configuration::getInstance()->gatherGPUInfo(info);
    }
};

constexpr uint32_t kPvr2Rgba8888 = 0x12;
constexpr uint32_t kPvr2Bgra8888 = 0x1A;
constexpr uint32_t kPvr2Pvrtc4 = 0x19;

// A PVRTC word whose colour A is opaque red and whose modulation is 0 everywhere.
Bytes redPVRTC(int words)
{
    Bytes out;
    for (int i = 0; i < words; ++i) {
        const Bytes word = {0, 0, 0, 0, 0x1E, 0x80, 0x00, 0xFC};
        fixtures::append(out, word);
    }
    return out;
}

// An ETC1 block of one colour: individual mode, both halves (0x88, 0x44, 0xCC) + 2.
const Bytes kEtc1Block = {0x88, 0x44, 0xCC, 0x00, 0, 0, 0, 0};

Bytes repeat(const Bytes& unit, int times)
{
    Bytes out;
    for (int i = 0; i < times; ++i) {
        fixtures::append(out, unit);
    }
    return out;
}

// A DXT1 / ATC block of one opaque colour (c0 = c1 = value, all indices 0).
Bytes colourBlock(uint16_t colour)
{
    return {static_cast<unsigned char>(colour), static_cast<unsigned char>(colour >> 8),
            static_cast<unsigned char>(colour), static_cast<unsigned char>(colour >> 8), 0, 0, 0, 0};
}

} // namespace

TEST_F(GPU, PvrV2PlainLevelKeepsTheFileBytes)
{
    const Bytes pixels = fixtures::testPicture(32, 32, 4);
    const Bytes file = fixtures::pvr2(32, 32, kPvr2Rgba8888, pixels);
    for (bool premultiplied : {false, true}) {
        Image::setPVRImagesHavePremultipliedAlpha(premultiplied);
        ImagePtr image = load(file);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getFileType(), Image::Format::PVR);
        EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
        EXPECT_EQ(image->hasPremultipliedAlpha(), premultiplied);
        EXPECT_FALSE(image->isUnpacked());
        ASSERT_EQ(image->getNumberOfMipmaps(), 1);
        EXPECT_EQ(image->getMipmaps()[0].len, 4096);
        EXPECT_EQ(Bytes(image->getMipmaps()[0].address, image->getMipmaps()[0].address + 4096), pixels);
        EXPECT_FALSE(image->isCompressed());
    }
}

// Plain levels are exactly width x height pixels, also for the thin last levels.
TEST_F(GPU, PvrV2PlainMipmapChain)
{
    const Bytes pixels = fixtures::testPicture(1, (128 + 32 + 8 + 4) / 4, 4);
    ImagePtr image = load(fixtures::pvr2(8, 4, kPvr2Rgba8888, pixels));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->getNumberOfMipmaps(), 4);
    const int lengths[] = {128, 32, 8, 4};
    const unsigned char* expected = image->getData();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(image->getMipmaps()[i].len, lengths[i]) << i;
        EXPECT_EQ(image->getMipmaps()[i].address, expected) << i;
        expected += lengths[i];
    }

    // Seventeen 1 x 1 levels of data: the table holds sixteen.
    ImagePtr many = load(fixtures::pvr2(1, 1, kPvr2Rgba8888, Bytes(17 * 4, 7)));
    ASSERT_TRUE(many);
    EXPECT_EQ(many->getNumberOfMipmaps(), Image::MIPMAP_MAX);
}

TEST_F(GPU, PvrV2PvrtcDecodedWithoutGpuSupport)
{
    // 8 x 8, 4 x 4, 2 x 2 and 1 x 1 levels, each at least 2 x 2 blocks of 8 bytes.
    const Bytes file = fixtures::pvr2(8, 8, kPvr2Pvrtc4, redPVRTC(4 * 4));
    ImagePtr image = load(file);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isUnpacked());
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
    ASSERT_EQ(image->getNumberOfMipmaps(), 4);
    EXPECT_EQ(image->getData(), image->getMipmaps()[0].address);
    EXPECT_EQ(image->getDataLen(), 256);
    const int lengths[] = {256, 64, 16, 4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(image->getMipmaps()[i].len, lengths[i]) << i;
        EXPECT_EQ(Bytes(image->getMipmaps()[i].address, image->getMipmaps()[i].address + 4), (Bytes{255, 0, 0, 255}));
    }

    // With the extension the levels go to the GPU as they are.
    probe("GL_IMG_texture_compression_pvrtc");
    image = load(file);
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->isUnpacked());
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::PVRTC4A);
    EXPECT_TRUE(image->isCompressed());
    ASSERT_EQ(image->getNumberOfMipmaps(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(image->getMipmaps()[i].len, 32);
        EXPECT_EQ(image->getMipmaps()[i].address, image->getData() + 32 * i);
    }
}

TEST_F(GPU, PvrV2Refusals)
{
    struct Case {
        const char* name;
        Bytes file;
    };
    Bytes shortHeader = fixtures::pvr2(2, 2, kPvr2Rgba8888, {});
    shortHeader.resize(51);
    const Case cases[] = {
        {"RGB 555 pixel type", fixtures::pvr2(2, 2, 0x14, Bytes(8, 0))},
        {"level 0 runs past the data", fixtures::pvr2(4, 4, kPvr2Rgba8888, Bytes(63, 0))},
        {"declared length shorter than level 0", fixtures::pvr2(4, 4, kPvr2Rgba8888, Bytes(64, 0), 60)},
        {"no data", fixtures::pvr2(4, 4, kPvr2Rgba8888, {})},
        {"zero width", fixtures::pvr2(0, 4, kPvr2Rgba8888, Bytes(64, 0))},
        {"width above INT_MAX", fixtures::pvr2(0x80000000u, 1, kPvr2Rgba8888, Bytes(64, 0))},
        {"overflowing level size", fixtures::pvr2(1u << 30, 1u << 30, kPvr2Rgba8888, Bytes(64, 0))},
        {"PVRTC of a size that is not a power of two", fixtures::pvr2(12, 8, kPvr2Pvrtc4, redPVRTC(6))},
        {"BGRA8888 without GPU support", fixtures::pvr2(1, 1, kPvr2Bgra8888, Bytes(4, 0))},
        {"51 bytes", shortHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(load(c.file));
    }
    probe("GL_IMG_texture_format_BGRA8888");
    ImagePtr image = load(fixtures::pvr2(1, 1, kPvr2Bgra8888, Bytes(4, 0)));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::BGRA8888);
}

// The declared data length is clamped to the file; the levels stop where the data does.
TEST_F(GPU, PvrV2DeclaredLengthClampedToTheFile)
{
    ImagePtr image = load(fixtures::pvr2(4, 4, kPvr2Rgba8888, Bytes(64 + 10, 0), 100000));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getNumberOfMipmaps(), 1); // the 2 x 2 level needs 16 bytes, 10 are left
}

namespace {

constexpr uint64_t kPvr3Rgba8888 = 0x0808080861626772ull;
constexpr uint64_t kPvr3Rgb555 = 0x0005050500626772ull;
constexpr uint64_t kPvr3Etc1 = 6;
constexpr uint64_t kPvr3Dxt5 = 11;

} // namespace

TEST_F(GPU, PvrV3)
{
    Image::setPVRImagesHavePremultipliedAlpha(true); // version 3 carries its own flag
    const Bytes pixels(16, 9);
    for (uint32_t flags : {0u, 2u}) {
        ImagePtr image = load(fixtures::pvr3(2, 2, kPvr3Rgba8888, 1, pixels, flags, Bytes(5, 'm')));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->hasPremultipliedAlpha(), flags == 2);
        EXPECT_EQ(image->getDataLen(), 16);
        EXPECT_EQ(Bytes(image->getData(), image->getData() + 16), pixels);
    }
    EXPECT_FALSE(load(fixtures::pvr3(4, 4, kPvr3Dxt5, 1, Bytes(16, 0))));
    EXPECT_FALSE(load(fixtures::pvr3(2, 2, kPvr3Rgb555, 1, Bytes(8, 0))));

    // Metadata longer than the file is refused; levels are taken while they fit, at most 16.
    Bytes lyingMetadata = fixtures::pvr3(1, 1, kPvr3Rgba8888, 1, Bytes(4, 0));
    fixtures::putLE32(lyingMetadata, 48, 1000);
    EXPECT_FALSE(load(lyingMetadata));
    ImagePtr partial = load(fixtures::pvr3(2, 2, kPvr3Rgba8888, 3, Bytes(16 + 4, 0)));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->getNumberOfMipmaps(), 2);
    ImagePtr capped = load(fixtures::pvr3(1, 1, kPvr3Rgba8888, 40, Bytes(40 * 4, 0)));
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->getNumberOfMipmaps(), Image::MIPMAP_MAX);
    EXPECT_FALSE(load(fixtures::pvr3(1, 1, kPvr3Rgba8888, 0, Bytes(4, 0))));
}

// ETC1 levels are always decoded (the GPU is never given ETC1), each level reading only the
// blocks it touches.
TEST_F(GPU, PvrV3Etc1IsDecodedInSoftware)
{
    // 8 x 8 (4 blocks), 4 x 4, 2 x 2 and 1 x 1 (1 block each).
    ImagePtr image = load(fixtures::pvr3(8, 8, kPvr3Etc1, 4, repeat(kEtc1Block, 7)));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isUnpacked());
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGB888);
    ASSERT_EQ(image->getNumberOfMipmaps(), 4);
    EXPECT_EQ(image->getDataLen(), 8 * 8 * 3);
    EXPECT_EQ(image->getMipmaps()[3].len, 3);
    EXPECT_EQ(Bytes(image->getData(), image->getData() + 3), (Bytes{0x8A, 0x46, 0xCE}));
    EXPECT_EQ(Bytes(image->getMipmaps()[3].address, image->getMipmaps()[3].address + 3), (Bytes{0x8A, 0x46, 0xCE}));

    // Three blocks cannot cover an 8 x 8 level.
    EXPECT_FALSE(load(fixtures::pvr3(8, 8, kPvr3Etc1, 1, repeat(kEtc1Block, 3))));
}

TEST_F(GPU, EtcInPkm)
{
    // Encoded sizes may exceed the picture by up to 3 pixels.
    ImagePtr image = load(fixtures::pkm(8, 5, 5, 5, repeat(kEtc1Block, 4)));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getFileType(), Image::Format::ETC);
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGB888);
    EXPECT_EQ(image->getDataLen(), 5 * 5 * 3);
    EXPECT_EQ(image->getNumberOfMipmaps(), 0);
    EXPECT_EQ(Bytes(image->getData() + 72, image->getData() + 75), (Bytes{0x8A, 0x46, 0xCE}));

    struct Case {
        const char* name;
        Bytes file;
    };
    Bytes fifteen = fixtures::pkm(4, 4, 4, 4, kEtc1Block);
    fifteen.resize(15);
    const Case refusals[] = {
        {"encoded width 12 for width 5", fixtures::pkm(12, 5, 5, 5, repeat(kEtc1Block, 4))},
        {"blocks missing", fixtures::pkm(8, 8, 5, 5, repeat(kEtc1Block, 3))},
        {"zero width", fixtures::pkm(0, 4, 0, 4, kEtc1Block)},
        {"header cut short", fifteen},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(load(c.file));
    }
}

TEST_F(GPU, S3tcInDds)
{
    // Mipmap count 0 means one level.
    ImagePtr image = load(fixtures::dds(4, 4, 0, "DXT1", colourBlock(0xF800)));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getFileType(), Image::Format::S3TC);
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
    ASSERT_EQ(image->getNumberOfMipmaps(), 1);
    EXPECT_EQ(Bytes(image->getData(), image->getData() + 4), (Bytes{255, 0, 0, 255}));

    // 8 x 8, 4 x 4 and 2 x 2: the last is its block clipped to the level.
    Bytes blocks = repeat(colourBlock(0x001F), 4);
    fixtures::append(blocks, colourBlock(0xF800));
    fixtures::append(blocks, colourBlock(0x07E0));
    image = load(fixtures::dds(8, 8, 3, "DXT1", blocks));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->getNumberOfMipmaps(), 3);
    EXPECT_EQ(image->getDataLen(), 256 + 64 + 16);
    EXPECT_EQ(image->getMipmaps()[1].address, image->getData() + 256);
    EXPECT_EQ(image->getMipmaps()[2].len, 16);
    EXPECT_EQ(Bytes(image->getMipmaps()[1].address, image->getMipmaps()[1].address + 4), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(Bytes(image->getMipmaps()[2].address, image->getMipmaps()[2].address + 16), repeat({0, 255, 0, 255}, 4));

    // The second level cut short: only the first is taken.
    blocks.resize(4 * 8 + 4);
    image = load(fixtures::dds(8, 8, 3, "DXT1", blocks));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getNumberOfMipmaps(), 1);

    // Codes the decoder does not read are refused by name, whatever their block size: BC4
    // has DXT1's 8-byte blocks, BC7 and a DX10 header DXT5's 16.
    const struct {
        const char* fourCC;
        size_t blockBytes;
        const char* named;
    } unknownCodes[] = {
        {"ATI1", 8, "\"ATI1\""},
        {"BC7U", 16, "\"BC7U\""},
        {"DX10", 16, "\"DX10\""},
        {"\0\0\0\0", 4, "0x00000000"}, // uncompressed RGB or luminance pixels
    };
    for (const auto& c : unknownCodes) {
        SCOPED_TRACE(c.named);
        LogCapture logs;
        EXPECT_FALSE(load(fixtures::dds(4, 4, 1, c.fourCC, Bytes(c.blockBytes, 0xFF))));
        EXPECT_TRUE(logs.contains(std::string("DDS pixel format ") + c.named + " refused"));
    }

    Bytes shortHeader = fixtures::dds(4, 4, 1, "DXT1", {});
    shortHeader.resize(127);
    const Bytes refusals[] = {
        shortHeader,
        fixtures::dds(4, 4, 1, "DXT5", Bytes(15, 0)),
        fixtures::dds(0, 4, 1, "DXT1", Bytes(8, 0)),
        fixtures::dds(0x80000000u, 4, 1, "DXT1", Bytes(8, 0)),
        fixtures::dds(65536, 65536, 1, "DXT1", Bytes(8, 0)),
    };
    for (const Bytes& file : refusals) {
        EXPECT_FALSE(load(file));
    }
}

TEST_F(GPU, AtitcInKtx)
{
    // ATC's first colour keeps its highest 5-bit field in byte 2.
    const Bytes file = fixtures::ktx(0x8C92, 4, 4, 1, {colourBlock(0x7C00)}, Bytes(8, 'k'));
    ImagePtr image = load(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getFileType(), Image::Format::ATITC);
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
    ASSERT_EQ(image->getNumberOfMipmaps(), 1);
    EXPECT_EQ(Bytes(image->getData(), image->getData() + 4), (Bytes{0, 0, 248, 255}));

    // Levels are preceded by their size words; with the extension they stay compressed.
    probe("GL_AMD_compressed_ATC_texture");
    const Bytes twoLevels = fixtures::ktx(0x87EE, 8, 4, 2, {Bytes(32, 1), Bytes(16, 2)});
    image = load(twoLevels);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::ATC_INTERPOLATED_ALPHA);
    EXPECT_TRUE(image->isCompressed());
    ASSERT_EQ(image->getNumberOfMipmaps(), 2);
    EXPECT_EQ(image->getDataLen(), 32 + 4 + 16);
    EXPECT_EQ(image->getMipmaps()[0].len, 32);
    EXPECT_EQ(image->getMipmaps()[1].address, image->getData() + 36);
    EXPECT_EQ(image->getMipmaps()[1].address[0], 2);

    Bytes shortHeader = file;
    shortHeader.resize(63);
    Bytes lyingKeyValues = file;
    fixtures::putLE32(lyingKeyValues, 60, 100000);
    Bytes noRoomForSizeWord = fixtures::ktx(0x8C92, 4, 4, 1, {});
    noRoomForSizeWord.resize(66);
    const Bytes refusals[] = {
        shortHeader,
        lyingKeyValues,
        noRoomForSizeWord,
        fixtures::ktx(0x8C92, 4, 4, 0, {colourBlock(0)}),        // no level at all
        fixtures::ktx(0x8C92, 8, 8, 1, {Bytes(24, 0)}),          // level 0 needs 32 bytes
        fixtures::ktx(0x9274, 4, 4, 1, {Bytes(8, 0)}),           // not an ATC format
        fixtures::ktx(0x8C92, 0, 4, 1, {Bytes(8, 0)}),
    };
    LogCapture logs;
    for (const Bytes& bad : refusals) {
        EXPECT_FALSE(load(bad));
    }
    EXPECT_TRUE(logs.contains("ATITC: internal format 0x9274 is not an ATC format"));
}
