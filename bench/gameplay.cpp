// The gameplay screen on Mesa llvmpipe, headless, on the virtual clock (the director's main
// loop with 1/60 s):
//  - a frame with its GL work finished (one pixel read back), over a stretch of the open puzzle
//    (its animation running) and of the level-up screen (its confetti), at class 3 on 750 x 1334
//    pixels and at class 4 on 1080 x 2160; mean and 95th percentile; beside it, frame for frame,
//    a raw-GL floor drawing the same pictures: every draw of one of the screen's frames as GL saw
//    it (texture, blending, triangles), replayed from one prebuilt buffer with one small program,
//    and the ratio, which holds on a busy machine where the milliseconds do not;
//  - tap to next puzzle: from the continue tap to the first frame showing the next puzzle's first
//    frame, in total and its longest frame (the sheet load on the main thread), against libpng
//    reading the same sheet images in the same run.
#include "BenchGL.h"
#include "PeerTiming.h"

#include "foundation/StringUtils.h"
#include "foundation/UserDefault.h"
#include "game/Game.h"
#include "game/GameScene.h"
#include "game/LevelHelper.h"
#include "game/SplashScene.h"
#include "host/storage/UserDefaults.h"
#include "platform/FileUtils.h"
#include "renderer/TextureCache.h"
#include "renderer/gl/RealGL.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/SpriteFrameCache.h"

#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using benchgl::msSince;


// ---- The raw-GL floor --------------------------------------------------------------------------

// One vertex of a captured draw, in clip space.
struct FloorVertex {
    float position[4];
    uint8_t color[4];
    float texCoord[2];
};

// Consecutive draws of one texture and blending, as one call of the floor.
struct FloorDraw {
    GLuint texture = 0;
    bool blend = false;
    GLint src = GL_ONE;
    GLint dst = GL_ZERO;
    GLint first = 0;
    GLsizei count = 0;
};

struct Capture {
    bool on = false;
    bool failed = false;
    std::vector<FloorVertex> vertices;
    std::vector<FloorDraw> draws;
};
Capture s_capture;

// The bytes of a buffer object, read back through the copy-read binding (ES 3), which no draw uses.
std::vector<uint8_t> bufferBytes(GLuint buffer)
{
    GLint previous = 0;
    glGetIntegerv(GL_COPY_READ_BUFFER_BINDING, &previous);
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    GLint size = 0;
    glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    std::vector<uint8_t> bytes;
    if (const void* mapped = size > 0 ? glMapBufferRange(GL_COPY_READ_BUFFER, 0, size, GL_MAP_READ_BIT) : nullptr) {
        bytes.assign(static_cast<const uint8_t*>(mapped), static_cast<const uint8_t*>(mapped) + size);
        glUnmapBuffer(GL_COPY_READ_BUFFER);
    }
    glBindBuffer(GL_COPY_READ_BUFFER, static_cast<GLuint>(previous));
    return bytes;
}

// Vertex attribute `index` as the draw reads it: the bytes from its buffer or client memory.
struct Attribute {
    bool enabled = false;
    GLint size = 4;
    GLenum type = GL_FLOAT;
    bool normalized = false;
    GLsizei stride = 0;
    std::vector<uint8_t> buffer; // empty: client memory at `pointer`
    const uint8_t* pointer = nullptr;
    GLfloat current[4] = {0, 0, 0, 1};

    explicit Attribute(GLuint index)
    {
        GLint value = 0;
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
        enabled = value != 0;
        glGetVertexAttribfv(index, GL_CURRENT_VERTEX_ATTRIB, current);
        if (!enabled) {
            return;
        }
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_TYPE, &value);
        type = static_cast<GLenum>(value);
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &value);
        normalized = value != 0;
        GLint givenStride = 0;
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &givenStride);
        const int bytesPerComponent = type == GL_FLOAT ? 4 : type == GL_UNSIGNED_SHORT || type == GL_SHORT ? 2 : 1;
        stride = givenStride ? givenStride : size * bytesPerComponent;
        void* at = nullptr;
        glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &at);
        GLint bufferName = 0;
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &bufferName);
        if (bufferName) {
            buffer = bufferBytes(static_cast<GLuint>(bufferName));
            pointer = buffer.data() + reinterpret_cast<uintptr_t>(at);
        } else {
            pointer = static_cast<const uint8_t*>(at);
        }
    }

    // Component values of vertex `vertex` as floats (normalised bytes to 0..1).
    void read(unsigned vertex, float out[4]) const
    {
        if (!enabled) {
            std::copy(current, current + 4, out);
            return;
        }
        out[0] = out[1] = out[2] = 0;
        out[3] = 1;
        const uint8_t* at = pointer + static_cast<size_t>(vertex) * static_cast<size_t>(stride);
        for (int c = 0; c < size && c < 4; ++c) {
            if (type == GL_FLOAT) {
                std::memcpy(&out[c], at + c * 4, 4);
            } else if (type == GL_UNSIGNED_BYTE) {
                out[c] = normalized ? at[c] / 255.0f : at[c];
            }
        }
    }
};

