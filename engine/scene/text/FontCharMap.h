#pragma once

#include "scene/text/Font.h"

#include <string>

namespace kite {

class Texture2D;

// A font of fixed-size cells in one image, one character per cell in consecutive codes from the
// first character, row by row. Cells without a size are refused.
class FontCharMap : public Font {
public:
    // From a property list ("textureFilename", "itemWidth", "itemHeight", "firstChar").
    static FontCharMap* create(const std::string& plistFile);
    static FontCharMap* create(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    static FontCharMap* create(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);

    // No kerning.
    int* getHorizontalKerningForTextUTF32(const std::u32string& text, int& outNumLetters) const override;
    // A new atlas, owned by the caller, with one definition per whole cell of the texture.
    FontAtlas* createFontAtlas() override;

protected:
    FontCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    ~FontCharMap() override = default;

private:
    Texture2D* _texture = nullptr; // kept by the texture cache, and by the atlas as its page
    int _mapStartChar = 0;
    int _itemWidth = 0;
    int _itemHeight = 0;
};

} // namespace kite
