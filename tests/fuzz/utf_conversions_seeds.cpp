// Writes the ill-formed UTF-8 seeds (kept out of the text corpus) into the directory argv[1].
#include "SeedFiles.h"

#include <string>

int main(int argc, char** argv)
{
    const char* dir = seedfiles::directory(argc, argv);
    if (!dir) {
        return 1;
    }
    const struct {
        const char* name;
        // A std::string keeps its length, so the last seed can hold a NUL: its 5 bytes are a, NUL,
        // b, C3 and A9.
        std::string bytes;
    } seeds[] = {
        {"overlong", "overlong \xC0\x80 end"},
        {"surrogate", "surrogate \xED\xA0\x80 end"},
        {"beyond_max", "high \xF4\x90\x80\x80"},
        {"bad_lead", "\xF5\x80\x80\x80 \xF8\x88\x80\x80\x80 \xFF"},
        {"truncated", "truncated \xE2\x82"},
        {"lone_continuation", "\x80\xBF mid"},
        {"with_nul", std::string("a\0b\xC3\xA9", 5)},
    };
    for (const auto& seed : seeds) {
        // The first failed write ends the run with exit code 1, and the seeds after it are not
        // attempted.
        if (!seedfiles::write(dir, seed.name, seed.bytes)) {
            return 1;
        }
    }
    return 0;
}
