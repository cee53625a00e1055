// Sprite storm headless on Mesa at the game's design size (640 x 1136): N sprites of 32 x 32 of
// one texture, every one moved every frame, from the same start points with the same steps on
// five sides that take turns in one run, each with alpha blending, nearest filtering, the game's
// surface (RGBA8, depth 24 and stencil 8, all three cleared every frame) and a flush after each
// present:
// - engine: the game's frame loop: the frame driver's display link ticks the director's main
//   loop, which presents through host/'s GL surface (SDL's offscreen driver, virtual clock), with
//   the game's surface (RGBA8, depth 24 and stencil 8); the sprites move in the scene's update;
// - sdl: SDL2's renderer copying the same rectangles of one texture and presenting (its depth
//   and stencil cleared through GL, as its renderer clears only the colour);
// - bound: a bare GLES2 program with the engine's vertex format (position, colour, texture
//   coordinates) and an equivalent shader (colour times texture): the vertices written into a
//   fresh store of one streamed buffer for each draw, a static index buffer, one draw per 65,536
//   vertices, drawn into its window, presented and flushed;
// - bound_minimal: the least a GLES2 program can do for the same picture: 16-byte vertices
//   (position, texture coordinates), a shader that only samples the texture, all the frame's
//   vertices in one streamed buffer, one draw per 65,536 vertices;
// - love: LOVE 11.4 running bench/sprites-love in a child process (SDL's offscreen driver,
//   OpenGL ES), one love.graphics.draw per sprite, timed by its own clock.
// Each side is timed two ways over a run of frames: throughput (the frames as its loop draws and
// presents them, one finish at the end: <side>_throughput_ms) and latency (a finish after every
// frame: <side>_frame_ms), in milliseconds per frame, medians over the rounds; the CPU time of all
// its threads a frame of throughput (<side>_cpu_all_threads_ms) shows its work apart from the
// machine's load; the engine's main loop alone, from its tick to its present, is engine_cpu_ms a
// frame and engine_cpu_us_per_sprite (GL's work on that thread included). A round runs every side
// once each way, so load hits all alike; the engine's ratios to a side are medians of the rounds'
// ratios, with their quartiles (_p25, _p75) where the side is LOVE or a bound. One frame of each
// side is counted after the rounds: its draws, indices, colour blend factors, texture filter,
// viewport and the depth and stencil bits of its surface (<side>_draws ..., GL's numbers); the
// label says whether every side drew with the engine's blend, filter, viewport and surface. The
// memory benchmark reports the resident bytes that 50,000 sprites add.

#include "BenchGL.h"
#include "PeerTiming.h"

#include "foundation/AutoreleasePool.h"
#include "foundation/Types.h"
#include "host/app/App.h"
#include "host/app/Device.h"
#include "host/app/RunLoop.h"
#include "host/display/Window.h"
#include "host/main/AppScript.h"
#include "platform/Application.h"
#include "platform/GLView.h"
#include "platform/ios/GLViewImpl.h"
#include "platform/ios/KTEAGLView.h"
#include "renderer/Renderer.h"
#include "renderer/gl/RealGL.h"
#include "renderer/Texture2D.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/Sprite.h"

#include <GLES2/gl2.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <new>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace kite;
using namespace benchgl;

namespace {

// ---- What a side drew -------------------------------------------------------------------------

// One frame's draw calls and the state they drew with. The state is -1 where the frame's draws
// differ; blend factors are the colour ones, 0 with blending off; the filter is -1 too where
// minifying and magnifying differ.
struct Drawn {
    int draws = 0;
    double indices = 0;
    int blendSrc = 0;
    int blendDst = 0;
    int filter = 0;
    int viewportWidth = 0;
    int viewportHeight = 0;
    int depthBits = 0;
    int stencilBits = 0;
};

constexpr int kStates = 7;
constexpr int kFirstSurfaceState = 5; // depth and stencil bits

// The fields a side must share with the engine's, in the order the GL state is read.
std::array<int*, kStates> sharedState(Drawn& d)
{
    return {&d.blendSrc, &d.blendDst, &d.filter, &d.viewportWidth, &d.viewportHeight, &d.depthBits, &d.stencilBits};
}

bool s_counting = false;
Drawn s_drawn;

void countDraw(GLsizei count)
{
    if (!s_counting) {
        return;
    }
    GLint src = 0;
    GLint dst = 0;
    if (glIsEnabled(GL_BLEND)) {
        glGetIntegerv(GL_BLEND_SRC_RGB, &src);
        glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    }
    GLint minFilter = 0;
    GLint magFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLint depth = 0;
    GLint stencil = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    const int state[kStates] = {src, dst, minFilter == magFilter ? minFilter : -1, viewport[2], viewport[3], depth,
                                stencil};
    const std::array<int*, kStates> kept = sharedState(s_drawn);
    for (int k = 0; k < kStates; ++k) {
        *kept[size_t(k)] = s_drawn.draws == 0 || *kept[size_t(k)] == state[k] ? state[k] : -1;
    }
    ++s_drawn.draws;
    s_drawn.indices += count;
}

// What `frame()` draws through GL's entry points in this process (the engine's and the bounds').
template <class Frame>
Drawn countFrame(Frame frame)
{
    s_drawn = Drawn{};
    s_counting = true;
    frame();
    s_counting = false;
    return s_drawn;
}

} // namespace

