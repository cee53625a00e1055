// Writes TrueType seeds for the atlas fuzzer into the directory argv[1]: a Debian font and a
// small font of our own whose glyphs range from empty to larger than an atlas page.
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
    font.unitsPerEm = 64;
    font.glyphs.resize(4);
    font.glyphs[1].contours = {fixture::box(0, 0, 40, 50)};
    font.glyphs[2].contours = {fixture::box(0, -3000, 100, 3000)}; // taller than a page
    font.glyphs[3].advance = 20;
    font.charToGlyph = {{' ', 3}, {'A', 1}, {'W', 2}, {'g', 1}};
    save(dir, "tall.ttf", font.bytes());
    return 0;
}
