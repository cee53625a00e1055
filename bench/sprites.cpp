// Sprite storm headless on Mesa at the game's design size (640 x 1136): N sprites of one
// texture, every one moved every frame, drawn by the director through a scene. The peer is
// SDL2's renderer moving and copying the same N rectangles of one texture in the same run.
// Both frames end with a one-pixel read-back so that GL's queued work is included in the frame
// time (engine_over_sdl); the CPU time up to it (the engine's moves, visit and render, SDL's
// moves, copies and flush) is reported on its own (engine_cpu_over_sdl_cpu). Draw calls are
// compared with one per full vertex buffer. The memory benchmark reports the resident bytes
// that 50,000 sprites add.

#include "BenchGL.h"

#include "foundation/AutoreleasePool.h"
#include "platform/GLView.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/Sprite.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

using namespace kite;
using namespace benchgl;

namespace {

constexpr int kSpriteSize = 32;

// Start points and per-frame steps, the same for the engine and the peer.
struct Mover {
    float x, y, dx, dy;

    void step()
    {
        x += dx;
        y += dy;
        if (x < 0 || x > kWidth - kSpriteSize) {
            dx = -dx;
        }
        if (y < 0 || y > kHeight - kSpriteSize) {
            dy = -dy;
        }
    }
};

std::vector<Mover> movers(int count)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> x(0, kWidth - kSpriteSize);
    std::uniform_real_distribution<float> y(0, kHeight - kSpriteSize);
    std::uniform_real_distribution<float> v(-3, 3);
    std::vector<Mover> out(static_cast<size_t>(count));
    for (Mover& m : out) {
        m = {x(random), y(random), v(random), v(random)};
    }
    return out;
}

long residentBytes()
{
    long kilobytes = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof(line), status)) {
            if (std::strncmp(line, "VmRSS:", 6) == 0) {
                kilobytes = std::strtol(line + 6, nullptr, 10);
            }
        }
        std::fclose(status);
    }
    return kilobytes * 1024;
}

// The engine: the director running a scene of sprites into an off-screen target.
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

        const std::vector<unsigned char> rgba = picture(kSpriteSize);
        _texture = new Texture2D();
        // SDL's renderer scales with nearest sampling unless told otherwise; the same here.
        _texture->setAliasTexParameters();
        return _texture->initWithData(rgba.data(), static_cast<ssize_t>(rgba.size()), Texture2D::PixelFormat::RGBA8888,
                                      kSpriteSize, kSpriteSize, Size(kSpriteSize, kSpriteSize));
    }

    void prepare(int count)
    {
        _movers = movers(count);
        _sprites.clear();
        Scene* scene = Scene::create();
        for (const Mover& m : _movers) {
            Sprite* sprite = Sprite::createWithTexture(_texture);
            sprite->setAnchorPoint(Vec2(0, 0));
            sprite->setPosition(m.x, m.y);
            scene->addChild(sprite);
            _sprites.push_back(sprite);
        }
        if (_director->getRunningScene()) {
            _director->replaceScene(scene);
        } else {
            _director->runWithScene(scene);
        }
        frame(nullptr, nullptr);
    }

    // Returns the engine's CPU milliseconds; the whole frame's go to frameMs.
    double frame(double* frameMs, size_t* drawCalls)
    {
        _target.bind();
        const Clock::time_point start = Clock::now();
        for (size_t i = 0; i < _sprites.size(); ++i) {
            _movers[i].step();
            _sprites[i]->setPosition(_movers[i].x, _movers[i].y);
        }
        _director->mainLoop(1.0f / 60);
        const double cpu = msSince(start);
        OffscreenTarget::finish();
        if (frameMs) {
            *frameMs = msSince(start);
        }
        if (drawCalls) {
            *drawCalls = _director->getRenderer()->getDrawnBatches();
        }
        return cpu;
    }

private:
    OffscreenTarget _target;
    Director* _director = nullptr;
    Texture2D* _texture = nullptr;
    std::vector<Mover> _movers;
    std::vector<Sprite*> _sprites;
};

// The peer: SDL2's renderer moving and copying the same rectangles of one texture.
class SdlStorm : public SdlPeer {
public:
    bool open() { return SdlPeer::open(kSpriteSize); }

    void prepare(int count) { _movers = movers(count); }

    double frame(double* frameMs)
    {
        return SdlPeer::frame(frameMs, [this](SDL_Renderer* renderer, SDL_Texture* texture) {
            for (Mover& m : _movers) {
                m.step();
                const SDL_FRect rect{m.x, float(kHeight) - m.y - kSpriteSize, kSpriteSize, kSpriteSize};
                SDL_RenderCopyF(renderer, texture, nullptr, &rect);
            }
        });
    }

private:
    std::vector<Mover> _movers;
};

// First registered, so that the storms' own allocations are not yet part of the process.
void BM_SpriteMemory(benchmark::State& state)
{
    EngineStorm* ours = openOnce<EngineStorm>();
    if (!ours) {
        state.SkipWithError("no headless GL");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    long before = 0;
    long after = 0;
    for (auto _ : state) {
        ours->prepare(1);
        PoolManager::getInstance()->getCurrentPool()->clear();
        before = residentBytes();
        ours->prepare(count);
        after = residentBytes();
    }
    state.counters["resident_bytes"] = static_cast<double>(after);
    state.counters["bytes_per_sprite"] = static_cast<double>(after - before) / count;
    ours->prepare(1);
    PoolManager::getInstance()->getCurrentPool()->clear();
}

void BM_SpriteStorm(benchmark::State& state)
{
    EngineStorm* ours = nullptr;
    SdlStorm* theirs = nullptr;
    if (!openAndPrepare(state, ours, theirs)) {
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const size_t drawCalls = runAgainstPeer(state, *ours, *theirs);
    // 6 indices a sprite; one batch holds as many as the renderer's index buffer.
    const double fullBuffers =
        static_cast<double>((size_t(count) * 6 + Renderer::INDEX_VBO_SIZE - 1) / Renderer::INDEX_VBO_SIZE);
    state.counters["draw_calls_per_full_buffer"] = static_cast<double>(drawCalls) / fullBuffers;
}

BENCHMARK(BM_SpriteMemory)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpriteStorm)->Arg(10000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
