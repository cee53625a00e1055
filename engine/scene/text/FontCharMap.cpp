/*
 * Makes a font from one image cut into equal cells. The create overloads that take file names
 * fetch the image through the director's texture cache and end in the overload that takes a
 * texture. Later createFontAtlas lays the cells out over the texture and adds a letter definition
 * for each, with the texture itself as page 0.
 */
#include "scene/text/FontCharMap.h"

#include "foundation/Log.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scene/text/CharMapConfiguration.h"
#include "scene/director/Director.h"
#include "scene/text/FontAtlas.h"

#include <new>

namespace kite {

FontCharMap* FontCharMap::create(const std::string& plistFile)
{
    CharMapConfiguration config;
    if (!CharMapConfiguration::readFile(plistFile, config)) {
        return nullptr;
    }
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(config.textureFilename);
    return create(texture, config.itemWidth, config.itemHeight, config.firstChar);
}

FontCharMap* FontCharMap::create(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    if (!CharMapConfiguration::validItemSize(itemWidth, itemHeight)) {
        log("FontCharMap: cells of %d x %d in %s have no size", itemWidth, itemHeight, charMapFile.c_str());
        return nullptr;
    }
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(charMapFile);
    return create(texture, itemWidth, itemHeight, startCharMap);
}

FontCharMap* FontCharMap::create(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    // The other overloads pass on what the cache returns without looking at it, so an image that
    // did not load ends here as a null font.
    if (!texture || !CharMapConfiguration::validItemSize(itemWidth, itemHeight)) {
        return nullptr;
    }
    auto* font = new (std::nothrow) FontCharMap(texture, itemWidth, itemHeight, startCharMap);
    if (!font) {
        return nullptr;
    }
    font->autorelease();
    return font;
}

FontCharMap::FontCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
    : _texture(texture)
    , _mapStartChar(startCharMap)
    , _itemWidth(itemWidth)
    , _itemHeight(itemHeight)
{
}

int* FontCharMap::getHorizontalKerningForTextUTF32(const std::u32string&, int&) const
{
    return nullptr;
}

// Reads _texture without a null check, which holds because create refuses a null texture before it
// constructs the font.
FontAtlas* FontCharMap::createFontAtlas()
{
    auto* atlas = new (std::nothrow) FontAtlas(*this);
    if (!atlas) {
        return nullptr;
    }
    const float scale = Director::getInstance()->getContentScaleFactor();
    const Size& pixels = _texture->getContentSizeInPixels();
    atlas->setLineHeight(static_cast<float>(_itemHeight));

    // One definition serves the whole loop, since only U and V differ between cells. With 32-pixel
    // cells and a scale factor of 2, width becomes 16 while xAdvance stays 32: the advance and the
    // line height are left in pixels.
    FontLetterDefinition cell;
    cell.width = static_cast<float>(_itemWidth) / scale;
    cell.height = static_cast<float>(_itemHeight) / scale;
    cell.validDefinition = true;
    cell.xAdvance = _itemWidth;
    cell.textureID = 0;
    for (const CharMapCell& c :
         layoutCharMapCells(pixels.width, pixels.height, _itemWidth, _itemHeight, _mapStartChar, scale)) {
        cell.U = c.u;
        cell.V = c.v;
        atlas->addLetterDefinition(c.code, cell);
    }
    atlas->addTexture(_texture, 0);
    return atlas;
}

} // namespace kite
