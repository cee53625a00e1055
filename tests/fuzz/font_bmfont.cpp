// Bitmap-font descriptions, text and binary.
#include "scene/text/BMFontConfiguration.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FILE* quiet = freopen("/dev/null", "w", stdout);
    (void)quiet;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kite::BMFontConfiguration* config = new kite::BMFontConfiguration();
    config->parseConfigContents(std::string(reinterpret_cast<const char*>(data), size), "/fonts/fuzz.fnt");
    config->release();
    // The binary reader on its own, with an exact-size buffer so that over-reads are caught.
    auto* exact = new uint8_t[size ? size : 1];
    std::copy(data, data + size, exact);
    config = new kite::BMFontConfiguration();
    delete config->parseBinaryConfigFile(exact, size, "/fonts/fuzz.fnt");
    config->release();
    delete[] exact;
    return 0;
}