GLint uniformOf(GLuint program, const char* name)
{
    return glGetUniformLocation(program, name);
}

// One draw as GL is set up for it: triangles into clip space with the program's matrix, the
// texture on unit 0 (none when the program samples none), the blending.
void captureDraw(GLsizei count, const std::vector<unsigned>& indices)
{
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    const GLuint p = static_cast<GLuint>(program);
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const GLint mvp = uniformOf(p, "KT_MVPMatrix");
    const GLint projection = uniformOf(p, "KT_PMatrix");
    if (mvp >= 0) {
        glGetUniformfv(p, mvp, matrix);
    } else if (projection >= 0) {
        glGetUniformfv(p, projection, matrix);
    }
    FloorDraw draw;
    if (uniformOf(p, "KT_Texture0") >= 0) {
        GLint active = 0;
        GLint texture = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glActiveTexture(static_cast<GLenum>(active));
        draw.texture = static_cast<GLuint>(texture);
    }
    draw.blend = glIsEnabled(GL_BLEND) == GL_TRUE;
    glGetIntegerv(GL_BLEND_SRC_RGB, &draw.src);
    glGetIntegerv(GL_BLEND_DST_RGB, &draw.dst);

    const Attribute position(0);
    const Attribute color(1);
    const Attribute texCoord(2);
    draw.first = static_cast<GLint>(s_capture.vertices.size());
    draw.count = count;
    for (unsigned index : indices) {
        float in[4];
        position.read(index, in);
        FloorVertex v{};
        for (int row = 0; row < 4; ++row) {
            v.position[row] = matrix[row] * in[0] + matrix[4 + row] * in[1] + matrix[8 + row] * in[2] +
                              matrix[12 + row] * in[3];
        }
        float c[4];
        color.read(index, c);
        for (int k = 0; k < 4; ++k) {
            v.color[k] = static_cast<uint8_t>(std::clamp(c[k], 0.0f, 1.0f) * 255 + 0.5f);
        }
        float t[4];
        texCoord.read(index, t);
        v.texCoord[0] = t[0];
        v.texCoord[1] = t[1];
        s_capture.vertices.push_back(v);
    }
    FloorDraw* last = s_capture.draws.empty() ? nullptr : &s_capture.draws.back();
    if (last && last->texture == draw.texture && last->blend == draw.blend &&
        (!draw.blend || (last->src == draw.src && last->dst == draw.dst))) {
        last->count += draw.count;
    } else {
        s_capture.draws.push_back(draw);
    }
}

} // namespace

extern "C" void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    using Fn = void (*)(GLenum, GLsizei, GLenum, const void*);
    static const auto real = kite::gltest::realGL<Fn>("glDrawElements");
    if (s_capture.on) {
        GLint elements = 0;
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
        std::vector<uint8_t> bytes;
        const uint8_t* at = static_cast<const uint8_t*>(indices);
        if (elements) {
            bytes = bufferBytes(static_cast<GLuint>(elements));
            at = bytes.data() + reinterpret_cast<uintptr_t>(indices);
        }
        std::vector<unsigned> list(static_cast<size_t>(count));
        for (GLsizei i = 0; i < count; ++i) {
            if (type == GL_UNSIGNED_SHORT) {
                uint16_t index = 0;
                std::memcpy(&index, at + i * 2, 2);
                list[static_cast<size_t>(i)] = index;
            } else if (type == GL_UNSIGNED_BYTE) {
                list[static_cast<size_t>(i)] = at[i];
            } else {
                std::memcpy(&list[static_cast<size_t>(i)], at + i * 4, 4);
            }
        }
        if (mode == GL_TRIANGLES && (!elements || !bytes.empty())) {
            captureDraw(count, list);
        } else {
            s_capture.failed = true;
        }
    }
    real(mode, count, type, indices);
}

