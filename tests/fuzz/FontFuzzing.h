#pragma once

// Loading a TrueType font from the fuzzer's bytes the way labels do: through a file, as plain,
// outlined and distance-field faces, a few glyphs each, kerning and a page copy.
#include "foundation/AutoreleasePool.h"
#include "scene/director/Director.h"
#include "scene/text/FontFreeType.h"

#include "ScratchFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fontfuzz {

inline const std::string& scratchPath()
{
    static const std::string path = fuzzscratch::file("font.ttf");
    return path;
}

inline void quietInit()
{
    // Every failure logs a line; keep libFuzzer's own output readable.
    FILE* quiet = freopen("/dev/null", "w", stdout);
    (void)quiet;
    kite::Director::getInstance()->setContentScaleFactor(1.0f);
}

inline void exercise(kite::FontFreeType& font)
{
    static std::vector<unsigned char> page(512 * 512 * 2);
    for (uint64_t code : {uint64_t('A'), uint64_t('g'), uint64_t(' '), uint64_t(0xE9), uint64_t(0x20AC), uint64_t(0)}) {
        long w = 0;
        long h = 0;
        kite::Rect rect;
        int advance = 0;
        unsigned char* bitmap = font.getGlyphBitmap(code, w, h, rect, advance);
        if (bitmap && w > 0 && h > 0) {
            font.copyGlyphToPage(page.data(), 500, 500, bitmap, w, h);
        } else if (font.getOutlineSize() > 0) {
            free(bitmap);
        }
    }
    int n = 0;
    delete[] font.getHorizontalKerningForTextUTF32(U"AVAg\u00e9", n);
}

inline void loadFont(const uint8_t* data, size_t size)
{
    fuzzscratch::write(scratchPath(), data, size);
    using kite::FontFreeType;
    using kite::GlyphCollection;
    if (FontFreeType* plain = FontFreeType::create(scratchPath(), 14, GlyphCollection::DYNAMIC, nullptr)) {
        exercise(*plain);
        if (FontFreeType* outlined = FontFreeType::create(scratchPath(), 14, GlyphCollection::DYNAMIC, nullptr, false, 1)) {
            exercise(*outlined);
        }
        if (FontFreeType* field = FontFreeType::create(scratchPath(), 10, GlyphCollection::DYNAMIC, nullptr, true)) {
            exercise(*field);
        }
    }
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
}

} // namespace fontfuzz