// In place of GL's own for every caller in this program but SDL's renderer (which calls GL
// through pointers of its own): the draws of a counted frame are seen here.
extern "C" void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    using Fn = void (*)(GLenum, GLsizei, GLenum, const void*);
    static const auto real = kite::gltest::realGL<Fn>("glDrawElements");
    countDraw(count);
    real(mode, count, type, indices);
}

extern "C" void glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    using Fn = void (*)(GLenum, GLint, GLsizei);
    static const auto real = kite::gltest::realGL<Fn>("glDrawArrays");
    countDraw(count);
    real(mode, first, count);
}

namespace {

constexpr int kSpriteSize = 32;
constexpr double kStep = 1.0 / 60;

// Start points and per-frame steps, the same for every side. The generator is the minimal
// standard one, which bench/sprites-love repeats exactly in doubles.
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
    uint64_t seed = 11;
    auto uniform = [&seed](double lo, double hi) {
        seed = seed * 48271 % 2147483647;
        return static_cast<float>(lo + (hi - lo) * (static_cast<double>(seed) / 2147483647));
    };
    std::vector<Mover> out(static_cast<size_t>(count));
    for (Mover& m : out) {
        m.x = uniform(0, kWidth - kSpriteSize);
        m.y = uniform(0, kHeight - kSpriteSize);
        m.dx = uniform(-3, 3);
        m.dy = uniform(-3, 3);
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

// CPU milliseconds of every thread of a process so far (this one by default): the work a frame
// costs whatever else the machine runs, where wall time on a loaded machine mostly measures
// the load.
double cpuMs(pid_t pid = 0)
{
    if (pid == 0) {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat) {
        return 0;
    }
    char text[1024] = {};
    const size_t read = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[read] = 0;
    // Fields after the command's closing parenthesis; user and system time are the 12th and 13th.
    const char* at = std::strrchr(text, ')');
    unsigned long user = 0;
    unsigned long system = 0;
    if (!at || std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2) {
        return 0;
    }
    return double(user + system) * 1e3 / double(sysconf(_SC_CLK_TCK));
}

// Milliseconds per frame of `count` calls of `frame`, with `finish` after each (latency) or
// once after the last (throughput).
template <class Frame, class Finish>
double timeFrames(int count, bool finishEach, Frame frame, Finish finish)
{
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        frame();
        if (finishEach) {
            finish();
        }
    }
    if (!finishEach) {
        finish();
    }
    return msSince(start) / count;
}

// ---- The engine -------------------------------------------------------------------------------

// A scene of sprites that moves them in its update, as a game's scene would.
class StormScene : public Scene {
public:
    static StormScene* create(Texture2D* texture, int count)
    {
        auto* scene = new (std::nothrow) StormScene();
        if (scene && scene->init()) {
            scene->fill(texture, count);
            scene->autorelease();
            return scene;
        }
        delete scene;
        return nullptr;
    }

    void update(float) override
    {
        for (size_t i = 0; i < _sprites.size(); ++i) {
            _movers[i].step();
            _sprites[i]->setPosition(_movers[i].x, _movers[i].y);
        }
    }

private:
    void fill(Texture2D* texture, int count)
    {
        _movers = movers(count);
        for (const Mover& m : _movers) {
            Sprite* sprite = Sprite::createWithTexture(texture);
            sprite->setAnchorPoint(Vec2(0, 0));
            sprite->setPosition(m.x, m.y);
            addChild(sprite);
            _sprites.push_back(sprite);
        }
        scheduleUpdate();
    }

