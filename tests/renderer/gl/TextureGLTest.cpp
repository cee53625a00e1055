// Textures on a real GL: every uncompressed pixel format uploaded and read back pixel by pixel
// (drawn with nearest filtering into the test's own target), the upload's size checks, the
// separate alpha texture and the text path.

#include "GLCallCounter.h"
#include "RendererGLSupport.h"

#include "foundation/Log.h"
#include "platform/Image.h"
#include "platform/ImageFixtures.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLProgramStateCache.h"
#include "renderer/QuadCommand.h"
#include "renderer/Texture2D.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

using namespace kite;
using namespace kite::gltest;
using PF = Texture2D::PixelFormat;
using Bytes = std::vector<unsigned char>;

namespace {

// Screen pixels along each side of a drawn texel. Reading the middle of such a block keeps the
// sample clear of the edges shared with neighbouring texels.
constexpr int kCell = 8;

// A 3 x 2 picture (not a power of two), one row of bright and one of dark pixels.
const Bytes kPicture = {
    200, 100, 50, 255, 8, 130, 250, 127, 255, 255, 255, 0,
    16, 32, 64, 200, 255, 0, 0, 255, 90, 180, 30, 60,
};

// Scales a channel of the given width up to 0..255, rounding to nearest. For example, 200 cut to 5
// bits is 25, and 25 * 255 / 31 gives 206, not the original 200.
int expand(unsigned value, int bits)
{
    const unsigned max = (1u << bits) - 1;
    return static_cast<int>(std::lround(value * 255.0 / max));
}

// What a texel of the picture reads back as once stored in the format.
Pixel stored(const unsigned char* rgba, PF format)
{
    const unsigned r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3];
    // Integer luma with weights that add up to 1000; the 500 rounds to nearest. The first texel
    // (200, 100, 50) gives 124700 / 1000 = 124.
    const int luma = static_cast<int>((299 * r + 587 * g + 114 * b + 500) / 1000);
    switch (format) {
    case PF::RGBA8888:
    case PF::BGRA8888:
        // Both byte orders expect the same result, because the texture is sampled and read back by
        // channel and not by position in memory.
        return {int(r), int(g), int(b), int(a)};
    case PF::RGB888:
        return {int(r), int(g), int(b), 255};
    case PF::RGB565:
        // A format without alpha bits samples with alpha 1, hence the fixed 255. Green keeps 6
        // bits: 100 becomes 25 and reads back as 101.
        return {expand(r >> 3, 5), expand(g >> 2, 6), expand(b >> 3, 5), 255};
    case PF::RGBA4444:
        return {expand(r >> 4, 4), expand(g >> 4, 4), expand(b >> 4, 4), expand(a >> 4, 4)};
    case PF::RGB5A1:
        // The single alpha bit is the top bit of the 8-bit alpha: the picture's 127 falls just
        // below the threshold and reads as 0, while its 200 reads as 255.
        return {expand(r >> 3, 5), expand(g >> 3, 5), expand(b >> 3, 5), a >= 128 ? 255 : 0};
    case PF::A8:
        // An alpha-only texture samples its colour channels as zero.
        return {0, 0, 0, int(a)};
    case PF::I8:
        return {luma, luma, luma, 255};
    case PF::AI88:
        return {luma, luma, luma, int(a)};
    default:
        return {-1, -1, -1, -1};
    }
}

// Tests draw a texture into the target and compare pixels. A call to draw must come before texel,
// which uses the height draw stored to turn rows the right way up; tests that use drawOn directly
// read with pixelAt instead.
class TextureGLTest : public PixelGLFixture {
protected:
    void TearDown() override
    {
        // The default format is static and outlives the test, so it is put back here, where a
        // failed ASSERT in the test body cannot skip it.
        Texture2D::setDefaultAlphaPixelFormat(PF::AUTO);
        PixelGLFixture::TearDown();
    }

    // The caller gets no reference to release, since the autorelease pool holds the one from new.
    // Nearest filtering is chosen before the upload and stays in force through it, so neighbouring
    // texels do not blend into the values compared.
    static Texture2D* newTexture()
    {
        auto* texture = new Texture2D();
        texture->autorelease();
        texture->setAliasTexParameters();
        return texture;
    }

