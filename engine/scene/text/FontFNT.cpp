/*
 * Builds a font from a BMFont description and the image it names. The description supplies the
 * sizes, kerning pairs and glyph rectangles, and the font holds a reference to it from constructor
 * to destructor. The image may be part of a larger, possibly rotated texture, so the constructor
 * keeps that rectangle in points and createFontAtlas shifts each glyph's texture position by it.
 */
#include "scene/text/FontFNT.h"

#include "renderer/TextureCache.h"
#include "scene/text/BMFontConfiguration.h"
#include "scene/director/Director.h"
#include "scene/text/FontAtlas.h"

#include "scene/sprites/SpriteFrame.h"
#include "scene/sprites/SpriteFrameCache.h"

#include <cfloat>
#include <cmath>
#include <new>

namespace kite {

namespace {

// Characters from this code up are left out of the atlas, so 65535 is the last one kept.
constexpr unsigned int kMaxLetterCode = 65536;

} // namespace

FontFNT* FontFNT::create(const std::string& fntFilePath, const Rect& imageRect, bool imageRotated)
{
    BMFontConfiguration* configuration = BMFontConfiguration::create(fntFilePath);
    if (!configuration) {
        return nullptr;
    }
    auto* font = new (std::nothrow) FontFNT(configuration, imageRect, imageRotated);
    if (!font) {
        return nullptr;
    }
    font->autorelease();
    return font;
}

FontFNT* FontFNT::create(const std::string& fntFilePath, const std::string& subTextureKey)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(subTextureKey);
    if (!frame) {
        return nullptr;
    }
    // The rectangle goes on in pixels because the constructor divides it by the content scale
    // factor; a rectangle in points would be scaled twice.
    return create(fntFilePath, frame->getRectInPixels(), frame->isRotated());
}

void FontFNT::purgeCachedData()
{
    BMFontConfiguration::purgeCachedConfigurations();
}

FontFNT::FontFNT(BMFontConfiguration* configuration, const Rect& imageRect, bool imageRotated)
    : _configuration(configuration)
    , _imageRotated(imageRotated)
{
    _configuration->retain();
    const float scale = Director::getInstance()->getContentScaleFactor();
    _imageRectInPoints = Rect(imageRect.origin.x / scale, imageRect.origin.y / scale, imageRect.size.width / scale,
                              imageRect.size.height / scale);
    _fontSize = static_cast<float>(_configuration->getFontSize());
}

FontFNT::~FontFNT()
{
    _configuration->release();
}

int FontFNT::getOriginalFontSize() const
{
    return _configuration->getFontSize();
}

int* FontFNT::getHorizontalKerningForTextUTF32(const std::u32string& text, int& outNumLetters) const
{
    const auto& kerning = _configuration->getKerningDictionary();
    return kerningArray(text, outNumLetters, [&kerning](char32_t previous, char32_t letter) {
        // The dictionary holds only pairs that have kerning, so a pair it lacks counts as 0.
        auto it = kerning.find(
            BMFontConfiguration::kerningKey(static_cast<uint32_t>(previous), static_cast<uint32_t>(letter)));
        return it == kerning.end() ? 0 : it->second;
    });
}

FontAtlas* FontFNT::createFontAtlas()
{
    const auto& definitions = _configuration->getFontDefinitions();
    const std::set<unsigned int>* characters = _configuration->getCharacterSet();
    // Tested before the atlas is allocated, so this exit has nothing to release.
    if (definitions.empty() || !characters || characters->empty() || _configuration->getCommonHeight() == 0) {
        return nullptr;
    }
    auto* atlas = new (std::nothrow) FontAtlas(*this);
    if (!atlas) {
        return nullptr;
    }
    const auto originalSize = static_cast<float>(_configuration->getFontSize());
    // Equal sizes give exactly 1, which also keeps a description with size 0 from dividing zero by
    // zero.
    const float ratio = std::fabs(_fontSize - originalSize) < FLT_EPSILON ? 1.0f : _fontSize / originalSize;
    atlas->setLineHeight(static_cast<float>(_configuration->getCommonHeight()) * ratio);

    Director* director = Director::getInstance();
    const float scale = director->getContentScaleFactor();
    const Rect& image = _imageRectInPoints;
    for (const auto& entry : definitions) {
        const BMFontCharDef& def = entry.second;
        if (def.charID >= kMaxLetterCode) {
            continue;
        }
        const Rect r(def.rect.origin.x / scale, def.rect.origin.y / scale, def.rect.size.width / scale,
                     def.rect.size.height / scale);
        FontLetterDefinition letter;
        letter.offsetX = def.xOffset;
        letter.offsetY = def.yOffset;
        letter.width = r.size.width;
        letter.height = r.size.height;
        letter.textureID = 0;
        letter.validDefinition = true;
        letter.xAdvance = def.xAdvance;
        letter.rotated = _imageRotated;
        // A rotated image lies on its side, so the glyph's y runs along U, counted from the far
        // edge, and its x along V. For an image at (100, 50) of 64 x 32 and a glyph at (10, 4) of
        // 8 x 12, U is 100 + 32 - 4 - 12 = 116 and V is 50 + 10 = 60.
        if (_imageRotated) {
            letter.U = image.origin.x + image.size.height - r.origin.y - r.size.height;
            letter.V = image.origin.y + r.origin.x;
        } else {
            letter.U = image.origin.x + r.origin.x;
            letter.V = image.origin.y + r.origin.y;
        }
        atlas->addLetterDefinition(static_cast<char32_t>(def.charID), letter);
    }

    Texture2D* texture = director->getTextureCache()->addImage(_configuration->getAtlasName());
    if (!texture) {
        // The atlas has not been handed to the caller yet, so it has to be given up here.
        atlas->release();
        return nullptr;
    }
    atlas->addTexture(texture, 0);
    return atlas;
}

} // namespace kite
