#pragma once

#include "foundation/Ref.h"

#include <new>
#include <string>

namespace kite {

class FontAtlas;

// A source of glyphs for labels: TrueType (FontFreeType), bitmap (FontFNT) or character-map
// (FontCharMap) fonts. Labels reach a font only through its atlas.
class Font : public Ref {
public:
    ~Font() override = default;

    // The font's atlas; who owns it is up to the kind of font.
    virtual FontAtlas* createFontAtlas() = 0;

    // One kerning amount per letter (element i: letter i against letter i - 1, element 0 is 0)
    // in a new[] array the caller delete[]s; null when there is nothing to apply.
    virtual int* getHorizontalKerningForTextUTF32(const std::u32string& text, int& outNumLetters) const = 0;

    virtual int getFontMaxHeight() const { return 0; }

protected:
    // That array with `pairKerning` (previous letter, letter) for each letter after the first.
    template <class PairKerning>
    static int* kerningArray(const std::u32string& text, int& outNumLetters, const PairKerning& pairKerning)
    {
        outNumLetters = static_cast<int>(text.length());
        if (outNumLetters == 0) {
            return nullptr;
        }
        int* sizes = new (std::nothrow) int[text.length()];
        if (!sizes) {
            return nullptr;
        }
        sizes[0] = 0;
        for (size_t i = 1; i < text.length(); ++i) {
            sizes[i] = pairKerning(text[i - 1], text[i]);
        }
        return sizes;
    }
};

} // namespace kite
