// Writes TrueType seeds for the atlas fuzzer into the directory argv[1]: a Debian font and a
// small font of our own whose glyphs range from empty to larger than an atlas page.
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
    font.unitsPerEm = 64;
    font.glyphs.resize(4);
    font.glyphs[1].contours = {fixture::box(0, 0, 40, 50)};
    font.glyphs[2].contours = {fixture::box(0, -3000, 100, 3000)}; // taller than a page
    font.glyphs[3].advance = 20;
    font.charToGlyph = {{' ', 3}, {'A', 1}, {'W', 2}, {'g', 1}};
    seedfiles::writeIfAny(dir, "tall.ttf", font.bytes());
    return 0;
}
