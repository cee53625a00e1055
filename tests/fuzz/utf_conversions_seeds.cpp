// Writes the ill-formed UTF-8 seeds (kept out of the text corpus) into the directory argv[1].
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 1;
    }
    const struct {
        const char* name;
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
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            std::perror(path.c_str());
            return 1;
        }
        std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), file);
        std::fclose(file);
    }
    return 0;
}
