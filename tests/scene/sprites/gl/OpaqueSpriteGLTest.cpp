// A sprite of a picture without alpha at full opacity is drawn without blending (a full-screen
// blend costs the software rasteriser a read of every pixel), and looks exactly as blended.

#include "scene/gl/GoldenImage.h"

#include "platform/Image.h"
#include "platform/ImageFixtures.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Texture2D.h"
#include "renderer/gl/RealGL.h"
#include "scene/nodes/LayerColor.h"
#include "scene/sprites/Sprite.h"

#include <vector>

using namespace kite;
using namespace kite_test;

namespace {

// Whether blending was on at each draw since the last clear.
std::vector<bool>& blendAtDraws()
{
    static std::vector<bool> draws;
    return draws;
}

} // namespace

extern "C" void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    using Fn = void (*)(GLenum, GLsizei, GLenum, const void*);
    static const auto real = gltest::realGL<Fn>("glDrawElements");
    blendAtDraws().push_back(glIsEnabled(GL_BLEND) == GL_TRUE);
    real(mode, count, type, indices);
}

namespace {

class OpaqueSpriteGLTest : public GoldenTest {
protected:
    // A 24 x 16 picture from a PNG of the colour type, every pixel opaque.
    static Texture2D* texture(int colourType)
    {
        const int channels = colourType == PNG_COLOR_TYPE_RGB ? 3 : 4;
        fixtures::Bytes rows = fixtures::testPicture(24, 16, channels);
        for (size_t i = 3; channels == 4 && i < rows.size(); i += 4) {
            rows[i] = 255;
        }
        const fixtures::Bytes file = fixtures::encodePng(24, 16, colourType, 8, rows);
        Image image;
        auto* made = new Texture2D();
        made->autorelease();
        if (!image.initWithImageData(file.data(), static_cast<ssize_t>(file.size())) || !made->initWithImage(&image)) {
            return nullptr;
        }
        return made;
    }

    // The sprite over a blue layer; the blending of the frame's last draw (the sprite's) and the
    // picture.
    Picture drawOverLayer(Sprite* sprite, bool* blended)
    {
        LayerColor* layer = LayerColor::create(Color4B(20, 60, 200, 255));
        sprite->setPosition(32, 32);
        layer->addChild(sprite);
        present(layer);
        frames(1);
        blendAtDraws().clear();
        frames(1);
        *blended = !blendAtDraws().empty() && blendAtDraws().back();
        return capture();
    }
};

} // namespace

TEST_F(OpaqueSpriteGLTest, APictureWithoutAlphaAtFullOpacityIsDrawnUnblendedAndLooksTheSame)
{
    const struct {
        const char* name;
        int colourType;
        uint8_t opacity;
        bool additive;
        bool grayscale;
        bool blended;
    } cases[] = {
        {"RGB", PNG_COLOR_TYPE_RGB, 255, false, false, false},
        {"RGB faded", PNG_COLOR_TYPE_RGB, 254, false, false, true},
        {"RGB added", PNG_COLOR_TYPE_RGB, 255, true, false, true},
        {"RGB through another shader", PNG_COLOR_TYPE_RGB, 255, false, true, true},
        {"RGBA, every pixel opaque", PNG_COLOR_TYPE_RGBA, 255, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Texture2D* picture = texture(c.colourType);
        ASSERT_NE(picture, nullptr);
        Sprite* sprite = Sprite::createWithTexture(picture);
        sprite->setOpacity(c.opacity);
        if (c.additive) {
            sprite->setBlendFunc(BlendFunc::ADDITIVE);
        }
        if (c.grayscale) {
            sprite->setGLProgramState(
                GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_GRAYSCALE, picture));
        }
        const BlendFunc asked = sprite->getBlendFunc();
        bool blended = false;
        drawOverLayer(sprite, &blended);
        EXPECT_EQ(blended, c.blended);
        // What callers see of the sprite does not change.
        EXPECT_EQ(sprite->getBlendFunc().src, asked.src);
        EXPECT_EQ(sprite->getBlendFunc().dst, asked.dst);
    }

    // Unblended, the RGB picture gives exactly the pixels of the same picture with an alpha
    // channel of 255, drawn blended.
    bool blended = false;
    const Picture unblended = drawOverLayer(Sprite::createWithTexture(texture(PNG_COLOR_TYPE_RGB)), &blended);
    ASSERT_FALSE(blended);
    const Picture withAlpha = drawOverLayer(Sprite::createWithTexture(texture(PNG_COLOR_TYPE_RGBA)), &blended);
    ASSERT_TRUE(blended);
    EXPECT_TRUE(matches(unblended, withAlpha, 0, "opaque-unblended"));
}
