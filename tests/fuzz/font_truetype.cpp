// TrueType fonts as FreeType reads them: faces, glyph bitmaps, strokes, distance fields, kerning.
#include "FontFuzzing.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fontfuzz::quietInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fontfuzz::loadFont(data, size);
    return 0;
}
