// Property-list bytes read as a particle definition from a folder that holds a few pictures,
// so that the texture names are looked up, then a few steps of the emitter and its quads.
#include "foundation/AutoreleasePool.h"
#include "foundation/Configuration.h"
#include "renderer/TextureCache.h"
#include "scene/director/Director.h"
#include "scene/particles/ParticleSystemQuad.h"

#include "../platform/ImageFixtures.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string& folder()
{
    static const std::string path = "/tmp/kite-particle-fuzz-" + std::to_string(getpid());
    return path;
}

void writeFile(const std::string& path, const fixtures::Bytes& bytes)
{
    if (FILE* f = fopen(path.c_str(), "wb")) {
        if (!bytes.empty()) {
            fwrite(bytes.data(), 1, bytes.size(), f);
        }
        fclose(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every refused definition logs a line; keep libFuzzer's own output readable.
    FILE* quiet = freopen("/dev/null", "w", stdout);
    (void)quiet;
    kite::Configuration::GPUInfo gpu;
    gpu.maxTextureSize = 4096;
    kite::Configuration::getInstance()->gatherGPUInfo(gpu);
    kite::Director::getInstance()->setContentScaleFactor(1.0f);
    mkdir(folder().c_str(), 0700);
    mkdir((folder() + "/a").c_str(), 0700);
    const fixtures::Bytes picture = fixtures::encodePng(2, 2, PNG_COLOR_TYPE_RGBA, 8, fixtures::Bytes(16, 0xC0));
    for (const char* name : {"confetti.png", "sparkle.png", "b.png", "a/b.png"}) {
        writeFile(folder() + "/" + name, picture);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = folder() + "/definition.plist";
    writeFile(path, fixtures::Bytes(data, data + size));
    if (kite::ParticleSystemQuad* system = kite::ParticleSystemQuad::create(path)) {
        for (int i = 0; i < 4; ++i) {
            system->update(1.0f / 60);
        }
        system->setTotalParticles(system->getTotalParticles() / 2);
        system->update(0.25f);
        system->updateParticleQuads();
    }
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    kite::Director::getInstance()->getTextureCache()->removeAllTextures();
    return 0;
}
