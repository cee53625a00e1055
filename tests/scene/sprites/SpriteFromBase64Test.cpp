// Sprites over pictures handed over as base64 text.

#include "scene/SheetFixtures.h"
#include "scene/SpriteTestSupport.h"

#include "renderer/TextureCache.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteUtils.h"

#include <fstream>
#include <iterator>

using namespace kite;
using namespace kite_test;

namespace {

// Turns a PNG into base64 text and checks the sprites that two creation calls build from it. The
// fixture writes the picture to a scratch directory, reads the file back and encodes it by hand.
// One test then checks the sprite's size and that its texture stays out of the cache, the other
// that a key already cached wins over the text given with it.
std::string base64(const std::string& bytes)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Without the unsigned char casts a byte above 127 could be sign-extended and overwrite
        // the bits of its neighbours; a PNG already starts with 0x89.
        const unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += {alphabet[n >> 18 & 63], alphabet[n >> 12 & 63], alphabet[n >> 6 & 63], alphabet[n & 63]};
    }
    // After four bytes the loop leaves i at 3, and 3 + 1 == 4: the last 8 bits fill two characters
    // and two '=' complete the group.
    if (i + 1 == bytes.size()) {
        const unsigned n = (unsigned char)bytes[i] << 16;
        out += {alphabet[n >> 18 & 63], alphabet[n >> 12 & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += {alphabet[n >> 18 & 63], alphabet[n >> 12 & 63], alphabet[n >> 6 & 63], '='};
    }
    return out;
}

class Base64SpriteTest : public SpriteTest {
protected:
    std::string pictureText(int w, int h)
    {
        const std::string path = dir.file("p.png");
        writePng(path, Picture(w, h, Rgba{10, 20, 30, 255}));
        std::ifstream in(path, std::ios::binary);
        return base64(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    ScratchDir dir;
};

} // namespace

TEST_F(Base64SpriteTest, ThePictureBecomesAnUncachedSprite)
{
    const std::string text = pictureText(6, 4);
    Sprite* sprite = utils::createSpriteFromBase64(text.c_str());
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(sprite->getTexture(), nullptr);
    EXPECT_EQ(sprite->getTexture()->getPixelsWide(), 6);
    EXPECT_EQ(sprite->getContentSize(), Size(6, 4));
    EXPECT_EQ(sprite->getTexture()->getReferenceCount(), 1u) << "held by the sprite alone";
    EXPECT_EQ(director->getTextureCache()->getTextureFilePath(sprite->getTexture()), "");
    EXPECT_EQ(utils::createSpriteFromBase64("not a picture"), nullptr);
    EXPECT_EQ(utils::createSpriteFromBase64(nullptr), nullptr);
}

TEST_F(Base64SpriteTest, TheCachedFormDecodesOncePerKey)
{
    const std::string text = pictureText(3, 5);
    Sprite* first = utils::createSpriteFromBase64Cached(text.c_str(), "avatar");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(director->getTextureCache()->getTextureForKey("avatar"), first->getTexture());
    // This text is no picture, so the sprite can only come from the texture kept under the key.
    Sprite* second = utils::createSpriteFromBase64Cached("ignored once cached", "avatar");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getTexture(), first->getTexture());
    EXPECT_EQ(utils::createSpriteFromBase64Cached("@@@@", "other"), nullptr);
}
