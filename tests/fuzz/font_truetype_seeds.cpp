// Writes TrueType seeds into the directory argv[1]: a Debian font and small fonts of our own
// (with and without kerning, with a GB2312 map only).
#include "tests/scene/TrueTypeFixture.h"

#include <cstdio>
#include <string>

namespace {

void save(const std::string& dir, const std::string& name, const fixture::Bytes& bytes)
{
    if (bytes.empty()) {
        return;
    }
    if (FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return 1;
    }
    const std::string dir = argv[1];
    save(dir, "dejavu-sans.ttf", fixture::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));

    fixture::Font font;
    font.glyphs.resize(4);
    font.glyphs[1].contours = {fixture::box(50, 0, 450, 700)};
    font.glyphs[2].contours = {fixture::box(0, -200, 300, 500), fixture::box(100, -100, 200, 400)};
    font.glyphs[3].advance = 250;
    font.charToGlyph = {{' ', 3}, {'A', 1}, {'g', 2}};
    save(dir, "small.ttf", font.bytes());
    font.kerning = {{1, 2, -60}, {1, 1, 20}};
    save(dir, "kerned.ttf", font.bytes());
    font.cmapEncoding = 3;
    font.charToGlyph = {{' ', 3}, {'A', 1}, {0xB0A1, 2}};
    save(dir, "gb2312.ttf", font.bytes());
    return 0;
}
