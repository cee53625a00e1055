// Writes TrueType seeds into the directory argv[1]: a Debian font and small fonts of our own
// (with and without kerning, with a GB2312 map only).
#include "FontSeeds.h"

#include "tests/scene/TrueTypeFixture.h"

int main(int argc, char** argv)
{
    const char* dir = seedfiles::directory(argc, argv);
    if (!dir) {
        return 1;
    }
    fontseeds::writeDejaVuSans(dir);

    fixture::Font font;
    font.glyphs.resize(4);
    font.glyphs[1].contours = {fixture::box(50, 0, 450, 700)};
    font.glyphs[2].contours = {fixture::box(0, -200, 300, 500), fixture::box(100, -100, 200, 400)};
    font.glyphs[3].advance = 250;
    font.charToGlyph = {{' ', 3}, {'A', 1}, {'g', 2}};
    seedfiles::writeIfAny(dir, "small.ttf", font.bytes());
    font.kerning = {{1, 2, -60}, {1, 1, 20}};
    seedfiles::writeIfAny(dir, "kerned.ttf", font.bytes());
    font.cmapEncoding = 3;
    font.charToGlyph = {{' ', 3}, {'A', 1}, {0xB0A1, 2}};
    seedfiles::writeIfAny(dir, "gb2312.ttf", font.bytes());
    return 0;
}
