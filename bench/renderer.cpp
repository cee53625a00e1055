// Renderer throughput headless on Mesa: N textured quads of one texture, one quad command each
// (as sprites queue them), queued and executed every frame, against SDL2's own renderer drawing
// the same quads with SDL_RenderCopy of one texture to a surface of the same size, in the same
// run. Both frames end with a one-pixel read-back so that GL's queued work is included in the
// frame time (engine_over_sdl); the CPU time up to that read-back (the engine's queueing and
// render, SDL's copies and flush) is reported on its own for both (engine_cpu_over_sdl_cpu).

#include "foundation/AutoreleasePool.h"
#include "foundation/Configuration.h"
#include "host/GLContext.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/GPUProbe.h"
#include "renderer/MatrixStacks.h"
#include "renderer/QuadCommand.h"
#include "renderer/RenderState.h"
#include "renderer/Renderer.h"
#include "renderer/RendererHooks.h"
#include "renderer/Texture2D.h"

#include <GLES2/gl2.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace kite;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 1136;
constexpr int kQuadSize = 32;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct QuadPlace {
    int x;
    int y;
};

std::vector<QuadPlace> places(int count)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x(0, kWidth - kQuadSize);
    std::uniform_int_distribution<int> y(0, kHeight - kQuadSize);
    std::vector<QuadPlace> out(static_cast<size_t>(count));
    for (QuadPlace& p : out) {
        p = {x(random), y(random)};
    }
    return out;
}

std::vector<unsigned char> picture()
{
    std::vector<unsigned char> rgba(kQuadSize * kQuadSize * 4);
    for (int i = 0; i < kQuadSize * kQuadSize; ++i) {
        rgba[static_cast<size_t>(i * 4 + 0)] = static_cast<unsigned char>(i * 7);
        rgba[static_cast<size_t>(i * 4 + 1)] = static_cast<unsigned char>(i * 3);
        rgba[static_cast<size_t>(i * 4 + 2)] = 200;
        rgba[static_cast<size_t>(i * 4 + 3)] = 255;
    }
    return rgba;
}

// The engine: its renderer drawing into an off-screen target of the surface's size.
class EngineScene {
public:
    bool open()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        _context = host::GLContext::create();
        if (!_context || !host::GLContext::setCurrent(_context)) {
            return false;
        }
        Configuration::getInstance()->gatherGPUInfo(probeGPU());
        RenderState::initialize();
        _renderer = std::make_unique<Renderer>();
        _renderer->initGLView();
        RendererHooks& hooks = rendererHooks();
        hooks.renderer = [this] { return _renderer.get(); };
        hooks.matrixStacks = [this] { return &_stacks; };
        Mat4 projection;
        Mat4::createOrthographicOffCenter(0, kWidth, 0, kHeight, -1024, 1024, &projection);
        _stacks.load(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);

        glGenTextures(1, &_colour);
        glBindTexture(GL_TEXTURE_2D, _colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _colour, 0);
        glViewport(0, 0, kWidth, kHeight);
        GL::invalidateStateCache();
        _stacks.load(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);

        const std::vector<unsigned char> rgba = picture();
        _texture = new Texture2D();
        // SDL's renderer scales with nearest sampling unless told otherwise; the same here.
        _texture->setAliasTexParameters();
        _texture->initWithData(rgba.data(), static_cast<ssize_t>(rgba.size()), Texture2D::PixelFormat::RGBA8888,
                               kQuadSize, kQuadSize, Size(kQuadSize, kQuadSize));
        _state = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
        return _state && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    void prepare(int count)
    {
        _quads.clear();
        _commands = std::vector<QuadCommand>(static_cast<size_t>(count));
        const Color4B white(255, 255, 255, 255);
        for (const QuadPlace& p : places(count)) {
            const float x = static_cast<float>(p.x);
            const float y = static_cast<float>(p.y);
            const float s = kQuadSize;
            V3F_C4B_T2F_Quad q;
            q.tl = {Vec3(x, y + s, 0), white, Tex2F{0, 0}};
            q.bl = {Vec3(x, y, 0), white, Tex2F{0, 1}};
            q.tr = {Vec3(x + s, y + s, 0), white, Tex2F{1, 0}};
            q.br = {Vec3(x + s, y, 0), white, Tex2F{1, 1}};
            _quads.push_back(q);
        }
    }