    // Draws the texture with kCell x kCell pixels a texel, first row on top, and reads texel
    // (x, y) back.
    void draw(Texture2D* texture, const char* program = GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP)
    {
        // The 3 x 2 picture therefore covers 24 x 16 pixels.
        drawOn(texture, static_cast<float>(texture->getPixelsWide() * kCell),
               static_cast<float>(texture->getPixelsHigh() * kCell), program);
        _drawnHeight = texture->getPixelsHigh();
    }

    // The whole texture on w x h pixels from the target's bottom-left corner.
    void drawOn(Texture2D* texture, float w, float h,
                const char* program = GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP)
    {
        const Color4B white(255, 255, 255, 255);
        // The first uploaded row lies at v = 0, so giving v = 0 to the top corners puts that row
        // on top, although the target's y axis points up.
        _quad.tl = {Vec3(0, h, 0), white, Tex2F{0, 0}};
        _quad.bl = {Vec3(0, 0, 0), white, Tex2F{0, 1}};
        _quad.tr = {Vec3(w, h, 0), white, Tex2F{1, 0}};
        _quad.br = {Vec3(w, 0, 0), white, Tex2F{1, 1}};
        // With blending disabled the sampled alpha lands in the target as it is, instead of mixing
        // the colour with what was drawn before. Passing the texture along with the program name
        // lets a texture with separate alpha get the matching variant.
        _command.init(0, texture, GLProgramState::getOrCreateWithGLProgramName(program, texture), BlendFunc::DISABLE,
                      &_quad, 1, Mat4::IDENTITY, 0);
        // The renderer is given the address of the command and draws it in the render call that
        // follows, after which the command and the quad can be filled again for the next draw.
        renderer->addCommand(&_command);
        renderer->render();
    }

    Pixel texel(int x, int y) const
    {
        // Target rows count from the bottom, texel rows from the top. In the 3 x 2 picture, texel
        // (1, 0) is read at x = 1 * 8 + 4 = 12 and y = (2 - 1 - 0) * 8 + 4 = 12.
        return pixelAt(x * kCell + kCell / 2, (_drawnHeight - 1 - y) * kCell + kCell / 2);
    }

    // Returns the alignment still set in GL, which after an upload is the one that upload used.
    static GLint unpackAlignment()
    {
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        return alignment;
    }

private:
    // The command takes the quad by address and the renderer takes the command by address, so both
    // are members and not locals of drawOn.
    V3F_C4B_T2F_Quad _quad;
    QuadCommand _command;
    int _drawnHeight = 0;
};

} // namespace

TEST_F(TextureGLTest, EveryUncompressedFormatUploadsAndReadsBackPixelByPixel)
{
    // BGRA8888 is absent because its upload depends on the GL; the test of refused uploads checks
    // it against the reported support instead.
    const PF formats[] = {PF::RGBA8888, PF::RGB888, PF::RGB565, PF::A8,     PF::I8,
                          PF::AI88,     PF::RGBA4444, PF::RGB5A1};
    for (PF format : formats) {
        unsigned char* data = nullptr;
        ssize_t length = 0;
        ASSERT_EQ(Texture2D::convertDataToFormat(kPicture.data(), static_cast<ssize_t>(kPicture.size()), PF::RGBA8888,
                                                 format, &data, &length),
                  format);
        Texture2D* texture = newTexture();
        ASSERT_TRUE(texture->initWithData(data, length, format, 3, 2, Size(3, 2))) << static_cast<int>(format);
        // A conversion that has nothing to change can hand back the input pointer, which must not
        // be freed. Otherwise the buffer came from malloc and belongs to the caller.
        if (data != kPicture.data()) {
            std::free(data);
        }
        EXPECT_EQ(texture->getPixelFormat(), format);
        EXPECT_EQ(texture->getBitsPerPixelForFormat(), static_cast<unsigned>(Texture2D::getPixelFormatInfoMap().at(format).bpp));
        draw(texture);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                // Four bytes a texel, three texels a row: texel (1, 1) starts at byte (1 * 3 + 1)
                // * 4 = 16. The tolerance of 1 allows for the GL rounding differently when it
                // widens short channels.
                EXPECT_TRUE(near(texel(x, y), stored(&kPicture[static_cast<size_t>((y * 3 + x) * 4)], format), 1))
                    << "format " << static_cast<int>(format) << " texel " << x << ", " << y;
            }
        }
    }
}

