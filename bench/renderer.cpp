// Renderer throughput headless on Mesa: N textured quads of one texture, one quad command each
// (as sprites queue them), queued and executed every frame, against SDL2's own renderer drawing
// the same quads with SDL_RenderCopy of one texture to a surface of the same size, in the same
// run. Both frames end with a one-pixel read-back so that GL's queued work is included in the
// frame time (engine_over_sdl); the CPU time up to that read-back (the engine's queueing and
// render, SDL's copies and flush) is reported on its own for both (engine_cpu_over_sdl_cpu).

#include "BenchGL.h"

#include "foundation/Configuration.h"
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

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace kite;
using namespace benchgl;

namespace {

constexpr int kQuadSize = 32;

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

// The engine: its renderer drawing into an off-screen target of the surface's size.
class EngineScene {
public:
    bool open()
    {
        if (!_target.open()) {
            return false;
        }
        Configuration::getInstance()->gatherGPUInfo(probeGPU());
        RenderState::initialize();
        _renderer = std::make_unique<Renderer>();
        _renderer->initGLView();
        RendererHooks& hooks = rendererHooks();
        hooks.renderer = [this] { return _renderer.get(); };
        hooks.matrixStacks = [this] { return &_stacks; };
        glViewport(0, 0, kWidth, kHeight);
        // Resetting the cache resets the hooked matrix stacks too: the projection comes after.
        GL::invalidateStateCache();
        Mat4 projection;
        Mat4::createOrthographicOffCenter(0, kWidth, 0, kHeight, -1024, 1024, &projection);
        _stacks.load(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);

        const std::vector<unsigned char> rgba = picture(kQuadSize);
        _texture = new Texture2D();
        // SDL's renderer scales with nearest sampling unless told otherwise; the same here.
        _texture->setAliasTexParameters();
        _texture->initWithData(rgba.data(), static_cast<ssize_t>(rgba.size()), Texture2D::PixelFormat::RGBA8888,
                               kQuadSize, kQuadSize, Size(kQuadSize, kQuadSize));
        _state = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
        return _state != nullptr;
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
        _target.bind();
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
        OffscreenTarget::finish();
        *frameMs = msSince(start);
        *drawCalls = _renderer->getDrawnBatches();
        return cpu;
    }

private:
    OffscreenTarget _target;
    std::unique_ptr<Renderer> _renderer;
    MatrixStacks _stacks;
    Texture2D* _texture = nullptr;
    GLProgramState* _state = nullptr;
    std::vector<V3F_C4B_T2F_Quad> _quads;
    std::vector<QuadCommand> _commands;
};

// The peer: SDL2's renderer copying the same quads of one texture.
class SdlScene : public SdlPeer {
public:
    bool open() { return SdlPeer::open(kQuadSize); }

    void prepare(int count)
    {
        _rects.clear();
        for (const QuadPlace& p : places(count)) {
            _rects.push_back(SDL_Rect{p.x, p.y, kQuadSize, kQuadSize});
        }
    }

    double frame(double* frameMs)
    {
        return SdlPeer::frame(frameMs, [this](SDL_Renderer* renderer, SDL_Texture* texture) {
            for (const SDL_Rect& rect : _rects) {
                SDL_RenderCopy(renderer, texture, nullptr, &rect);
            }
        });
    }

private:
    std::vector<SDL_Rect> _rects;
};

void BM_TexturedQuads(benchmark::State& state)
{
    EngineScene* ours = nullptr;
    SdlScene* theirs = nullptr;
    if (!openAndPrepare(state, ours, theirs)) {
        return;
    }
    // One frame each first: a quad command's first init fills the shared index pattern, and
    // both GLs set up their buffers; the figures are for the frames after that.
    double warmUp = 0;
    size_t ignored = 0;
    ours->frame(&warmUp, &ignored);
    theirs->frame(&warmUp);
    runAgainstPeer(state, *ours, *theirs);
}

BENCHMARK(BM_TexturedQuads)->Arg(10000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