    std::vector<Mover> _movers;
    std::vector<Sprite*> _sprites; // children, retained as such
};

// The game's surface: the main screen's size, RGBA8 with depth 24 and stencil 8.
class StormController : public host::ui::ViewController {
protected:
    host::ui::View* loadView() override
    {
        const host::device::Screen screen = host::device::mainScreen();
        return KTEAGLView::viewWithFrame(host::ui::Rect{0, 0, screen.widthPt, screen.heightPt},
                                         GLViewImpl::_pixelFormat, GLViewImpl::_depthFormat, false, nullptr, false,
                                         0);
    }
};

class StormApp : public Application {
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
    void initGLContextAttrs() override
    {
        GLContextAttrs attrs = {8, 8, 8, 8, 24, 8, 0};
        GLView::setGLContextAttrs(attrs);
    }
};

class EngineStorm {
public:
    bool open()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("HOST_SCREEN", (std::to_string(kWidth) + "x" + std::to_string(kHeight) + "@2").c_str(), 1);
        host::setVirtualClock(true);
        host::app::launch(nullptr);

        // Kept for the whole run, as the shell keeps them.
        auto* app = new StormApp();
        app->initGLContextAttrs();
        GLViewImpl::convertAttrs();
        const host::device::Screen screen = host::device::mainScreen();
        auto* window = new host::ui::Window(host::ui::Rect{0, 0, screen.widthPt, screen.heightPt});
        auto* controller = new StormController();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        auto* surface = static_cast<KTEAGLView*>(controller->view());
        GLViewImpl* view = surface ? GLViewImpl::createWithEAGLView(surface) : nullptr;
        if (!view) {
            return false;
        }
        host::test::advance(0);
        _director = Director::getInstance();
        _director->setOpenGLView(view);
        view->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::STRETCH);
        _director->setProjection(Director::Projection::_2D);

        const std::vector<unsigned char> rgba = picture(kSpriteSize);
        _texture = new Texture2D();
        // SDL's renderer scales with nearest sampling unless told otherwise; the same here.
        _texture->setAliasTexParameters();
        if (!_texture->initWithData(rgba.data(), static_cast<ssize_t>(rgba.size()), Texture2D::PixelFormat::RGBA8888,
                                    kSpriteSize, kSpriteSize, Size(kSpriteSize, kSpriteSize))) {
            return false;
        }
        return app->run() == 0;
    }

    void prepare(int count)
    {
        StormScene* scene = StormScene::create(_texture, count);
        if (_director->getRunningScene()) {
            _director->replaceScene(scene);
        } else {
            _director->runWithScene(scene);
        }
        host::test::advance(kStep);
        glFinish();
    }

    // Milliseconds per frame; the frames that ran go to `frames`.
    double run(int count, bool finishEach, unsigned* frames)
    {
        const unsigned before = _director->getTotalFrames();
        const double ms = timeFrames(
            count, finishEach,
            [this] {
                const Clock::time_point tick = Clock::now();
                host::test::advance(kStep);
                _cpuMs.push_back(msSince(tick));
            },
            glFinish);
        *frames = _director->getTotalFrames() - before;
        return ms;
    }

    size_t drawCalls() const { return _director->getRenderer()->getDrawnBatches(); }
    // The main loop's own milliseconds per frame (the tick up to the present) since the last call.
    double takeCpuMs()
    {
        const double ms = peertiming::median(_cpuMs);
        _cpuMs.clear();
        return ms;
    }

private:
    Director* _director = nullptr;
    Texture2D* _texture = nullptr;
    std::vector<double> _cpuMs;
};

// ---- SDL2's renderer --------------------------------------------------------------------------

class SdlStorm : public SdlPeer {
public:
    bool open() { return SdlPeer::open(kSpriteSize, true); }

    void prepare(int count)
    {
        _movers = movers(count);
        run(1, true);
    }

    double run(int count, bool finishEach)
    {
        auto draw = [this](SDL_Renderer* renderer, SDL_Texture* texture) {
            for (Mover& m : _movers) {
                m.step();
                const SDL_FRect rect{m.x, float(kHeight) - m.y - kSpriteSize, kSpriteSize, kSpriteSize};
                SDL_RenderCopyF(renderer, texture, nullptr, &rect);
            }
        };
        return timeFrames(
            count, finishEach,
            [&] {
                present(draw);
                // As the other sides do after a present that does not flush.
                glFlush();
            },
            [this] { finish(); });
    }

private:
    std::vector<Mover> _movers;
};

// ---- The bare GLES2 bounds -------------------------------------------------------------------

GLuint compile(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    return ok ? shader : 0;
}

