// kite-contact-sheets BUNDLE_DIR OUT_DIR: draws a bundled tree's art through the engine, as
// the game would load it, into PNG contact sheets a person can judge at a glance.
#include "BundleSheets.h"
#include "ContactSheetRenderer.h"

#include "foundation/Log.h"
#include "platform/FileUtils.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kite-contact-sheets BUNDLE_DIR OUT_DIR\n");
        return 2;
    }
    std::error_code error;
    const std::filesystem::path bundle = std::filesystem::absolute(argv[1], error);
    if (error || !std::filesystem::is_directory(bundle)) {
        std::fprintf(stderr, "kite-contact-sheets: %s is not a directory\n", argv[1]);
        return 2;
    }
    const std::filesystem::path out = argv[2];
    std::filesystem::create_directories(out, error);
    if (error) {
        std::fprintf(stderr, "kite-contact-sheets: cannot make %s: %s\n", argv[2], error.message().c_str());
        return 2;
    }
    // Names resolve against the bundle exactly as they do in the game.
    kite::FileUtils::getInstance()->setSearchPaths({bundle.string()});

    ContactSheetRenderer renderer;
    if (!renderer.init()) {
        return 1;
    }
    using GridMaker = bool (*)(ContactGrid*);
    const struct {
        const char* file;
        GridMaker make;
    } sheets[] = {{"puzzles.png", puzzleGrid}, {"frames.png", frameGrid}, {"images.png", imageGrid}};
    int failures = 0;
    for (const auto& sheet : sheets) {
        ContactGrid grid;
        const std::string path = (out / sheet.file).string();
        if (!sheet.make(&grid)) {
            ++failures;
            continue;
        }
        // A sheet that fails to write must not leave an older one looking current.
        std::filesystem::remove(path, error);
        if (!renderer.render(grid, path)) {
            ++failures;
        }
        if (std::filesystem::exists(path)) {
            std::printf("%s\n", path.c_str());
        }
    }
    if (failures > 0) {
        kite::log("kite-contact-sheets: %d of 3 sheets incomplete", failures);
        return 1;
    }
    return 0;
}
