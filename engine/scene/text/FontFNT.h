#pragma once

#include "foundation/Geometry.h"
#include "scene/text/Font.h"

#include <string>

namespace kite {

class BMFontConfiguration;

// A bitmap font: a BMFont description and its glyph image, or a rectangle of a larger texture
// (given in pixels, or as a named sprite frame) holding that image.
class FontFNT : public Font {
public:
    // Null when the description cannot be read.
    static FontFNT* create(const std::string& fntFilePath, const Rect& imageRect = Rect(),
                           bool imageRotated = false);
    // The image is the sprite frame of that name; null without one.
    static FontFNT* create(const std::string& fntFilePath, const std::string& subTextureKey);
    // Forgets every cached description.
    static void purgeCachedData();

    int* getHorizontalKerningForTextUTF32(const std::u32string& text, int& outNumLetters) const override;
    // A new atlas with one definition per character (codes below 65536) and the glyph image as
    // page 0, owned by the caller; null without characters, line height or image.
    FontAtlas* createFontAtlas() override;

    // The size written in the description.
    int getOriginalFontSize() const;
    const BMFontConfiguration* getConfiguration() const { return _configuration; }

protected:
    FontFNT(BMFontConfiguration* configuration, const Rect& imageRect, bool imageRotated);
    ~FontFNT() override;

private:
    BMFontConfiguration* _configuration = nullptr;
    Rect _imageRectInPoints;
    bool _imageRotated = false;
    float _fontSize = 0;
};

} // namespace kite