TEST_F(TextureGLTest, ImagesBecomeTexturesInTheRequestedFormatOrTheirOwn)
{
    Image* rgba = new Image();
    rgba->autorelease();
    ASSERT_TRUE(rgba->initWithRawData(kPicture.data(), static_cast<ssize_t>(kPicture.size()), 3, 2, 8));

    const struct {
        PF requested;
        // AUTO and NONE both keep the format the image already has.
        PF uploaded;
    } cases[] = {{PF::AUTO, PF::RGBA8888}, {PF::NONE, PF::RGBA8888}, {PF::RGBA4444, PF::RGBA4444},
                 {PF::RGB5A1, PF::RGB5A1}, {PF::A8, PF::A8}, {PF::RGB565, PF::RGB565}};
    for (const auto& c : cases) {
        Texture2D* texture = newTexture();
        ASSERT_TRUE(texture->initWithImage(rgba, c.requested));
        EXPECT_EQ(texture->getPixelFormat(), c.uploaded);
        draw(texture);
        // Byte 4 starts the texel (8, 130, 250, 127). As RGBA4444 it should read (0, 136, 255,
        // 119), and as RGB5A1 its alpha drops to 0, so a wrong conversion shows.
        EXPECT_TRUE(near(texel(1, 0), stored(&kPicture[4], c.uploaded), 1)) << static_cast<int>(c.requested);
    }

    // Grey, grey with alpha and RGB pictures keep their formats when nothing is asked for.
    const struct {
        int colourType;
        int channels;
        PF format;
    } pngs[] = {{PNG_COLOR_TYPE_GRAY, 1, PF::I8}, {PNG_COLOR_TYPE_GRAY_ALPHA, 2, PF::AI88}, {PNG_COLOR_TYPE_RGB, 3, PF::RGB888}};
    for (const auto& p : pngs) {
        const fixtures::Bytes rows = fixtures::testPicture(3, 2, p.channels);
        const fixtures::Bytes file = fixtures::encodePng(3, 2, p.colourType, 8, rows);
        Image image;
        ASSERT_TRUE(image.initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        Texture2D* texture = newTexture();
        ASSERT_TRUE(texture->initWithImage(&image));
        EXPECT_EQ(texture->getPixelFormat(), p.format);
        // Rows of 3 and 9 bytes are odd and need alignment 1; the 6-byte rows of grey with alpha
        // allow 2.
        EXPECT_EQ(unpackAlignment(), p.channels == 2 ? 2 : 1) << "rows of " << 3 * p.channels << " bytes";
        draw(texture);
        // The expected colour comes from the decoded image and not from the PNG's source rows, so
        // whatever decoding does to the pixels is not held against the upload.
        const unsigned char* first = image.getData();
        const Pixel expected = p.channels == 1 ? Pixel{first[0], first[0], first[0], 255}
                               : p.channels == 2 ? Pixel{first[0], first[0], first[0], first[1]}
                                                 : Pixel{first[0], first[1], first[2], 255};
        EXPECT_TRUE(near(texel(0, 0), expected, 1)) << p.channels;
    }
}

// The alignment is the largest of 8, 4, 2 and 1 that divides the bytes in a row: 9 gives 1, 8
// gives 8, 4 gives 4, and 2 and 6 give 2. With too large a value GL would expect padding after
// each row and read the following rows from the wrong place.
TEST_F(TextureGLTest, UnpackAlignmentFollowsTheRowSize)
{
    const struct {
        PF format;
        int width;
        GLint alignment;
    } cases[] = {{PF::RGB888, 3, 1}, {PF::RGBA8888, 2, 8}, {PF::RGBA8888, 1, 4}, {PF::RGB565, 1, 2}, {PF::A8, 6, 2}};
    // More than the longest row here, which has 9 bytes: surplus data is accepted, and only too
    // little is refused.
    const Bytes zeros(64, 0);
    for (const auto& c : cases) {
        Texture2D* texture = newTexture();
        ASSERT_TRUE(texture->initWithData(zeros.data(), static_cast<ssize_t>(zeros.size()), c.format, c.width, 1,
                                          Size(static_cast<float>(c.width), 1)));
        EXPECT_EQ(unpackAlignment(), c.alignment) << static_cast<int>(c.format) << " x " << c.width;
    }
}

// A mipmap chain that stops short of 1 x 1 (here a DDS whose header names more levels than its
// data holds) still draws its pixels under mipmap filtering, from level 0 at every size; a
// whole chain still draws each size from its level.
TEST_F(TextureGLTest, AMipmapChainShortOfOnePixelStillDrawsItsPixels)
{
    const uint16_t red = 0xF800, green = 0x07E0, blue = 0x001F, white = 0xFFFF;
    const auto blocks = [](std::initializer_list<uint16_t> colours) {
        Bytes out;
        for (uint16_t c : colours) {
            // A DXT1 block is two RGB565 colours, low byte first, and then a 2-bit index for each
            // of its 16 texels. Equal colours and zero indices make the whole block one colour.
            const Bytes block = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                                 static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8), 0, 0, 0, 0};
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    };
    const Pixel kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};

    // 8 x 8 red and 4 x 4 green of the four levels named.
    const Bytes cut = fixtures::dds(8, 8, 4, "DXT1", blocks({red, red, red, red, green}));
    Image shortChain;
    ASSERT_TRUE(shortChain.initWithImageData(cut.data(), static_cast<ssize_t>(cut.size())));
    ASSERT_EQ(shortChain.getNumberOfMipmaps(), 2);
    // An ASSERT, because the next line reads the first entry and must not run on an empty list.
    ASSERT_EQ(loggedLines().size(), 1u);
    EXPECT_NE(loggedLines()[0].find("the mipmap chain is cut short"), std::string::npos) << loggedLines()[0];
    // Both filter modes are tried because each has its own mipmapping variant for drawing smaller
    // than the texture.
    for (bool antialiased : {false, true}) {
        SCOPED_TRACE(antialiased ? "linear" : "nearest");
        Texture2D* texture = newTexture();
        if (antialiased) {
            texture->setAntiAliasTexParameters();
        }
        ASSERT_TRUE(texture->initWithImage(&shortChain));
        // The image has two levels, yet the texture does not count as mipmapped. Under a
        // mipmapping filter GL treats a chain with missing levels as incomplete and does not
        // sample its pixels.
        EXPECT_FALSE(texture->hasMipmaps());
        // The picture is enlarged at 64, drawn one to one at 8 and reduced at 4 and 1. Reduced
        // sizes are where mipmapping would turn to the green level or to a missing one.
        for (float side : {64.0f, 8.0f, 4.0f, 1.0f}) {
            drawOn(texture, side, side);
            EXPECT_TRUE(near(pixelAt(0, 0), kRed, 1)) << "drawn on " << side << " pixels";
        }
        // Switching the filters back and forth does not bring the incomplete chain back.
        texture->setAliasTexParameters();
        texture->setAntiAliasTexParameters();
        // Drawn at half size, where a filter that had gone back to mipmapping would pick the green
        // level instead of red.
        drawOn(texture, 4, 4);
        EXPECT_TRUE(near(pixelAt(0, 0), kRed, 1));
    }

    // Seven blocks fill all four levels: four for 8 x 8, then one each for 4 x 4, 2 x 2 and 1 x 1.
    const Bytes whole = fixtures::dds(8, 8, 4, "DXT1", blocks({red, red, red, red, green, blue, white}));
    Image wholeChain;
    ASSERT_TRUE(wholeChain.initWithImageData(whole.data(), static_cast<ssize_t>(whole.size())));
    Texture2D* texture = newTexture();
    ASSERT_TRUE(texture->initWithImage(&wholeChain));
    EXPECT_TRUE(texture->hasMipmaps());
    const struct {
        float side;
        // Each halving of the drawn size moves one level down the chain, so the colour read back
        // tells which level GL sampled: 8 pixels use level 0, and 1 pixel uses level 3.
        Pixel level;
    } sizes[] = {{8, kRed}, {4, kGreen}, {2, kBlue}, {1, kWhite}};
    for (const auto& s : sizes) {
        drawOn(texture, s.side, s.side);
        EXPECT_TRUE(near(pixelAt(0, 0), s.level, 1)) << "drawn on " << s.side << " pixels";
    }
}