// A window of its own with a GLES2 context, the program of `vertexShader` and `fragmentShader`
// (attributes bound to `attributes` in order), the picture as nearest-filtered texture with the
// engine's blend for a texture without premultiplied alpha, and a static index buffer of
// kQuadsPerDraw quads, on the game's surface.
class BarePeer {
public:
    static constexpr int kQuadsPerDraw = 16384;

    double run(int count, bool finishEach)
    {
        SDL_GL_MakeCurrent(_window, _context);
        return timeFrames(
            count, finishEach, [this] { frame(); }, glFinish);
    }

protected:
    virtual ~BarePeer() = default;

    GLuint open(const char* vertexShader, const char* fragmentShader, std::initializer_list<const char*> attributes)
    {
        // As the host asks for the game's window: OpenGL ES 2.0, RGBA8, depth 24, stencil 8.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        _window = SDL_CreateWindow("bound", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        _context = _window ? SDL_GL_CreateContext(_window) : nullptr;
        if (!_context || SDL_GL_MakeCurrent(_window, _context) != 0) {
            return 0;
        }
        SDL_GL_SetSwapInterval(0);
        const GLuint vs = compile(GL_VERTEX_SHADER, vertexShader);
        const GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentShader);
        if (!vs || !fs) {
            return 0;
        }
        const GLuint program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        GLuint location = 0;
        for (const char* name : attributes) {
            glBindAttribLocation(program, location++, name);
        }
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            return 0;
        }
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "u_texture"), 0);

        const std::vector<unsigned char> rgba = picture(kSpriteSize);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSpriteSize, kSpriteSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

        std::vector<GLushort> indices(size_t(kQuadsPerDraw) * 6);
        for (int q = 0; q < kQuadsPerDraw; ++q) {
            const GLushort first = static_cast<GLushort>(q * 4);
            const GLushort quad[6] = {first, GLushort(first + 1), GLushort(first + 2),
                                      GLushort(first + 3), GLushort(first + 2), GLushort(first + 1)};
            std::copy(quad, quad + 6, indices.begin() + q * 6);
        }
        GLuint buffers[2];
        glGenBuffers(2, buffers);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(GLushort)), indices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        for (GLuint a = 0; a < location; ++a) {
            glEnableVertexAttribArray(a);
        }
        return program;
    }

    // The frame's quads; frame() clears before them, and presents and flushes after.
    virtual void draw() = 0;

    void frame()
    {
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        draw();
        SDL_GL_SwapWindow(_window);
        // A pbuffer's swap (SDL's offscreen driver) does not even flush, where a window's does:
        // without it llvmpipe bins frame after frame into one ever larger scene.
        glFlush();
    }

    std::vector<Mover> _movers;

private:
    SDL_Window* _window = nullptr;
    SDL_GLContext _context = nullptr;
};

// With the engine's vertex format and an equivalent shader.
class BoundStorm : public BarePeer {
public:
    bool open()
    {
        const GLuint program = BarePeer::open("precision highp float;\n"
                                              "uniform mat4 u_projection;\n"
                                              "attribute vec4 a_position;\n"
                                              "attribute vec2 a_texCoord;\n"
                                              "attribute vec4 a_color;\n"
                                              "varying lowp vec4 v_color;\n"
                                              "varying mediump vec2 v_texCoord;\n"
                                              "void main()\n"
                                              "{\n"
                                              "    gl_Position = u_projection * a_position;\n"
                                              "    v_color = a_color;\n"
                                              "    v_texCoord = a_texCoord;\n"
                                              "}\n",
                                              "precision mediump float;\n"
                                              "uniform sampler2D u_texture;\n"
                                              "varying lowp vec4 v_color;\n"
                                              "varying mediump vec2 v_texCoord;\n"
                                              "void main()\n"
                                              "{\n"
                                              "    gl_FragColor = v_color * texture2D(u_texture, v_texCoord);\n"
                                              "}\n",
                                              {"a_position", "a_color", "a_texCoord"});
        if (!program) {
            return false;
        }
        const float projection[16] = {2.0f / kWidth, 0, 0, 0, 0, 2.0f / kHeight, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
        glUniformMatrix4fv(glGetUniformLocation(program, "u_projection"), 1, GL_FALSE, projection);
        constexpr GLsizei stride = sizeof(V3F_C4B_T2F);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, vertices)));
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, colors)));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, texCoords)));
        return glGetError() == GL_NO_ERROR;
    }

    void prepare(int count)
    {
        _movers = movers(count);
        _vertices.assign(size_t(count) * 4, V3F_C4B_T2F{});
        for (size_t q = 0; q < _movers.size(); ++q) {
            V3F_C4B_T2F* quad = &_vertices[q * 4];
            const Tex2F corners[4] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
            for (int c = 0; c < 4; ++c) {
                quad[c].colors = Color4B(255, 255, 255, 255);
                quad[c].texCoords = corners[c];
            }
        }
        run(1, true);
    }

