// TrueType fonts packed into glyph atlases and laid out by labels: plain, outlined and
// distance-field atlases of a few scripts' letters, then a wrapped, clamped label over each.
#include "FontFuzzing.h"

#include "foundation/Configuration.h"
#include "scene/text/FontAtlas.h"
#include "scene/text/FontAtlasCache.h"
#include "scene/text/Label.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fontfuzz::quietInit();
    kite::Configuration::GPUInfo gpu;
    gpu.maxTextureSize = 4096;
    kite::Configuration::getInstance()->gatherGPUInfo(gpu);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzscratch::write(fontfuzz::scratchPath(), data, size);
    static const std::u32string letters = U"AgWj .,\u00e9\u00df\u20ac\u4e2d\u6587\u00a0\b\n";
    for (int variant = 0; variant < 3; ++variant) {
        kite::TTFConfig config(fontfuzz::scratchPath(), variant == 2 ? 9.0f : 13.0f);
        config.outlineSize = variant == 1 ? 1 : 0;
        config.distanceFieldEnabled = variant == 2;
        if (kite::FontAtlas* atlas = kite::FontAtlasCache::getFontAtlasTTF(&config)) {
            atlas->prepareLetterDefinitions(letters);
        }
        // Only a font that opens: a system-font label would measure the platform's text.
        kite::Label* label = kite::Label::create();
        if (label && label->setTTFConfig(config)) {
            label->setDimensions(40, 30);
            label->setOverflow(kite::Label::Overflow::CLAMP);
            label->setString("Ag W\xc3\xa9j \xe4\xb8\xad\xe6\x96\x87 \xe2\x82\xac\nAg");
            label->getContentSize();
        }
    }
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    kite::FontAtlasCache::purgeCachedData();
    return 0;
}
