// Sprite sheets through the sprite-frame cache, as the game loads them from level packs: the
// input read as a sheet over a small texture with nine-patch markers, every frame and alias it
// names made into a sprite, then the sheet removed and the caches emptied.
#include "ScratchFile.h"
#include "SheetFuzzing.h"

#include "foundation/AutoreleasePool.h"
#include "foundation/Configuration.h"
#include "platform/FileUtils.h"
#include "renderer/TextureCache.h"
#include "scene/director/Director.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteFrame.h"
#include "scene/sprites/SpriteFrameCache.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::string& sheetPath()
{
    static const std::string path = fuzzscratch::file("sheet.plist");
    return path;
}

const std::string& texturePath()
{
    static const std::string path = fuzzscratch::file("sheet.png");
    return path;
}

// The frame names a sheet gives, and the aliases its format-3 frames add.
std::vector<std::string> namesIn(const kite::ValueMap& sheet)
{
    std::vector<std::string> names;
    auto frames = sheet.find("frames");
    if (frames == sheet.end() || frames->second.getType() != kite::Value::Type::MAP) {
        return names;
    }
    for (const auto& entry : frames->second.asValueMap()) {
        names.push_back(entry.first);
        if (entry.second.getType() != kite::Value::Type::MAP) {
            continue;
        }
        auto aliases = entry.second.asValueMap().find("aliases");
        if (aliases != entry.second.asValueMap().end() && aliases->second.getType() == kite::Value::Type::VECTOR) {
            for (const kite::Value& alias : aliases->second.asValueVector()) {
                if (alias.getType() == kite::Value::Type::STRING) {
                    names.push_back(alias.asString());
                }
            }
        }
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every malformed entry logs a line; libFuzzer reports on stderr.
    FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    const fixtures::Bytes png = sheetfuzz::texturePng();
    fuzzscratch::write(texturePath(), png.data(), png.size());
    kite::Director* director = kite::Director::getInstance();
    director->restart();
    director->mainLoop(0.0f);
    // No GL context reports a texture limit; the restart resets the configuration, so the
    // limit is set after it.
    kite::Configuration::GPUInfo gpu;
    gpu.maxTextureSize = 4096;
    kite::Configuration::getInstance()->gatherGPUInfo(gpu);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    fuzzscratch::write(sheetPath(), data, size);
    kite::SpriteFrameCache* cache = kite::SpriteFrameCache::getInstance();
    cache->addSpriteFramesWithFile(sheetPath(), texturePath());
    const kite::ValueMap sheet =
        kite::FileUtils::getInstance()->getValueMapFromData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    int made = 0;
    for (const std::string& name : namesIn(sheet)) {
        if (++made > 64) {
            break;
        }
        if (kite::SpriteFrame* frame = cache->getSpriteFrameByName(name)) {
            if (kite::Sprite* sprite = kite::Sprite::createWithSpriteFrame(frame)) {
                sprite->setFlippedX(true);
                sprite->getBoundingBox();
            }
        }
        kite::Sprite::createWithSpriteFrameName(name);
    }
    cache->removeSpriteFramesFromFile(sheetPath());
    kite::SpriteFrameCache::destroyInstance();
    kite::Director::getInstance()->getTextureCache()->removeAllTextures();
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