private:
    void draw() override
    {
        for (size_t q = 0; q < _movers.size(); ++q) {
            Mover& m = _movers[q];
            m.step();
            V3F_C4B_T2F* quad = &_vertices[q * 4];
            quad[0].vertices = Vec3(m.x, m.y, 0);
            quad[1].vertices = Vec3(m.x + kSpriteSize, m.y, 0);
            quad[2].vertices = Vec3(m.x, m.y + kSpriteSize, 0);
            quad[3].vertices = Vec3(m.x + kSpriteSize, m.y + kSpriteSize, 0);
        }
        for (size_t first = 0; first < _movers.size(); first += kQuadsPerDraw) {
            const size_t quads = std::min<size_t>(kQuadsPerDraw, _movers.size() - first);
            // A fresh store for every draw: rewriting the one the last draw reads makes the
            // driver wait for that draw.
            const auto bytes = GLsizeiptr(quads * 4 * sizeof(V3F_C4B_T2F));
            glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
            glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, &_vertices[first * 4]);
            glDrawElements(GL_TRIANGLES, GLsizei(quads * 6), GL_UNSIGNED_SHORT, nullptr);
        }
    }

    std::vector<V3F_C4B_T2F> _vertices;
};

// Position and texture coordinates only, the texture's colour as it is, the frame's vertices
// given to one buffer at once.
class MinimalBoundStorm : public BarePeer {
public:
    bool open()
    {
        const GLuint program = BarePeer::open("uniform vec2 u_scale;\n"
                                              "attribute vec2 a_position;\n"
                                              "attribute vec2 a_texCoord;\n"
                                              "varying mediump vec2 v_texCoord;\n"
                                              "void main()\n"
                                              "{\n"
                                              "    gl_Position = vec4(a_position * u_scale - 1.0, 0.0, 1.0);\n"
                                              "    v_texCoord = a_texCoord;\n"
                                              "}\n",
                                              "precision mediump float;\n"
                                              "uniform sampler2D u_texture;\n"
                                              "varying mediump vec2 v_texCoord;\n"
                                              "void main()\n"
                                              "{\n"
                                              "    gl_FragColor = texture2D(u_texture, v_texCoord);\n"
                                              "}\n",
                                              {"a_position", "a_texCoord"});
        if (!program) {
            return false;
        }
        glUniform2f(glGetUniformLocation(program, "u_scale"), 2.0f / kWidth, 2.0f / kHeight);
        return glGetError() == GL_NO_ERROR;
    }

    void prepare(int count)
    {
        _movers = movers(count);
        _vertices.assign(size_t(count) * 4, Vertex{});
        for (size_t q = 0; q < _movers.size(); ++q) {
            const float corners[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
            for (int c = 0; c < 4; ++c) {
                _vertices[q * 4 + size_t(c)].u = corners[c][0];
                _vertices[q * 4 + size_t(c)].v = corners[c][1];
            }
        }
        run(1, true);
    }

private:
    struct Vertex {
        float x, y, u, v;
    };
    static_assert(sizeof(Vertex) == 16, "the minimal vertex is 16 bytes");

    void draw() override
    {
        for (size_t q = 0; q < _movers.size(); ++q) {
            Mover& m = _movers[q];
            m.step();
            Vertex* quad = &_vertices[q * 4];
            quad[0].x = quad[2].x = m.x;
            quad[1].x = quad[3].x = m.x + kSpriteSize;
            quad[0].y = quad[1].y = m.y;
            quad[2].y = quad[3].y = m.y + kSpriteSize;
        }
        // A fresh store a frame, so that the upload never waits for the last frame's draws.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(_vertices.size() * sizeof(Vertex)), _vertices.data(),
                     GL_STREAM_DRAW);
        for (size_t first = 0; first < _movers.size(); first += kQuadsPerDraw) {
            const size_t quads = std::min<size_t>(kQuadsPerDraw, _movers.size() - first);
            // 16-bit indices reach one draw's vertices: each draw starts at its own.
            const size_t at = first * 4 * sizeof(Vertex);
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(at));
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                  reinterpret_cast<void*>(at + offsetof(Vertex, u)));
            glDrawElements(GL_TRIANGLES, GLsizei(quads * 6), GL_UNSIGNED_SHORT, nullptr);
        }
    }

    std::vector<Vertex> _vertices;
};

