// Particle storm headless on Mesa at the game's design size (640 x 1136): one system of 10,000
// live particles (the rate is 10,000 / life, timed after one full life), 32 x 32 points each
// of one white texture, emitted upwards 30 degrees either side at 200 +- 50 points a second
// under a gravity of 100. Timed per frame: the update alone, and update + draw + a one-pixel
// read-back (so that llvmpipe's work counts); draw calls per frame. The peer is LOVE 11.4
// running bench/particles-love with the same emission in a child process on SDL's offscreen
// driver and OpenGL ES; its means come back on its standard output.

#include "BenchGL.h"

#include "foundation/AutoreleasePool.h"
#include "platform/GLView.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "scene/particles/ParticleSystemQuad.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kite;
using namespace benchgl;

namespace {

constexpr int kParticles = 10000;
constexpr float kLife = 2.0f;
constexpr int kFrames = 120;
constexpr float kStep = 1.0f / 60;

std::string definition()
{
    char text[2048];
    std::snprintf(text, sizeof(text),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>maxParticles</key><integer>%d</integer><key>particleLifespan</key><real>%g</real>"
                  "<key>emitterType</key><integer>0</integer><key>duration</key><real>-1</real>"
                  "<key>angle</key><real>90</real><key>angleVariance</key><real>30</real>"
                  "<key>speed</key><real>200</real><key>speedVariance</key><real>50</real>"
                  "<key>gravityy</key><real>-100</real>"
                  "<key>startParticleSize</key><real>32</real><key>finishParticleSize</key><real>-1</real>"
                  "<key>startColorRed</key><real>1</real><key>startColorGreen</key><real>1</real>"
                  "<key>startColorBlue</key><real>1</real><key>startColorAlpha</key><real>1</real>"
                  "<key>finishColorRed</key><real>1</real><key>finishColorGreen</key><real>1</real>"
                  "<key>finishColorBlue</key><real>1</real><key>finishColorAlpha</key><real>1</real>"
                  "<key>blendFuncSource</key><integer>770</integer>"
                  "<key>blendFuncDestination</key><integer>771</integer></dict></plist>\n",
                  kParticles, double(kLife));
    return text;
}

// The engine: the director drawing a scene that holds the system into an off-screen target;
// the system's own update is stepped by hand so that it can be timed alone.
class EngineStorm {
public:
    bool open()
    {
        if (!_target.open()) {
            return false;
        }
        _director = Director::getInstance();
        auto* view = new (std::nothrow) OffscreenView();
        _director->setOpenGLView(view);
        view->release();
        _director->setProjection(Director::Projection::_2D);

        const std::string path = "/tmp/kite-particle-storm-" + std::to_string(getpid()) + ".plist";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            const std::string text = definition();
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        _system = ParticleSystemQuad::create(path);
        std::remove(path.c_str());
        if (!_system) {
            return false;
        }
        _system->retain();
        std::vector<unsigned char> white(32 * 32 * 4, 255);
        auto* texture = new Texture2D();
        texture->initWithData(white.data(), ssize_t(white.size()), Texture2D::PixelFormat::RGBA8888, 32, 32,
                              Size(32, 32));
        _system->setTexture(texture);
        texture->release();
        _system->setPosition(kWidth / 2.0f, kHeight / 2.0f);

        Scene* scene = Scene::create();
        scene->addChild(_system);
        _director->runWithScene(scene);
        frame(nullptr, nullptr, nullptr);
        _system->unscheduleUpdate();
        for (int i = 0; i < int(kLife / kStep + 0.5f); ++i) {
            frame(nullptr, nullptr, nullptr);
        }
        return true;
    }

    // Milliseconds of the update alone; the whole frame's go to frameMs.
    double frame(double* frameMs, size_t* drawCalls, unsigned* live)
    {
        _target.bind();
        const Clock::time_point start = Clock::now();
        _system->update(kStep);
        const double update = msSince(start);
        _director->mainLoop(kStep);
        OffscreenTarget::finish();
        if (frameMs) {
            *frameMs = msSince(start);
        }
        if (drawCalls) {
            *drawCalls = _director->getRenderer()->getDrawnBatches();
        }
        if (live) {
            *live = _system->getParticleCount();
        }
        return update;
    }

private:
    OffscreenTarget _target;
    Director* _director = nullptr;
    ParticleSystemQuad* _system = nullptr;
};

// LOVE's means, or an empty map (with the reason) when it is not installed or does not run.
std::map<std::string, double> runLove(std::string* why)
{
    std::map<std::string, double> figures;
    if (std::system("command -v love > /dev/null 2>&1") != 0) {
        *why = "love is not installed (tools/setup.sh installs it): peer rows skipped";
        return figures;
    }
    const std::string command = std::string("SDL_VIDEODRIVER=offscreen LOVE_GRAPHICS_USE_OPENGLES=1 love '")
                                + KITE_LOVE_SCRIPT_DIR + "' " + std::to_string(kParticles) + " "
                                + std::to_string(kFrames) + " " + std::to_string(kLife) + " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out) {
        *why = "love did not start";
        return figures;
    }
    char line[256];
    while (std::fgets(line, sizeof(line), out)) {
        char name[64];
        double value = 0;
        if (std::sscanf(line, "%63s %lf", name, &value) == 2) {
            figures[name] = value;
        }
    }
    pclose(out);
    if (!figures.count("love_frame_ms")) {
        *why = "love printed no figures";
        figures.clear();
    }
    return figures;
}

void BM_ParticleStorm(benchmark::State& state)
{
    EngineStorm* ours = openOnce<EngineStorm>();
    if (!ours) {
        state.SkipWithError("no headless GL");
        return;
    }
    double update = 0;
    double whole = 0;
    size_t drawCalls = 0;
    unsigned live = 0;
    for (auto _ : state) {
        double frameMs = 0;
        update += ours->frame(&frameMs, &drawCalls, &live);
        whole += frameMs;
        state.SetIterationTime(frameMs / 1000.0);
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    const double frames = static_cast<double>(state.iterations());
    state.counters["live_particles"] = live;
    state.counters["draw_calls_per_frame"] = static_cast<double>(drawCalls);
    state.counters["engine_update_ms"] = update / frames;
    state.counters["engine_frame_ms"] = whole / frames;

    std::string why;
    const std::map<std::string, double> love = runLove(&why);
    if (love.empty()) {
        state.SetLabel(why);
        std::fprintf(stderr, "particle storm: %s\n", why.c_str());
        return;
    }
    state.counters["love_particles"] = love.at("love_particles");
    state.counters["love_update_ms"] = love.at("love_update_ms");
    state.counters["love_frame_ms"] = love.at("love_frame_ms");
    state.counters["engine_update_over_love"] = (update / frames) / love.at("love_update_ms");
    state.counters["engine_frame_over_love"] = (whole / frames) / love.at("love_frame_ms");
    state.SetLabel("peer: LOVE 11.4 (OpenGL ES, offscreen)");
}

BENCHMARK(BM_ParticleStorm)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
