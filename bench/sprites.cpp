// Sprite storm headless on Mesa at the game's design size (640 x 1136): N sprites of one
// texture, every one moved every frame, drawn by the director through a scene. The peer is
// SDL2's renderer moving and copying the same N rectangles of one texture in the same run.
// Both frames end with a one-pixel read-back so that GL's queued work is included in the frame
// time (engine_over_sdl); the CPU time up to it (the engine's moves, visit and render, SDL's
// moves, copies and flush) is reported on its own (engine_cpu_over_sdl_cpu). Draw calls are
// compared with one per full vertex buffer. The memory benchmark reports the resident bytes
// that 50,000 sprites add.

#include "foundation/AutoreleasePool.h"
#include "foundation/Configuration.h"
#include "host/GLContext.h"
#include "platform/GLView.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/Director.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"

#include <GLES2/gl2.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

using namespace kite;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 1136;
constexpr int kSpriteSize = 32;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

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

std::vector<unsigned char> picture()
{
    std::vector<unsigned char> rgba(kSpriteSize * kSpriteSize * 4);
    for (int i = 0; i < kSpriteSize * kSpriteSize; ++i) {
        rgba[size_t(i) * 4 + 0] = static_cast<unsigned char>(i * 7);
        rgba[size_t(i) * 4 + 1] = static_cast<unsigned char>(i * 3);
        rgba[size_t(i) * 4 + 2] = 200;
        rgba[size_t(i) * 4 + 3] = 255;
    }
    return rgba;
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

// A GL view without a surface: the director draws into whatever frame buffer is bound.
class OffscreenView : public GLView {
public:
    OffscreenView()
    {
        setFrameSize(kWidth, kHeight);
        setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::STRETCH);
    }
    void end() override { release(); }
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
};

// The engine: the director running a scene of sprites into an off-screen target.
class EngineStorm {
public:
    bool open()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        _context = host::GLContext::create();
        if (!_context || !host::GLContext::setCurrent(_context)) {
            return false;
        }
        glGenTextures(1, &_colour);
        glBindTexture(GL_TEXTURE_2D, _colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _colour, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            return false;
        }
        _director = Director::getInstance();
        auto* view = new (std::nothrow) OffscreenView();
        _director->setOpenGLView(view);
        view->release();
        _director->setProjection(Director::Projection::_2D);

        const std::vector<unsigned char> rgba = picture();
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
        host::GLContext::setCurrent(_context);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
        const Clock::time_point start = Clock::now();
        for (size_t i = 0; i < _sprites.size(); ++i) {
            _movers[i].step();
            _sprites[i]->setPosition(_movers[i].x, _movers[i].y);
        }
        _director->mainLoop(1.0f / 60);
        const double cpu = msSince(start);
        unsigned char pixel[4];
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        if (frameMs) {
            *frameMs = msSince(start);
        }
        if (drawCalls) {
            *drawCalls = _director->getRenderer()->getDrawnBatches();
        }
        return cpu;
    }

private:
    host::GLContext* _context = nullptr;
    Director* _director = nullptr;
    GLuint _colour = 0;
    GLuint _framebuffer = 0;
    Texture2D* _texture = nullptr;
    std::vector<Mover> _movers;
    std::vector<Sprite*> _sprites;
};

