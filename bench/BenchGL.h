#pragma once

// Shared by the headless GL benchmarks on Mesa: an off-screen target at the game's design size,
// SDL2's renderer on a hidden window of the same size as the peer, and the loop that times a
// frame of each and reports the engine against the peer.

#include "foundation/AutoreleasePool.h"
#include "host/display/GLContext.h"
#include "platform/GLView.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace benchgl {

constexpr int kWidth = 640;
constexpr int kHeight = 1136;

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A scratch folder for a bench, removed at exit: what uses it lives to the end of the process.
inline std::filesystem::path scratchFolder(const std::string& bench)
{
    static std::vector<std::filesystem::path> made;
    if (made.empty()) {
        std::atexit([] {
            for (const std::filesystem::path& folder : made) {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        });
    }
    made.push_back(std::filesystem::temp_directory_path() /
                   ("kite-bench-" + bench + "-" + std::to_string(::getpid())));
    std::filesystem::create_directories(made.back());
    return made.back();
}

// A scratch HOST_HOME for a bench's store and files.
inline void scratchHome(const std::string& bench)
{
    ::setenv("HOST_HOME", scratchFolder(bench).c_str(), 1);
}

// A GL view of the design size without a surface: the director draws into whatever frame
// buffer is bound.
class OffscreenView : public kite::GLView {
public:
    OffscreenView(float width = kWidth, float height = kHeight)
    {
        setFrameSize(width, height);
        setDesignResolutionSize(width, height, kite::ResolutionPolicy::STRETCH);
    }
    void end() override { release(); }
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
};

// The one picture both sides draw, size x size RGBA.
inline std::vector<unsigned char> picture(int size)
{
    std::vector<unsigned char> rgba(size_t(size) * size * 4);
    for (int i = 0; i < size * size; ++i) {
        rgba[size_t(i) * 4 + 0] = static_cast<unsigned char>(i * 7);
        rgba[size_t(i) * 4 + 1] = static_cast<unsigned char>(i * 3);
        rgba[size_t(i) * 4 + 2] = 200;
        rgba[size_t(i) * 4 + 3] = 255;
    }
    return rgba;
}

// A headless GL context drawing into a colour texture of the design size (or another), with
// a packed depth-stencil buffer when asked (stencil clipping needs one).
class OffscreenTarget {
public:
    bool open(bool depthStencil = false, int width = kWidth, int height = kHeight)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // SDL's own SIGINT and SIGTERM handlers only queue a quit event, which no bench reads:
        // without them the signals end the run, also while it waits on the GL driver.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        _context = host::GLContext::create();
        if (!_context || !host::GLContext::setCurrent(_context)) {
            return false;
        }
        glGenTextures(1, &_colour);
        glBindTexture(GL_TEXTURE_2D, _colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _colour, 0);
        if (depthStencil) {
            glGenRenderbuffers(1, &_depthStencil);
            glBindRenderbuffer(GL_RENDERBUFFER, _depthStencil);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthStencil);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthStencil);
        }
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    void bind() const
    {
        host::GLContext::setCurrent(_context);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    }

    // The colour texture (and the depth-stencil buffer) at another size; the frame buffer keeps
    // them attached.
    void resize(int width, int height)
    {
        bind();
        glBindTexture(GL_TEXTURE_2D, _colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (_depthStencil) {
            glBindRenderbuffer(GL_RENDERBUFFER, _depthStencil);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width, height);
        }
    }

    // A one-pixel read-back: returns once GL has done the work queued so far.
    static void finish()
    {
        unsigned char pixel[4];
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    }

private:
    host::GLContext* _context = nullptr;
    GLuint _colour = 0;
    GLuint _depthStencil = 0;
    GLuint _framebuffer = 0;
};