extern "C" void glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    using Fn = void (*)(GLenum, GLint, GLsizei);
    static const auto real = kite::gltest::realGL<Fn>("glDrawArrays");
    if (s_capture.on) {
        std::vector<unsigned> list;
        if (mode == GL_TRIANGLES) {
            for (GLsizei i = 0; i < count; ++i) {
                list.push_back(static_cast<unsigned>(first + i));
            }
        } else if (mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN) {
            for (GLsizei i = 2; i < count; ++i) {
                const unsigned a = static_cast<unsigned>(mode == GL_TRIANGLE_FAN ? first : first + i - 2);
                list.insert(list.end(), {a, static_cast<unsigned>(first + i - 1), static_cast<unsigned>(first + i)});
            }
        } else {
            s_capture.failed = true;
        }
        if (!list.empty()) {
            captureDraw(static_cast<GLsizei>(list.size()), list);
        }
    }
    real(mode, first, count);
}

namespace {

// The captured frame drawn again: one static buffer, one program (colour times texture), a white
// texel where the engine's program samples none, the draws' textures and blending.
class RawFloor {
public:
    bool prepare(const Capture& capture)
    {
        if (capture.failed || capture.draws.empty()) {
            return false;
        }
        if (!_program) {
            const char* vs = "attribute vec4 p; attribute vec4 c; attribute vec2 t; varying lowp vec4 vc; varying mediump vec2 vt;"
                             " void main() { vc = c; vt = t; gl_Position = p; }";
            const char* fs = "precision mediump float; varying lowp vec4 vc; varying mediump vec2 vt; uniform sampler2D s;"
                             " void main() { gl_FragColor = vc * texture2D(s, vt); }";
            _program = glCreateProgram();
            for (auto [type, source] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
                const GLuint shader = glCreateShader(type);
                glShaderSource(shader, 1, &source, nullptr);
                glCompileShader(shader);
                glAttachShader(_program, shader);
                glDeleteShader(shader);
            }
            glBindAttribLocation(_program, 0, "p");
            glBindAttribLocation(_program, 1, "c");
            glBindAttribLocation(_program, 2, "t");
            glLinkProgram(_program);
            const uint8_t white[4] = {255, 255, 255, 255};
            glGenTextures(1, &_white);
            glBindTexture(GL_TEXTURE_2D, _white);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
            glGenBuffers(1, &_buffer);
        }
        _draws = capture.draws;
        glBindBuffer(GL_ARRAY_BUFFER, _buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capture.vertices.size() * sizeof(FloorVertex)),
                     capture.vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return glGetError() == GL_NO_ERROR;
    }

    // One frame with its GL work finished; the engine's bindings are put back after it.
    double frame()
    {
        const Saved saved;
        const auto start = benchgl::Clock::now();
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(_program);
        glActiveTexture(GL_TEXTURE0);
        glBindBuffer(GL_ARRAY_BUFFER, _buffer);
        for (GLuint a = 0; a < 3; ++a) {
            glEnableVertexAttribArray(a);
        }
        constexpr GLsizei stride = sizeof(FloorVertex);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(FloorVertex, position)));
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              reinterpret_cast<void*>(offsetof(FloorVertex, color)));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(FloorVertex, texCoord)));
        // Only the state that changes is set, as a state cache would.
        GLuint texture = 0;
        int blend = -1;
        GLint src = -1;
        GLint dst = -1;
        for (const FloorDraw& draw : _draws) {
            const GLuint wanted = draw.texture ? draw.texture : _white;
            if (wanted != texture) {
                glBindTexture(GL_TEXTURE_2D, wanted);
                texture = wanted;
            }
            if (int(draw.blend) != blend) {
                draw.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
                blend = draw.blend;
            }
            if (draw.blend && (draw.src != src || draw.dst != dst)) {
                glBlendFunc(static_cast<GLenum>(draw.src), static_cast<GLenum>(draw.dst));
                src = draw.src;
                dst = draw.dst;
            }
            s_realDrawArrays(GL_TRIANGLES, draw.first, draw.count);
        }
        benchgl::OffscreenTarget::finish();
        return msSince(start);
    }

    size_t drawCalls() const { return _draws.size(); }

private:
    // What the engine's state cache believes bound: put back as it was.
    struct Saved {
        GLint program = 0, active = 0, texture = 0, arrayBuffer = 0, src = 0, dst = 0;
        GLboolean blend = GL_FALSE;
        Saved()
        {
            glGetIntegerv(GL_CURRENT_PROGRAM, &program);
            glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
            glActiveTexture(GL_TEXTURE0);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
            glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
            glGetIntegerv(GL_BLEND_SRC_RGB, &src);
            glGetIntegerv(GL_BLEND_DST_RGB, &dst);
            blend = glIsEnabled(GL_BLEND);
        }
        ~Saved()
        {
            glUseProgram(static_cast<GLuint>(program));
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
            glActiveTexture(static_cast<GLenum>(active));
            glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
            glBlendFunc(static_cast<GLenum>(src), static_cast<GLenum>(dst));
            blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        }
    };

    static void s_realDrawArrays(GLenum mode, GLint first, GLsizei count)
    {
        using Fn = void (*)(GLenum, GLint, GLsizei);
        static const auto real = kite::gltest::realGL<Fn>("glDrawArrays");
        real(mode, first, count);
    }

    GLuint _program = 0;
    GLuint _white = 0;
    GLuint _buffer = 0;
    std::vector<FloorDraw> _draws;
};