// ---- LOVE 11.4 --------------------------------------------------------------------------------

// bench/sprites-love in a child process, driven a line at a time over its standard input.
class LoveStorm {
public:
    bool open()
    {
        std::signal(SIGPIPE, SIG_IGN);
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
            _why = "no pipes for love";
            return false;
        }
        std::vector<std::string> settings = {"SDL_VIDEODRIVER=offscreen", "LOVE_GRAPHICS_USE_OPENGLES=1"};
        std::vector<char*> env;
        for (std::string& s : settings) {
            env.push_back(&s[0]);
        }
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "SDL_VIDEODRIVER=", 16) != 0 && std::strncmp(*e, "LOVE_GRAPHICS_USE_OPENGLES=", 27) != 0) {
                env.push_back(*e);
            }
        }
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) {
            posix_spawn_file_actions_addclose(&actions, fd);
        }
        char love[] = "love";
        char script[] = KITE_LOVE_STORM_DIR;
        char* argv[] = {love, script, nullptr};
        const int spawned = posix_spawnp(&_child, "love", &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        _in = fdopen(toChild[1], "w");
        _out = fdopen(fromChild[0], "r");
        if (spawned != 0) {
            _why = "love is not installed (tools/setup.sh installs it): its rows are skipped";
            _child = 0;
            return false;
        }
        return true;
    }

    ~LoveStorm()
    {
        if (_in) {
            std::fputs("quit\n", _in);
            std::fclose(_in);
        }
        if (_out) {
            std::fclose(_out);
        }
        if (_child > 0) {
            waitpid(_child, nullptr, 0);
        }
    }

    bool prepare(int count)
    {
        double answer = 0;
        return ask("storm " + std::to_string(count), "ready", &answer) && int(answer) == count &&
               run(1, true) >= 0;
    }

    // Milliseconds per frame by LOVE's clock, or -1 when it does not answer.
    double run(int count, bool finishEach)
    {
        double ms = 0;
        if (!ask("run " + std::to_string(count) + (finishEach ? " 1" : " 0"), "ms", &ms)) {
            return -1;
        }
        return ms / count;
    }

    // What a frame drew by LOVE's own count of draw calls and GL's state after it; false when
    // it does not answer. LOVE does not count indices.
    bool count(Drawn* drawn)
    {
        const std::string line = answer("count", "drawn");
        *drawn = Drawn{};
        drawn->indices = -1;
        return !line.empty() && std::sscanf(line.c_str(), "drawn %d %d %d %d %d %d %d %d", &drawn->draws,
                                            &drawn->blendSrc, &drawn->blendDst, &drawn->filter, &drawn->viewportWidth,
                                            &drawn->viewportHeight, &drawn->depthBits, &drawn->stencilBits) == 8;
    }

    const std::string& why() const { return _why; }
    pid_t pid() const { return _child; }

private:
    bool ask(const std::string& command, const char* word, double* value)
    {
        const std::string line = answer(command, word);
        return !line.empty() && std::sscanf(line.c_str() + std::strlen(word), "%lf", value) == 1;
    }

    // The first line of LOVE's answer to `command` that starts with `word`; empty when none.
    std::string answer(const std::string& command, const char* word)
    {
        if (!_in || !_out || std::fprintf(_in, "%s\n", command.c_str()) < 0 || std::fflush(_in) != 0) {
            _why = "love stopped listening";
            return {};
        }
        const size_t length = std::strlen(word);
        char line[256];
        while (std::fgets(line, sizeof line, _out)) {
            if (std::strncmp(line, word, length) == 0 && line[length] == ' ') {
                return line;
            }
        }
        _why = "love ended without answering \"" + command + "\"";
        return {};
    }

    pid_t _child = 0;
    FILE* _in = nullptr;
    FILE* _out = nullptr;
    std::string _why;
};

LoveStorm* loveOnce()
{
    static LoveStorm* love = [] {
        auto* made = new LoveStorm();
        made->open();
        return made;
    }();
    return love;
}

// ---- The benchmarks ---------------------------------------------------------------------------