// The peer: SDL2's renderer on a hidden window of the design size, with the picture as its
// one texture.
class SdlPeer {
public:
    // With `gameSurface`, its window has the game's depth 24 and stencil 8, cleared with the
    // colour every frame.
    bool open(int pictureSize, bool gameSurface = false)
    {
        if (gameSurface) {
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
            SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        }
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
        _name = info.name;
        const std::vector<unsigned char> rgba = picture(pictureSize);
        _texture =
            SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, pictureSize, pictureSize);
        SDL_UpdateTexture(_texture, nullptr, rgba.data(), pictureSize * 4);
        SDL_SetTextureBlendMode(_texture, SDL_BLENDMODE_BLEND);
        if (gameSurface) {
            // The renderer's context is current once it has run its queue.
            SDL_RenderFlush(_renderer);
            _context = SDL_GL_GetCurrentContext();
            _glClear = reinterpret_cast<void (*)(GLbitfield)>(SDL_GL_GetProcAddress("glClear"));
            auto getIntegerv = reinterpret_cast<void (*)(GLenum, GLint*)>(SDL_GL_GetProcAddress("glGetIntegerv"));
            if (!_context || !_glClear || !getIntegerv) {
                return false;
            }
            getIntegerv(GL_DEPTH_BITS, &_depthBits);
            getIntegerv(GL_STENCIL_BITS, &_stencilBits);
        }
        return _texture != nullptr;
    }

    // Clears, lets `draw(renderer, texture)` copy, flushes and reads one pixel back. Returns
    // the milliseconds up to the read-back (SDL's CPU side); the whole frame's go to frameMs.
    template <class Draw>
    double frame(double* frameMs, Draw draw)
    {
        const Clock::time_point start = Clock::now();
        clear();
        draw(_renderer, _texture);
        SDL_RenderFlush(_renderer);
        const double cpu = msSince(start);
        finish();
        *frameMs = msSince(start);
        return cpu;
    }

    // A frame as a game shows one: clear, `draw(renderer, texture)`, present.
    template <class Draw>
    void present(Draw draw)
    {
        clear();
        draw(_renderer, _texture);
        SDL_RenderPresent(_renderer);
    }

    // A one-pixel read-back: returns once the renderer's queued work is done.
    void finish()
    {
        SDL_Rect one{0, 0, 1, 1};
        unsigned char pixel[4];
        SDL_RenderReadPixels(_renderer, &one, SDL_PIXELFORMAT_ABGR8888, pixel, 4);
    }

    const std::string& name() const { return _name; }
    // Of its window's surface, as GL reports them (0 unless opened with the game's surface).
    int depthBits() const { return _depthBits; }
    int stencilBits() const { return _stencilBits; }

private:
    // SDL's renderer clears only the colour: depth and stencil go straight to GL, in the
    // renderer's own context, ahead of the draws it still holds.
    void clear()
    {
        SDL_SetRenderDrawColor(_renderer, 0, 0, 0, 255);
        SDL_RenderClear(_renderer);
        if (_glClear) {
            SDL_GL_MakeCurrent(_window, _context);
            _glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        }
    }

    SDL_Window* _window = nullptr;
    SDL_Renderer* _renderer = nullptr;
    SDL_Texture* _texture = nullptr;
    SDL_GLContext _context = nullptr;
    void (*_glClear)(GLbitfield) = nullptr;
    GLint _depthBits = 0;
    GLint _stencilBits = 0;
    std::string _name;
};

// One opened instance for the whole run (null when it cannot open); never freed, as the GL
// context and SDL outlive every benchmark.
template <class Side>
Side* openOnce()
{
    static Side* side = [] {
        auto* made = new Side();
        if (!made->open()) {
            delete made;
            return static_cast<Side*>(nullptr);
        }
        return made;
    }();
    return side;
}

// Both sides opened (once) and prepared for state.range(0) items; false, with the benchmark
// skipped, when either cannot open.
template <class Ours, class Peer>
bool openAndPrepare(benchmark::State& state, Ours*& ours, Peer*& peer)
{
    ours = openOnce<Ours>();
    peer = ours ? openOnce<Peer>() : nullptr;
    if (!ours || !peer) {
        state.SkipWithError("no headless GL or no SDL renderer");
        return false;
    }
    const int count = static_cast<int>(state.range(0));
    ours->prepare(count);
    peer->prepare(count);
    return true;
}

// A frame of ours (`double frame(double* frameMs, size_t* drawCalls)`) then one of the peer's
// (`double frame(double* frameMs)`, `name()`) per iteration; the iteration time is our whole
// frame. Reports both sides' means and their ratios; returns the draw calls of our last frame.
template <class Ours, class Peer>
size_t runAgainstPeer(benchmark::State& state, Ours& ours, Peer& peer)
{
    double cpu = 0;
    double sdlCpu = 0;
    double engineFrames = 0;
    double sdlFrames = 0;
    size_t drawCalls = 0;
    for (auto _ : state) {
        double frameMs = 0;
        cpu += ours.frame(&frameMs, &drawCalls);
        engineFrames += frameMs;
        double sdlFrameMs = 0;
        sdlCpu += peer.frame(&sdlFrameMs);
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
    state.SetLabel("peer: SDL " + peer.name());
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    return drawCalls;
}

} // namespace benchgl
