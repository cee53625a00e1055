#pragma once

// What the font, atlas and label tests share: the installed fonts, images and bitmap-font
// descriptions written into a scratch directory, and a fixture that leaves the font caches
// empty behind each test.

#include "foundation/AutoreleasePool.h"
#include "foundation/Configuration.h"
#include "foundation/events/EventDispatcher.h"
#include "platform/ImageFixtures.h"
#include "scene/text/BMFontConfiguration.h"
#include "scene/director/Director.h"
#include "scene/text/FontAtlasCache.h"
#include "scene/text/FontFNT.h"
#include "scene/text/FontFreeType.h"
#include "scene/text/Label.h"
#include "scene/TrueTypeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace labeltest {

inline const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* const kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const char* const kLiberationSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";

struct Release {
    void operator()(kite::Ref* r) const { r->release(); }
};
template <class T>
using RefPtr = std::unique_ptr<T, Release>;

// An RGBA image of w x h pixels, every pixel of one colour, as a PNG.
inline fixture::Bytes solidPng(uint32_t w, uint32_t h, uint8_t r = 255, uint8_t g = 255, uint8_t b = 255,
                               uint8_t a = 255)
{
    fixtures::Bytes rows;
    rows.reserve(size_t(w) * h * 4);
    for (uint32_t i = 0; i < w * h; ++i) {
        rows.insert(rows.end(), {r, g, b, a});
    }
    return fixtures::encodePng(w, h, PNG_COLOR_TYPE_RGBA, 8, rows);
}

// A font of box glyphs with exact metrics at 64 pixels (16 units a pixel): every glyph is
// 10 x 20 pixels on the baseline with an advance of 12, the space advances 6, the ascender is
// 48 and the descender -16 (line height 64). On an atlas page a glyph's cell is 12 x 22 (the
// edge extend), offsetX -1 and offsetY 48 - 20 - 1 = 27.
inline fixture::Bytes boxFontBytes(const std::u32string& letters)
{
    fixture::Font font;
    font.ascender = 768;
    font.descender = -256;
    font.glyphs.resize(3);
    font.glyphs[1].contours = {fixture::box(0, 0, 160, 320)};
    font.glyphs[1].advance = 192;
    font.glyphs[2].advance = 96; // the space
    std::vector<uint16_t> codes(letters.begin(), letters.end());
    std::sort(codes.begin(), codes.end());
    for (uint16_t c : codes) {
        font.charToGlyph.emplace_back(c, c == ' ' || c == 0xA0 ? 2 : 1);
    }
    return font.bytes();
}
inline constexpr float kBoxSize = 64;

// A label whose layout results the tests read.
class LabelProbe : public kite::Label {
public:
    static LabelProbe* create(kite::TextHAlignment h = kite::TextHAlignment::LEFT,
                              kite::TextVAlignment v = kite::TextVAlignment::TOP)
    {
        auto* label = new LabelProbe(h, v);
        label->autorelease();
        return label;
    }
    static LabelProbe* createWithTTF(const std::string& text, const std::string& font, float size,
                                     const kite::Size& box = kite::Size(),
                                     kite::TextHAlignment h = kite::TextHAlignment::LEFT,
                                     kite::TextVAlignment v = kite::TextVAlignment::TOP)
    {
        LabelProbe* label = create(h, v);
        if (!label->initWithTTF(text, font, size, box)) {
            return nullptr;
        }
        return label;
    }

    bool contentDirty() const { return _contentDirty; }
    bool systemFontDirty() const { return _systemFontDirty; }
    const std::vector<float>& lineWidths() const { return _linesWidth; }
    const std::vector<float>& lineOffsets() const { return _linesOffsetX; }
    float maxLineWidth() const { return _maxLineWidth; }
    float additionalKerning() const { return _additionalKerning; }
    float letterOffsetY() const { return _letterOffsetY; }
    float desiredHeight() const { return _textDesiredHeight; }
    bool insideBounds() const { return _insideBounds; }
    int lettersLaidOut() const { return _lengthOfString; }
    kite::Sprite* textSprite() const { return _textSprite; }
    kite::Sprite* shadowSprite() const { return _shadowNode; }
    kite::DrawNode* underline() const { return _underlineNode; }
    const kite::Vector<kite::SpriteBatchNode*>& pages() const { return _batchNodes; }
    // Final position of the letter's top-left corner in the label.
    kite::Vec2 letterCorner(int i) const
    {
        const LetterLayout& l = _lettersInfo[size_t(i)];
        return kite::Vec2(l.positionX + _linesOffsetX[size_t(l.lineIndex)], l.positionY + _letterOffsetY);
    }
    int letterLine(int i) const { return _lettersInfo[size_t(i)].lineIndex; }
    bool letterValid(int i) const { return _lettersInfo[size_t(i)].valid; }
    int letterQuad(int i) const { return _lettersInfo[size_t(i)].atlasIndex; }

protected:
    LabelProbe(kite::TextHAlignment h, kite::TextVAlignment v) : kite::Label(h, v) {}
};

class FontCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No GL here: a GPU that takes textures, so that images become (nameless) textures.
        kite::Configuration::GPUInfo gpu;
        gpu.maxTextureSize = 4096;
        kite::Configuration::getInstance()->gatherGPUInfo(gpu);
        kite::Director::getInstance()->setContentScaleFactor(1.0f);
        kite::Director::getInstance()->getEventDispatcher()->setEnabled(true);
    }
    void TearDown() override
    {
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
        kite::FontAtlasCache::purgeCachedData();
        kite::FontFNT::purgeCachedData();
        kite::Director::getInstance()->setContentScaleFactor(1.0f);
    }

    fixture::ScratchFiles files;
};

} // namespace labeltest