// The peer: SDL2's renderer on a window of the same size.
class SdlStorm {
public:
    bool open()
    {
        _window = SDL_CreateWindow("peer", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN);
        if (!_window) {
            return false;
        }
        _renderer = SDL_CreateRenderer(_window, -1, SDL_RENDERER_ACCELERATED);
        if (!_renderer) {
            _renderer = SDL_CreateRenderer(_window, -1, 0);
        }
        if (!_renderer) {
            return false;
        }
        SDL_RendererInfo info;
        SDL_GetRendererInfo(_renderer, &info);
        name = info.name;
        const std::vector<unsigned char> rgba = picture();
        _texture =
            SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, kSpriteSize, kSpriteSize);
        SDL_UpdateTexture(_texture, nullptr, rgba.data(), kSpriteSize * 4);
        SDL_SetTextureBlendMode(_texture, SDL_BLENDMODE_BLEND);
        return _texture != nullptr;
    }

    void prepare(int count) { _movers = movers(count); }

    // Returns the milliseconds up to the read-back; the whole frame's go to frameMs.
    double frame(double* frameMs)
    {
        const Clock::time_point start = Clock::now();
        SDL_SetRenderDrawColor(_renderer, 0, 0, 0, 255);
        SDL_RenderClear(_renderer);
        for (Mover& m : _movers) {
            m.step();
            const SDL_FRect rect{m.x, float(kHeight) - m.y - kSpriteSize, kSpriteSize, kSpriteSize};
            SDL_RenderCopyF(_renderer, _texture, nullptr, &rect);
        }
        SDL_RenderFlush(_renderer);
        const double cpu = msSince(start);
        SDL_Rect one{0, 0, 1, 1};
        unsigned char pixel[4];
        SDL_RenderReadPixels(_renderer, &one, SDL_PIXELFORMAT_ABGR8888, pixel, 4);
        *frameMs = msSince(start);
        return cpu;
    }

    std::string name;

private:
    SDL_Window* _window = nullptr;
    SDL_Renderer* _renderer = nullptr;
    SDL_Texture* _texture = nullptr;
    std::vector<Mover> _movers;
};

EngineStorm* engine()
{
    static EngineStorm* storm = [] {
        auto* made = new EngineStorm();
        if (!made->open()) {
            delete made;
            return static_cast<EngineStorm*>(nullptr);
        }
        return made;
    }();
    return storm;
}

SdlStorm* peer()
{
    static SdlStorm* storm = [] {
        auto* made = new SdlStorm();
        if (!made->open()) {
            delete made;
            return static_cast<SdlStorm*>(nullptr);
        }
        return made;
    }();
    return storm;
}

// First registered, so that the storms' own allocations are not yet part of the process.
void BM_SpriteMemory(benchmark::State& state)
{
    EngineStorm* ours = engine();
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
    EngineStorm* ours = engine();
    SdlStorm* theirs = ours ? peer() : nullptr;
    if (!ours || !theirs) {
        state.SkipWithError("no headless GL or no SDL renderer");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    ours->prepare(count);
    theirs->prepare(count);

    double cpu = 0;
    double sdlCpu = 0;
    double engineFrames = 0;
    double sdlFrames = 0;
    size_t drawCalls = 0;
    for (auto _ : state) {
        double frameMs = 0;
        cpu += ours->frame(&frameMs, &drawCalls);
        engineFrames += frameMs;
        double sdlFrameMs = 0;
        sdlCpu += theirs->frame(&sdlFrameMs);
        sdlFrames += sdlFrameMs;
        state.SetIterationTime(frameMs / 1000.0);
    }
    const double frames = static_cast<double>(state.iterations());
    // 6 indices a sprite; one batch holds as many as the renderer's index buffer.
    const double fullBuffers =
        static_cast<double>((size_t(count) * 6 + Renderer::INDEX_VBO_SIZE - 1) / Renderer::INDEX_VBO_SIZE);
    state.counters["draw_calls_per_frame"] = static_cast<double>(drawCalls);
    state.counters["draw_calls_per_full_buffer"] = static_cast<double>(drawCalls) / fullBuffers;
    state.counters["engine_cpu_ms"] = cpu / frames;
    state.counters["engine_frame_ms"] = engineFrames / frames;
    state.counters["sdl_cpu_ms"] = sdlCpu / frames;
    state.counters["sdl_frame_ms"] = sdlFrames / frames;
    state.counters["engine_over_sdl"] = engineFrames / sdlFrames;
    state.counters["engine_cpu_over_sdl_cpu"] = cpu / sdlCpu;
    state.SetLabel("peer: SDL " + theirs->name);
    PoolManager::getInstance()->getCurrentPool()->clear();
}

BENCHMARK(BM_SpriteMemory)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpriteStorm)->Arg(10000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