// First registered, so that the storms' own allocations are not yet part of the process.
void BM_SpriteMemory(benchmark::State& state)
{
    EngineStorm* ours = openOnce<EngineStorm>();
    if (!ours) {
        state.SkipWithError("no headless GL surface");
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

enum Side { kEngine, kSdl, kBound, kBoundMinimal, kLove, kSides };
const char* const kSideNames[kSides] = {"engine", "sdl", "bound", "bound_minimal", "love"};

// Milliseconds a frame of each side, one value a round.
struct Timings {
    std::array<std::vector<double>, kSides> throughput;
    std::array<std::vector<double>, kSides> latency;
    std::array<std::vector<double>, kSides> work;
};

// Each round's ratio of `ours` to `theirs` (rounds that have both).
std::vector<double> roundRatios(const std::vector<double>& ours, const std::vector<double>& theirs)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
        if (theirs[i] > 0) {
            ratios.push_back(ours[i] / theirs[i]);
        }
    }
    return ratios;
}

// Each side's medians, and the engine's ratios to every other side (with their quartiles
// against LOVE and the bounds).
void reportTimings(benchmark::State& state, const Timings& t, bool withLove)
{
    for (int side = 0; side < kSides; ++side) {
        if (side != kLove || withLove) {
            const std::string name = kSideNames[side];
            state.counters[name + "_throughput_ms"] = peertiming::median(t.throughput[size_t(side)]);
            state.counters[name + "_frame_ms"] = peertiming::median(t.latency[size_t(side)]);
            state.counters[name + "_cpu_all_threads_ms"] = peertiming::median(t.work[size_t(side)]);
        }
    }
    auto ratio = [&state](const std::string& name, const std::vector<double>& ours, const std::vector<double>& theirs,
                          bool spread) {
        const std::vector<double> ratios = roundRatios(ours, theirs);
        state.counters[name] = peertiming::median(ratios);
        if (spread) {
            state.counters[name + "_p25"] = peertiming::quantile(ratios, 0.25);
            state.counters[name + "_p75"] = peertiming::quantile(ratios, 0.75);
        }
    };
    for (int side = kSdl; side < kSides; ++side) {
        if (side == kLove && !withLove) {
            continue;
        }
        const std::string name = kSideNames[side];
        const bool spread = side != kSdl;
        ratio("engine_over_" + name, t.latency[kEngine], t.latency[size_t(side)], spread);
        ratio("engine_throughput_over_" + name, t.throughput[kEngine], t.throughput[size_t(side)], spread);
    }
    if (withLove) {
        ratio("engine_cpu_over_love_cpu", t.work[kEngine], t.work[kLove], true);
    }
}

// What each counted side drew; returns the sides whose blend, filter, viewport or surface are
// not the engine's.
std::string reportDrawn(benchmark::State& state, std::array<Drawn, kSides> drawn, const std::array<bool, kSides>& counted)
{
    const std::array<int*, kStates> engine = sharedState(drawn[kEngine]);
    std::string differs;
    for (int side = 0; side < kSides; ++side) {
        if (!counted[size_t(side)]) {
            continue;
        }
        Drawn& d = drawn[size_t(side)];
        const std::string name = kSideNames[side];
        state.counters[name + "_depth_bits"] = d.depthBits;
        state.counters[name + "_stencil_bits"] = d.stencilBits;
        const std::array<int*, kStates> own = sharedState(d);
        // Of SDL's renderer only the surface is seen: it calls GL through pointers of its own.
        bool same = true;
        for (int k = side == kSdl ? kFirstSurfaceState : 0; k < kStates; ++k) {
            same = same && *own[size_t(k)] == *engine[size_t(k)];
        }
        if (!same) {
            differs += (differs.empty() ? "" : ", ") + name;
        }
        if (side == kSdl) {
            continue;
        }
        state.counters[name + "_draws"] = d.draws;
        if (d.indices >= 0) {
            state.counters[name + "_indices"] = d.indices;
        }
        state.counters[name + "_blend_src"] = d.blendSrc;
        state.counters[name + "_blend_dst"] = d.blendDst;
        state.counters[name + "_filter"] = d.filter;
        state.counters[name + "_viewport_width"] = d.viewportWidth;
        state.counters[name + "_viewport_height"] = d.viewportHeight;
    }
    return differs;
}