TEST_F(TextureGLTest, BadSizesAndShortLevelsAreRefusedWithALine)
{
    const Bytes rgb(17, 0); // 3 x 2 RGB888 needs 18
    Texture2D* shortLevel = newTexture();
    EXPECT_FALSE(shortLevel->initWithData(rgb.data(), static_cast<ssize_t>(rgb.size()), PF::RGB888, 3, 2, Size(3, 2)));
    EXPECT_EQ(shortLevel->getName(), 0u) << "nothing reached GL";
    ASSERT_EQ(loggedLines().size(), 1u);
    EXPECT_NE(loggedLines()[0].find("17 bytes, 18 needed"), std::string::npos) << loggedLines()[0];

    loggedLines().clear();
    Texture2D* empty = newTexture();
    // A width of zero needs zero bytes, so the length given is enough and it is the size itself
    // that is refused.
    EXPECT_FALSE(empty->initWithData(rgb.data(), 0, PF::RGBA8888, 0, 4, Size(0, 4)));
    EXPECT_EQ(loggedLines().size(), 1u);

    // Larger than GL allows: GL's own refusal is reported with the error line.
    loggedLines().clear();
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    Texture2D* huge = newTexture();
    // Null data asks GL for storage without contents, so no byte count stands in the way and the
    // request gets as far as GL.
    EXPECT_FALSE(huge->initWithData(nullptr, 0, PF::RGBA8888, maxSize + 1, 1, Size(0, 0)));
    ASSERT_EQ(loggedLines().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The code is GL_INVALID_VALUE, which GL raises for a size beyond its limit.
    EXPECT_EQ(loggedLines()[0].rfind("OpenGL error 0x0501 in ", 0), 0u) << loggedLines()[0];

    // An image above the configured maximum is refused before any upload, without a line.
    loggedLines().clear();
    const int wide = Configuration::getInstance()->getMaxTextureSize() + 1;
    const Bytes row(static_cast<size_t>(wide) * 4, 255);
    Image image;
    ASSERT_TRUE(image.initWithRawData(row.data(), static_cast<ssize_t>(row.size()), wide, 1, 8));
    Texture2D* refused = newTexture();
    // An image is measured against the configured maximum first, so unlike the raw upload above it
    // leaves neither a GL error nor a logged line.
    EXPECT_FALSE(refused->initWithImage(&image));
    EXPECT_TRUE(loggedLines().empty());

    // Formats outside the table and GPU features this GL lacks.
    const Bytes block(64, 0);
    EXPECT_FALSE(newTexture()->initWithData(block.data(), 64, PF::ETC, 4, 4, Size(4, 4)));
    EXPECT_FALSE(newTexture()->initWithData(block.data(), 64, PF::AUTO, 4, 4, Size(4, 4)));
    // The result has to equal the reported support, so the test holds on either kind of GPU. The
    // lengths are exact (8 x 8 at 4 bits is 32 bytes, 4 x 4 at 32 bits is 64), so size is no
    // reason for a refusal.
    EXPECT_EQ(newTexture()->initWithData(block.data(), 32, PF::PVRTC4, 8, 8, Size(8, 8)),
              Configuration::getInstance()->supportsPVRTC());
    EXPECT_EQ(newTexture()->initWithData(block.data(), 64, PF::BGRA8888, 4, 4, Size(4, 4)),
              Configuration::getInstance()->supportsBGRA8888());
    // Takes an error flag that an upload above may have left, so that the next check does not find
    // it.
    glGetError();
}

TEST_F(TextureGLTest, ASecondInitReplacesTheGLTextureAndFiltersChangeOnlyOnce)
{
    Texture2D* texture = newTexture();
    ASSERT_TRUE(texture->initWithData(kPicture.data(), 24, PF::RGBA8888, 3, 2, Size(3, 2)));
    const GLuint first = texture->getName();
    ASSERT_TRUE(texture->initWithData(kPicture.data(), 24, PF::RGBA8888, 3, 2, Size(3, 2)));
    EXPECT_NE(texture->getName(), 0u);
    // GL may hand the freed name out again, in which case it rightly still names a texture. The
    // old name is therefore tested only when the new one differs.
    EXPECT_FALSE(first != texture->getName() && glIsTexture(first)) << "the first texture is deleted";

    resetGLCalls();
    texture->setAliasTexParameters(); // already aliased
    EXPECT_EQ(glCallCount("glTexParameteri"), 0);
    texture->setAntiAliasTexParameters();
    // One call for the minifying filter and one for the magnifying filter. Asking for the same
    // mode again adds none, so the total stays at 2.
    EXPECT_EQ(glCallCount("glTexParameteri"), 2);
    texture->setAntiAliasTexParameters();
    EXPECT_EQ(glCallCount("glTexParameteri"), 2);

    EXPECT_EQ(texture->getDescription(),
              "<Texture2D | Name = " + std::to_string(texture->getName()) + " | Dimensions = 3 x 2 | Coordinates = (1.00, 1.00)>");
    // At a scale of 2 the 3 pixels become 1.5 units of content size, while the size in pixels
    // stays 3.
    rendererHooks().contentScaleFactor = [] { return 2.0f; };
    EXPECT_FLOAT_EQ(texture->getContentSize().width, 1.5f);
    EXPECT_FLOAT_EQ(texture->getContentSizeInPixels().width, 3.0f);
    EXPECT_NE(texture->getGLProgram(), nullptr);
}

TEST_F(TextureGLTest, ASeparateAlphaTextureSuppliesTheAlphaOfItsTexture)
{
    Texture2D* colour = newTexture();
    const Bytes red = {255, 0, 0, 255};
    ASSERT_TRUE(colour->initWithData(red.data(), 4, PF::RGBA8888, 1, 1, Size(1, 1)));
    Texture2D* alpha = newTexture();
    const Bytes half = {128};
    // An I8 texture itself samples with alpha 1, so the 128 expected at the end has to come from
    // its grey value.
    ASSERT_TRUE(alpha->initWithData(half.data(), 1, PF::I8, 1, 1, Size(1, 1)));
    // Setting null is harmless and leaves the texture as it was, including its premultiplied flag.
    colour->setAlphaTexture(nullptr);
    EXPECT_FALSE(colour->hasPremultipliedAlpha());
    colour->setAlphaTexture(alpha);
    EXPECT_TRUE(colour->hasPremultipliedAlpha());
    EXPECT_EQ(colour->getAlphaTextureName(), alpha->getName());

    // Asking with a texture that has separate alpha swaps these programs for their alpha variants.
    // The last one has no variant and comes back unchanged.
    const struct {
        const char* asked;
        const char* used;
    } variants[] = {
        {"ShaderPositionTextureColor", "#ShaderETC1ASPositionTextureColor"},
        {"ShaderPositionTextureColor_noMVP", "#ShaderETC1ASPositionTextureColor_noMVP"},
        {"ShaderUIGrayScale", "#ShaderETC1ASPositionTextureGray_noMVP"},
        {"ShaderPositionColor", "ShaderPositionColor"},
    };
    for (const auto& v : variants) {
        // The two sides are compared as pointers, which works because states are shared: the same
        // program name yields the same object.
        EXPECT_EQ(GLProgramState::getOrCreateWithGLProgramName(v.asked, colour),
                  GLProgramState::getOrCreateWithGLProgramName(v.used))
            << v.asked;
    }
    // Drawn with the alpha variant: red premultiplied by the alpha texture's 128.
    draw(colour);
    // Full red times 128 / 255 gives 128, with the same 128 as alpha.
    EXPECT_TRUE(near(texel(0, 0), Pixel{128, 0, 0, 128}, 1));
}

// Opaque: every texel samples with alpha 1, which lets a sprite skip blending.
TEST_F(TextureGLTest, PicturesWithoutAnAlphaChannelGiveOpaqueTexturesInEveryFormatButA8)
{
    // Opacity follows from the picture and the format together. An RGBA picture becomes opaque as
    // RGB565, which has no alpha bits, while an RGB picture stored as A8 does not count as opaque.
    const struct {
        int colourType; // -1: the RGBA raw picture
        PF requested;
        bool opaque;
        bool updated = false; // then a transparent texel given in the texture's own format
    } cases[] = {
        {PNG_COLOR_TYPE_RGB, PF::AUTO, true},      {PNG_COLOR_TYPE_RGB, PF::RGBA8888, true},
        {PNG_COLOR_TYPE_RGB, PF::RGBA4444, true},  {PNG_COLOR_TYPE_RGB, PF::A8, false},
        {PNG_COLOR_TYPE_GRAY, PF::RGBA8888, true}, {PNG_COLOR_TYPE_GRAY_ALPHA, PF::RGBA8888, false},
        {-1, PF::AUTO, false},                     {-1, PF::RGB565, true},
        {PNG_COLOR_TYPE_RGB, PF::RGBA8888, false, true}, {PNG_COLOR_TYPE_RGB, PF::AUTO, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.colourType) + " as " + std::to_string(static_cast<int>(c.requested)) +
                     (c.updated ? ", updated" : ""));
        Image image;
        if (c.colourType < 0) {
            ASSERT_TRUE(image.initWithRawData(kPicture.data(), static_cast<ssize_t>(kPicture.size()), 3, 2, 8));
        } else {
            const int channels = c.colourType == PNG_COLOR_TYPE_RGB ? 3 : c.colourType == PNG_COLOR_TYPE_GRAY ? 1 : 2;
            const fixtures::Bytes file =
                fixtures::encodePng(3, 2, c.colourType, 8, fixtures::testPicture(3, 2, channels));
            ASSERT_TRUE(image.initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        }
        Texture2D* texture = newTexture();
        ASSERT_TRUE(texture->initWithImage(&image, c.requested));
        if (c.updated) {
            // Four bytes are enough for one texel in both updated cases: RGBA8888 reads all four
            // and RGB888 the first three.
            const Bytes transparent = {0, 0, 0, 0};
            // After this the RGBA8888 texture can no longer count as opaque, whereas the RGB888
            // one has no alpha to change and stays opaque.
            ASSERT_TRUE(texture->updateWithData(transparent.data(), 0, 0, 1, 1));
        }
        EXPECT_EQ(texture->isOpaque(), c.opaque);
    }

    // A separate alpha texture brings alpha to an RGB texture.
    Texture2D* colour = newTexture();
    const Bytes grey = {90, 90, 90};
    ASSERT_TRUE(colour->initWithData(grey.data(), 3, PF::RGB888, 1, 1, Size(1, 1)));
    EXPECT_TRUE(colour->isOpaque());
    Texture2D* alpha = newTexture();
    // Only the first of the three grey bytes is used, as an I8 texel is one byte.
    ASSERT_TRUE(alpha->initWithData(grey.data(), 1, PF::I8, 1, 1, Size(1, 1)));
    colour->setAlphaTexture(alpha);
    EXPECT_FALSE(colour->isOpaque());
}

TEST_F(TextureGLTest, NinePatchInsetsFallBackToTheTexturesOwn)
{
    Texture2D* texture = newTexture();
    EXPECT_FALSE(texture->hasNinePatchInfo());
    // These addresses point at no object. They serve purely as keys, so storing and finding insets
    // must not read through the pointer.
    auto* frame = reinterpret_cast<SpriteFrame*>(0x1000);
    auto* other = reinterpret_cast<SpriteFrame*>(0x2000);
    // Insets stored under null are the texture's own, used for a frame that has none registered.
    texture->addSpriteFrameCapInset(nullptr, Rect(1, 2, 3, 4));
    texture->addSpriteFrameCapInset(frame, Rect(5, 6, 7, 8));
    EXPECT_TRUE(texture->hasNinePatchInfo());
    EXPECT_FLOAT_EQ(texture->getSpriteFrameCapInset(frame).origin.x, 5);
    // Nothing was stored for this frame, so it gets the texture's own insets, whose x is 1 and not
    // 5.
    EXPECT_FLOAT_EQ(texture->getSpriteFrameCapInset(other).origin.x, 1);
    EXPECT_FLOAT_EQ(texture->getSpriteFrameCapInset(nullptr).size.height, 4);
}

TEST_F(TextureGLTest, TextIsRenderedByThePlatformAndBadAlignmentsAreRefused)
{
    FontDefinition definition;
    definition._fontSize = 24;
    Texture2D* refusedEmpty = newTexture();
    // Everything else in the definition is left at its defaults apart from the font size, so it is
    // the empty text that is refused.
    EXPECT_FALSE(refusedEmpty->initWithString("", definition));
    definition._vAlignment = static_cast<TextVAlignment>(3);
    // The text and font size are those that succeed further down, which leaves the alignment as
    // the one cause of the refusal.
    EXPECT_FALSE(newTexture()->initWithString("Hi", definition));

    definition._vAlignment = TextVAlignment::CENTER;
    Texture2D* text = newTexture();
    ASSERT_TRUE(text->initWithString("Hi", definition));
    EXPECT_EQ(text->getPixelFormat(), PF::RGBA8888);
    // The exact size depends on the platform's font, so only a non-empty result is required.
    EXPECT_GT(text->getPixelsWide(), 0);
    EXPECT_GT(text->getPixelsHigh(), 0);

    // With another default format the bitmap is converted first.
    Texture2D::setDefaultAlphaPixelFormat(PF::RGBA4444);
    Texture2D* converted = newTexture();
    // The text is the one rendered above; only the default format differs, and TearDown sets that
    // back to AUTO.
    ASSERT_TRUE(converted->initWithString("Hi", definition));
    EXPECT_EQ(converted->getPixelFormat(), PF::RGBA4444);
}
