// TrueType fonts in the engine's compact glyph format: the glyph tables decoded by our own code,
// through the font loader and directly, at a size and in font units.
#include "FontFuzzing.h"
#include "scene/text/FtfGlyphFormat.h"

#include <algorithm>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fontfuzz::quietInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fontfuzz::loadFont(data, size);

    static FT_Library library = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, data, FT_Long(size), 0, &face)) {
        return 0;
    }
    std::unique_ptr<kite::FTF_FaceRec> rec;
    if (kite::ftf_face_init(face, rec) == 0 && rec) {
        FT_Set_Pixel_Sizes(face, 0, 16);
        const FT_UInt glyphs = std::min<FT_UInt>(rec->glyphCount + 1, 48);
        for (FT_UInt g = 0; g < glyphs; ++g) {
            kite::FTF_Outline outline;
            kite::ftf_read_glyph(*rec, g, 0, outline);
            kite::ftf_read_glyph(*rec, g, FT_LOAD_NO_SCALE, outline);
        }
    }
    FT_Done_Face(face);
    return 0;
}