void BM_SpriteStorm(benchmark::State& state)
{
    EngineStorm* engine = openOnce<EngineStorm>();
    SdlStorm* sdl = engine ? openOnce<SdlStorm>() : nullptr;
    BoundStorm* bound = sdl ? openOnce<BoundStorm>() : nullptr;
    MinimalBoundStorm* minimal = bound ? openOnce<MinimalBoundStorm>() : nullptr;
    if (!engine || !sdl || !bound || !minimal) {
        state.SkipWithError("no headless GL surface, SDL renderer or GLES2 context");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    // Enough frames a run that the one finish of a throughput run is a small share of it, and
    // that a moment of the machine's load is a small share of a run.
    const int frames = std::max(20, 200000 / count);
    LoveStorm* love = loveOnce();
    bool withLove = love->why().empty() && love->prepare(count);
    engine->prepare(count);
    sdl->prepare(count);
    bound->prepare(count);
    minimal->prepare(count);

    Timings timings;
    unsigned engineFrames = 0;
    int round = 0;
    auto runSide = [&](int side, bool finishEach) {
        double ms = 0;
        unsigned ticked = unsigned(frames);
        const pid_t process = side == kLove ? love->pid() : 0;
        const double cpuBefore = cpuMs(process);
        switch (side) {
        case kEngine: ms = engine->run(frames, finishEach, &ticked); break;
        case kSdl: ms = sdl->run(frames, finishEach); break;
        case kBound: ms = bound->run(frames, finishEach); break;
        case kBoundMinimal: ms = minimal->run(frames, finishEach); break;
        default:
            ms = withLove ? love->run(frames, finishEach) : -1;
            withLove = ms >= 0;
            break;
        }
        engineFrames += side == kEngine ? ticked : 0;
        if (ms >= 0) {
            (finishEach ? timings.latency : timings.throughput)[size_t(side)].push_back(ms);
            if (!finishEach) {
                timings.work[size_t(side)].push_back((cpuMs(process) - cpuBefore) / frames);
            }
        }
    };
    for (auto _ : state) {
        // Each round starts one side later, so that none always runs first or after the same one.
        for (int mode = 0; mode < 2; ++mode) {
            for (int i = 0; i < kSides; ++i) {
                runSide((round + i) % kSides, mode == 1);
            }
        }
        state.SetIterationTime(timings.throughput[kEngine].back() / 1000.0);
        ++round;
    }
    if (engineFrames != unsigned(round * frames * 2)) {
        state.SkipWithError("the display link did not tick once a step");
        return;
    }
    reportTimings(state, timings, withLove);
    const double mainLoopMs = engine->takeCpuMs();
    state.counters["engine_cpu_ms"] = mainLoopMs;
    state.counters["engine_cpu_us_per_sprite"] = mainLoopMs * 1000 / count;
    state.counters["frames_per_run"] = frames;
    state.counters["rounds"] = round;

    const size_t drawCalls = engine->drawCalls();
    // 6 indices a sprite; one batch holds as many as the renderer's index buffer.
    const double fullBuffers =
        static_cast<double>((size_t(count) * 6 + Renderer::INDEX_VBO_SIZE - 1) / Renderer::INDEX_VBO_SIZE);
    state.counters["draw_calls_per_frame"] = static_cast<double>(drawCalls);
    state.counters["draw_calls_per_full_buffer"] = static_cast<double>(drawCalls) / fullBuffers;

    // What one more frame of each side drew (of SDL's renderer only its surface: it calls GL
    // through pointers of its own).
    std::array<Drawn, kSides> drawn{};
    std::array<bool, kSides> counted{};
    unsigned ticked = 0;
    drawn[kEngine] = countFrame([&] { engine->run(1, false, &ticked); });
    drawn[kBound] = countFrame([&] { bound->run(1, false); });
    drawn[kBoundMinimal] = countFrame([&] { minimal->run(1, false); });
    counted[kEngine] = counted[kBound] = counted[kBoundMinimal] = true;
    counted[kLove] = withLove && love->count(&drawn[kLove]);
    drawn[kSdl].depthBits = sdl->depthBits();
    drawn[kSdl].stencilBits = sdl->stencilBits();
    counted[kSdl] = true;
    const std::string differs = reportDrawn(state, drawn, counted);
    state.SetLabel(std::string("peers: SDL ") + sdl->name() + ", bare GLES2 (engine's vertex, minimal), " +
                   (withLove ? "LOVE 11.4 (OpenGL ES, offscreen)" : love->why()) + "; " +
                   (differs.empty() ? "every side counted drew with the engine's blend, filter, viewport and surface"
                                    : "blend, filter, viewport or surface not the engine's: " + differs));
    PoolManager::getInstance()->getCurrentPool()->clear();
}

BENCHMARK(BM_SpriteMemory)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);
// Nine rounds: the median and quartiles of the rounds' ratios hold on a machine shared with others.
BENCHMARK(BM_SpriteStorm)->Arg(10000)->Arg(50000)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