#ifdef KITE_RESOURCE_BUNDLE

struct Size {
    int width, height, deviceClass;
    float designHeight;
};
const Size kSizes[2] = {{750, 1334, 3, 1136}, {1080, 2160, 4, 1280}};

// The generated bundle, a scratch store, one GL context and the director drawing into it.
class Stage {
public:
    bool open()
    {
        _home = fs::temp_directory_path() / ("kite-bench-gameplay-" + std::to_string(::getpid()));
        fs::create_directories(_home);
        ::setenv("HOST_HOME", _home.c_str(), 1);
        ::setenv("HOST_BUNDLE", KITE_RESOURCE_BUNDLE, 1);
        if (!_target.open(false, kSizes[0].width, kSizes[0].height)) {
            return false;
        }
        kite::Director* director = kite::Director::getInstance();
        _view = new (std::nothrow) benchgl::OffscreenView();
        _view->autorelease();
        director->setOpenGLView(_view);
        director->setContentScaleFactor(2.5f);
        kite::FileUtils::getInstance()->setSearchResolutionsOrder({"w1600"});
        SplashScene::loadSharedResources();
        Game::getInstance()->setSoundOn(false);
        return true;
    }

    void use(const Size& size)
    {
        _target.resize(size.width, size.height);
        _view->setFrameSize(static_cast<float>(size.width), static_cast<float>(size.height));
        _view->setDesignResolutionSize(640, size.designHeight, kite::ResolutionPolicy::STRETCH);
        Game::getInstance()->setDeviceClass(size.deviceClass);
    }

    // A new screen at the position, its puzzle loaded.
    GameScene* openScreen(int position, int coins = 1000)
    {
        kite::UserDefault* store = kite::UserDefault::getInstance();
        store->setIntegerForKey("pos", position);
        store->setIntegerForKey("coins", coins);
        store->setBoolForKey(("shown_" + std::to_string(position)).c_str(), false);
        store->flush();
        LevelHelper::destroyInstance();
        Game::getInstance()->reloadCoins();
        std::srand(1);
        kite::RandomHelper::getEngine().seed(1);
        kite::Scene* scene = GameScene::createScene();
        kite::Director* director = kite::Director::getInstance();
        if (director->getRunningScene()) {
            director->replaceScene(scene);
        } else {
            director->runWithScene(scene);
        }
        _screen = static_cast<GameScene*>(scene->getChildByName("game_layer"));
        for (int i = 0; i < 80; ++i) {
            frame();
        }
        return _screen;
    }

    // One main-loop pass with its GL work done; its milliseconds.
    double frame()
    {
        const auto start = benchgl::Clock::now();
        _target.bind();
        kite::Director::getInstance()->mainLoop(1.0f / 60);
        benchgl::OffscreenTarget::finish();
        return msSince(start);
    }

    // Taps the screen at a point in design units through the GL view.
    void tap(kite::Vec2 at, float designHeight)
    {
        intptr_t id = 1;
        const kite::Size frameSize = _view->getFrameSize();
        float x = at.x * frameSize.width / 640;
        float y = (designHeight - at.y) * frameSize.height / designHeight;
        _view->handleTouchesBegin(1, &id, &x, &y);
        _view->handleTouchesEnd(1, &id, &x, &y);
    }

private:
    fs::path _home;
    benchgl::OffscreenTarget _target;
    benchgl::OffscreenView* _view = nullptr;
    GameScene* _screen = nullptr;
};

Stage* stage()
{
    static Stage* opened = [] {
        auto* made = new Stage();
        return made->open() ? made : nullptr;
    }();
    return opened;
}

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

void reportFrames(benchmark::State& state, std::vector<double> ms)
{
    if (ms.empty()) {
        return;
    }
    double sum = 0;
    for (double m : ms) {
        sum += m;
    }
    std::sort(ms.begin(), ms.end());
    state.counters["mean_ms"] = sum / static_cast<double>(ms.size());
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["target_ms"] = 8;
}

