// kite-ftfconvert IN.ttf OUT.ttf: writes IN's glyphs in the engine's compact glyph format.
#include "tools/ftf/FtfConverter.h"

#include <cstdio>
#include <fstream>
#include <iterator>

// Reads the whole input into memory, converts it there and writes the result, returning 2 for
// wrong usage and 1 for a failed step.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.ttf OUT.ttf\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    // The extra parentheses keep this from parsing as a function declaration.
    const ftf::Bytes input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed open sets failbit without eofbit, so it is caught here; an empty file passes on to
    // convertFont.
    if (!in && !in.eof()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    FT_Library library;
    if (FT_Init_FreeType(&library)) {
        std::fprintf(stderr, "%s: FreeType does not start\n", argv[0]);
        return 1;
    }
    const ftf::ConvertResult result = ftf::convertFont(library, input);
    // Released before the result check, so both outcomes free it.
    FT_Done_FreeType(library);
    if (!result.ok) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], result.error.c_str());
        return 1;
    }
    // Opening truncates OUT, so a failed conversion leaves an existing file intact.
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(result.font.data()), std::streamsize(result.font.size()));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    std::printf("%s: %d glyphs (%d references), %zu bytes\n", argv[2], result.glyphs, result.references,
                result.font.size());
    return 0;
}
