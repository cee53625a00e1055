// Character-map font property lists: the description and the cell grid it gives.
#include "platform/FileUtils.h"
#include "scene/text/CharMapConfiguration.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Only stdout is silenced; the fuzzer's own reports go to stderr and stay visible.
    FILE* quiet = freopen("/dev/null", "w", stdout);
    (void)quiet;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly 1 MiB still passes. The limit also keeps the cast of size to int below from
    // overflowing.
    if (size > (1 << 20)) {
        return 0;
    }
    const kite::ValueMap dict = kite::FileUtils::getInstance()->getValueMapFromData(
        reinterpret_cast<const char*>(data), static_cast<int>(size));
    kite::CharMapConfiguration config;
    if (kite::CharMapConfiguration::fromValueMap(dict, "/fonts/", config)) {
        const auto cells = kite::layoutCharMapCells(256, 128, config.itemWidth, config.itemHeight, config.firstChar, 2.5f);
        // The 256 by 128 texture has 32768 pixels, so cells of at least one pixel each way cannot
        // outnumber them; a larger grid stops the run.
        if (cells.size() > 256 * 128) {
            __builtin_trap();
        }
    }
    return 0;
}