// range(0): the size (0: class 3 on 750 x 1334, 1: class 4 on 1080 x 2160); range(1): 0 the open
// puzzle, 1 the level-up screen.
void BM_GameplayFrame(benchmark::State& state)
{
    Stage* s = stage();
    if (!s) {
        state.SkipWithError("no headless GL");
        return;
    }
    const Size& size = kSizes[state.range(0)];
    s->use(size);
    GameScene* screen = s->openScreen(state.range(1) == 1 ? 10 : 0);
    if (state.range(1) == 1 && !screen->nodes().levelUpLayer) {
        state.SkipWithError("no level-up screen");
        return;
    }
    // One frame's draws, for the floor.
    s_capture = Capture();
    s_capture.on = true;
    s->frame();
    s_capture.on = false;
    static RawFloor floor;
    const bool withFloor = floor.prepare(s_capture);
    std::vector<double> ms;
    double cpu = 0;
    double floorMs = 0;
    double floorCpu = 0;
    for (auto _ : state) {
        double before = processCpuMs();
        const double frame = s->frame();
        cpu += processCpuMs() - before;
        ms.push_back(frame);
        state.SetIterationTime(frame / 1000);
        if (withFloor) {
            before = processCpuMs();
            floorMs += floor.frame();
            floorCpu += processCpuMs() - before;
        }
    }
    const double frames = static_cast<double>(state.iterations());
    // Every thread's time, llvmpipe's rasterisers included: less at the mercy of a loaded machine
    // than the wall time.
    state.counters["cpu_ms_all_threads"] = cpu / frames;
    reportFrames(state, ms);
    if (withFloor) {
        double sum = 0;
        for (double m : ms) {
            sum += m;
        }
        state.counters["raw_gl_ms"] = floorMs / frames;
        state.counters["raw_gl_cpu_ms_all_threads"] = floorCpu / frames;
        state.counters["x_raw_gl"] = sum / floorMs;
        state.counters["x_raw_gl_cpu"] = cpu / floorCpu;
        state.counters["raw_gl_draw_calls"] = static_cast<double>(floor.drawCalls());
    } else {
        state.counters["raw_gl_ms"] = -1; // the frame's draws could not be read back
    }
    state.SetLabel(std::to_string(size.width) + " x " + std::to_string(size.height)
                   + (state.range(1) == 1 ? ", level-up" : ", open puzzle"));
}
BENCHMARK(BM_GameplayFrame)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Iterations(300)->UseManualTime();



// libpng decoding the files, the floor under a sheet load.
double decodeWithLibpng(const std::vector<std::string>& files)
{
    const auto start = benchgl::Clock::now();
    for (const std::string& file : files) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, file.c_str())) {
            continue;
        }
        image.format = PNG_FORMAT_RGBA;
        std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    return msSince(start);
}

void BM_TapToNextPuzzle(benchmark::State& state)
{
    Stage* s = stage();
    if (!s) {
        state.SkipWithError("no headless GL");
        return;
    }
    const Size& size = kSizes[0];
    s->use(size);
    double longest = 0;
    double libpng = 0;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GameScene* screen = s->openScreen(0);
        screen->quickSolve();
        s->frame();
        state.ResumeTiming();
        const auto start = benchgl::Clock::now();
        s->tap(kite::Vec2(320, 130), size.designHeight);
        double slowest = 0;
        for (int i = 0; i < 200 && (screen->nodes().spinner->isVisible() || !screen->nodes().picture->isVisible()); ++i) {
            slowest = std::max(slowest, s->frame());
        }
        slowest = std::max(slowest, s->frame());
        const double elapsed = msSince(start);
        state.SetIterationTime(elapsed / 1000);
        total += elapsed;
        longest += slowest;

        state.PauseTiming();
        std::vector<std::string> files;
        for (const std::string& sheet : screen->getLoadedSheets()) {
            files.push_back(kite::FileUtils::getInstance()->fullPathForFilename(sheet));
        }
        libpng += decodeWithLibpng(files);
        // The next round loads the same sheets from their files again.
        for (const std::string& sheet : screen->getLoadedSheets()) {
            kite::SpriteFrameCache::getInstance()->removeSpriteFramesFromFile(sheet.substr(0, sheet.size() - 2) + "list");
            kite::Director::getInstance()->getTextureCache()->removeTextureForKey(sheet);
        }
        state.ResumeTiming();
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["total_ms"] = total / rounds;
    state.counters["longest_frame_ms"] = longest / rounds;
    state.counters["libpng_ms"] = libpng / rounds;
    state.counters["longest_over_libpng"] = longest / libpng;
    state.SetLabel("peer: libpng reading the same sheets");
}
BENCHMARK(BM_TapToNextPuzzle)->Iterations(8)->UseManualTime();

#endif

} // namespace

BENCHMARK_MAIN();