    // Returns the engine's CPU milliseconds; the whole frame's go to frameMs.
    double frame(double* frameMs, size_t* drawCalls)
    {
        host::GLContext::setCurrent(_context);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
        glViewport(0, 0, kWidth, kHeight);
        const Clock::time_point start = Clock::now();
        _renderer->clear();
        _renderer->clearDrawStats();
        for (size_t i = 0; i < _commands.size(); ++i) {
            _commands[i].init(0, _texture, _state, BlendFunc::ALPHA_PREMULTIPLIED, &_quads[i], 1, Mat4::IDENTITY, 0);
            _renderer->addCommand(&_commands[i]);
        }
        _renderer->render();
        const double cpu = msSince(start);
        unsigned char pixel[4];
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        *frameMs = msSince(start);
        *drawCalls = _renderer->getDrawnBatches();
        return cpu;
    }

private:
    host::GLContext* _context = nullptr;
    std::unique_ptr<Renderer> _renderer;
    MatrixStacks _stacks;
    GLuint _colour = 0;
    GLuint _framebuffer = 0;
    Texture2D* _texture = nullptr;
    GLProgramState* _state = nullptr;
    std::vector<V3F_C4B_T2F_Quad> _quads;
    std::vector<QuadCommand> _commands;
};

// The peer: SDL2's renderer on a window of the same size.
class SdlScene {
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
        _texture = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, kQuadSize, kQuadSize);
        SDL_UpdateTexture(_texture, nullptr, rgba.data(), kQuadSize * 4);
        SDL_SetTextureBlendMode(_texture, SDL_BLENDMODE_BLEND);
        return _texture != nullptr;
    }

    void prepare(int count)
    {
        _rects.clear();
        for (const QuadPlace& p : places(count)) {
            _rects.push_back(SDL_Rect{p.x, p.y, kQuadSize, kQuadSize});
        }
    }

    // Returns the milliseconds up to the read-back (SDL's CPU side); the whole frame's go to
    // frameMs.
    double frame(double* frameMs)
    {
        const Clock::time_point start = Clock::now();
        SDL_SetRenderDrawColor(_renderer, 0, 0, 0, 255);
        SDL_RenderClear(_renderer);
        for (const SDL_Rect& rect : _rects) {
            SDL_RenderCopy(_renderer, _texture, nullptr, &rect);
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
    std::vector<SDL_Rect> _rects;
};

EngineScene* engine()
{
    static EngineScene* scene = [] {
        auto* made = new EngineScene();
        if (!made->open()) {
            delete made;
            return static_cast<EngineScene*>(nullptr);
        }
        return made;
    }();
    return scene;
}

SdlScene* peer()
{
    static SdlScene* scene = [] {
        auto* made = new SdlScene();
        if (!made->open()) {
            delete made;
            return static_cast<SdlScene*>(nullptr);
        }
        return made;
    }();
    return scene;
}

void BM_TexturedQuads(benchmark::State& state)
{
    EngineScene* ours = engine();
    SdlScene* theirs = ours ? peer() : nullptr;
    if (!ours || !theirs) {
        state.SkipWithError("no headless GL or no SDL renderer");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    ours->prepare(count);
    theirs->prepare(count);
    // One frame each first: a quad command's first init fills the shared index pattern, and
    // both GLs set up their buffers; the figures are for the frames after that.
    double warmUp = 0;
    size_t ignored = 0;
    ours->frame(&warmUp, &ignored);
    theirs->frame(&warmUp);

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
    state.counters["draw_calls_per_frame"] = static_cast<double>(drawCalls);
    state.counters["engine_cpu_ms"] = cpu / frames;
    state.counters["engine_frame_ms"] = engineFrames / frames;
    state.counters["sdl_cpu_ms"] = sdlCpu / frames;
    state.counters["sdl_frame_ms"] = sdlFrames / frames;
    state.counters["engine_over_sdl"] = engineFrames / sdlFrames;
    state.counters["engine_cpu_over_sdl_cpu"] = cpu / sdlCpu;
    state.SetLabel("peer: SDL " + theirs->name);
    PoolManager::getInstance()->getCurrentPool()->clear();
}

BENCHMARK(BM_TexturedQuads)->Arg(10000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
