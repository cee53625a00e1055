// The gameplay screen on Mesa llvmpipe, headless, on the virtual clock (the director's main
// loop with 1/60 s):
//  - a frame with its GL work finished (one pixel read back), over a stretch of the open puzzle
//    (its animation running) and of the level-up screen (its confetti), at class 3 on 750 x 1334
//    pixels and at class 4 on 1080 x 2160, on the game's surface (RGBA8, depth 24 and stencil 8,
//    cleared every frame by every side); mean, median and 95th percentile; beside it, frame for
//    frame, a raw-GL floor drawing the same pictures: every draw of one of the screen's frames as
//    GL saw it (texture, blending, triangles), replayed from one prebuilt buffer with a small
//    program (the texture alone where every vertex is opaque white, as the engine draws those,
//    else colour times texture), and the ratio, which holds on a busy machine where the
//    milliseconds do not; it draws what the engine draws, so it cannot show what the screen draws
//    twice or samples from pictures larger than shown;
//  - beside it, frame for frame, the real floor (`floor_ms`, open puzzle only): the same screen
//    as a hand-written program draws it from screen-size pictures, each pixel once (1:1 nearest
//    sampling, nothing under an opaque quad, one call per picture where the order allows, no
//    colour multiply where it is opaque white, no colour clear where its opaque pictures cover
//    every pixel), with the pixels each side fills
//    (`filled_mpx`, `floor_mpx`) and the ratios by wall and by CPU time, of means (`x_floor`,
//    `x_floor_cpu`) and of medians (`x_floor_median`, `x_floor_cpu_median`); each floor draws one
//    frame before it is timed, which compiles what its GL state needs;
//  - tap to next puzzle: from the continue tap to the first frame showing the next puzzle's first
//    frame, in total and its longest frame (the sheet load on the main thread), against libpng
//    reading the same sheet images in the same run.
#include "BenchGL.h"
#include "FrameReplay.h"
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
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using benchgl::msSince;


using namespace framereplay;

// ---- The screen floor --------------------------------------------------------------------------

// Whole pixels [x0, x1) x [y0, y1) in window coordinates.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    double area() const { return empty() ? 0.0 : double(x1 - x0) * double(y1 - y0); }
    bool overlaps(const PixelRect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// What is left of `r` outside `cut`, as up to four bands.
void subtract(const PixelRect& r, const PixelRect& cut, std::vector<PixelRect>* out)
{
    if (!r.overlaps(cut)) {
        out->push_back(r);
        return;
    }
    if (r.y0 < cut.y0) {
        out->push_back({r.x0, r.y0, r.x1, cut.y0});
    }
    if (cut.y1 < r.y1) {
        out->push_back({r.x0, cut.y1, r.x1, r.y1});
    }
    const int y0 = std::max(r.y0, cut.y0);
    const int y1 = std::min(r.y1, cut.y1);
    if (r.x0 < cut.x0) {
        out->push_back({r.x0, y0, cut.x0, y1});
    }
    if (cut.x1 < r.x1) {
        out->push_back({cut.x1, y0, r.x1, y1});
    }
}

// The captured screen drawn as a hand-written program would draw it from pictures made at the
// size they are shown: every quad's visible part is sampled once, at set-up, into an atlas of its
// texture at screen resolution; a frame then draws each part 1:1 with nearest sampling, nothing
// under an opaque quad drawn after it, and the parts of one atlas in one call wherever no part of
// another atlas between them overlaps. Only for frames made of axis-aligned quads.
class ScreenFloor {
public:
    bool prepare(const Capture& capture)
    {
        release();
        if (capture.failed || capture.draws.empty()) {
            return false;
        }
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        _width = viewport[2];
        _height = viewport[3];
        std::vector<Quad> quads;
        if (!readQuads(capture, &quads)) {
            return false;
        }
        _engineFilled = 0;
        for (const Quad& q : quads) {
            _engineFilled += q.rect.area();
        }
        // Each quad's parts that no later opaque quad covers.
        std::vector<Piece> pieces;
        for (size_t i = 0; i < quads.size(); ++i) {
            std::vector<PixelRect> left{quads[i].rect};
            for (size_t j = i + 1; j < quads.size() && !left.empty(); ++j) {
                if (!quads[j].opaque) {
                    continue;
                }
                std::vector<PixelRect> next;
                for (const PixelRect& r : left) {
                    subtract(r, quads[j].rect, &next);
                }
                left.swap(next);
            }
            for (const PixelRect& r : left) {
                pieces.push_back({r, i, 0, 0});
            }
        }
        if (!makeAtlases(quads, &pieces)) {
            release();
            return false;
        }
        build(quads, pieces);
        return glGetError() == GL_NO_ERROR;
    }

    double frame()
    {
        const Saved saved;
        const auto start = benchgl::Clock::now();
        beginFrame<ScreenVertex>(_buffer, 2, _clear);
        DrawState state;
        for (const Batch& batch : _batches) {
            const Atlas& atlas = _atlases[batch.atlas];
            state.use(_programs, batch.white, atlas.texture, atlas.blend, atlas.src, atlas.dst);
            realDrawArrays(GL_TRIANGLES, batch.first, batch.count);
        }
        benchgl::OffscreenTarget::finish();
        return msSince(start);
    }

    size_t drawCalls() const { return _batches.size(); }
    // Pixels written per frame by the engine's draws (on screen) and by this floor's.
    double engineFilledPixels() const { return _engineFilled; }
    double filledPixels() const { return _filled; }
    bool clearsColour() const { return (_clear & GL_COLOR_BUFFER_BIT) != 0; }

private:
    struct Quad {
        const FloorVertex* vertices; // two triangles
        PixelRect rect;
        bool opaque;
        size_t atlas;
    };
    struct Piece {
        PixelRect rect;
        size_t quad;
        int atlasX, atlasY;
    };
    // One source texture with one blending, at screen resolution.
    struct Atlas {
        GLuint source;
        bool blend;
        GLint src, dst;
        GLuint texture = 0;
        int width = 0, height = 0;
    };
    struct ScreenVertex {
        float position[2];
        uint8_t color[4];
        float texCoord[2];
    };
    struct Batch {
        size_t atlas;
        std::vector<size_t> pieces;
        GLint first = 0;
        GLsizei count = 0;
        bool white = true;
    };

    // Every two triangles of the frame as one axis-aligned rectangle on screen; false for any
    // other shape.
    bool readQuads(const Capture& capture, std::vector<Quad>* quads)
    {
        for (const FloorDraw& draw : capture.draws) {
            if (draw.count % 6 != 0) {
                return false;
            }
            size_t atlas = 0;
            for (; atlas < _atlases.size(); ++atlas) {
                const Atlas& a = _atlases[atlas];
                if (a.source == draw.texture && a.blend == draw.blend &&
                    (!draw.blend || (a.src == draw.src && a.dst == draw.dst))) {
                    break;
                }
            }
            if (atlas == _atlases.size()) {
                _atlases.push_back({draw.texture, draw.blend, draw.src, draw.dst});
            }
            for (GLsizei i = 0; i < draw.count; i += 6) {
                const FloorVertex* v = &capture.vertices[static_cast<size_t>(draw.first + i)];
                float x[6], y[6];
                for (int k = 0; k < 6; ++k) {
                    x[k] = (v[k].position[0] / v[k].position[3] * 0.5f + 0.5f) * static_cast<float>(_width);
                    y[k] = (v[k].position[1] / v[k].position[3] * 0.5f + 0.5f) * static_cast<float>(_height);
                }
                const float x0 = *std::min_element(x, x + 6), x1 = *std::max_element(x, x + 6);
                const float y0 = *std::min_element(y, y + 6), y1 = *std::max_element(y, y + 6);
                double area = 0;
                for (int k = 0; k < 6; ++k) {
                    const bool cornerX = std::fabs(x[k] - x0) < 0.05f || std::fabs(x[k] - x1) < 0.05f;
                    const bool cornerY = std::fabs(y[k] - y0) < 0.05f || std::fabs(y[k] - y1) < 0.05f;
                    if (!cornerX || !cornerY) {
                        return false;
                    }
                }
                for (int t = 0; t < 6; t += 3) {
                    area += std::fabs((x[t + 1] - x[t]) * (y[t + 2] - y[t]) - (x[t + 2] - x[t]) * (y[t + 1] - y[t])) / 2;
                }
                if (std::fabs(area - double(x1 - x0) * double(y1 - y0)) > 0.01 * double(x1 - x0) * double(y1 - y0) + 1) {
                    return false;
                }
                PixelRect r{static_cast<int>(std::lround(x0)), static_cast<int>(std::lround(y0)),
                            static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1))};
                r = {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, _width), std::min(r.y1, _height)};
                if (!r.empty()) {
                    quads->push_back({v, r, !draw.blend, atlas});
                }
            }
        }
        return !quads->empty();
    }

    // Shelves as wide as the screen; each piece is drawn into its place from its quad with the
    // source texture's own filtering.
    bool makeAtlases(const std::vector<Quad>& quads, std::vector<Piece>* pieces)
    {
        if (!_programs.tinted) {
            _programs.make("vec2", "vec4(p, 0.0, 1.0)");
            const char* copyVs = "attribute vec4 p; attribute vec2 t; varying highp vec2 vt;"
                                 " void main() { vt = t; gl_Position = p; }";
            const char* copyFs = "precision mediump float; varying highp vec2 vt; uniform sampler2D s;"
                                 " void main() { gl_FragColor = texture2D(s, vt); }";
            _copyProgram = makeProgram(copyVs, copyFs, {"p", "t"});
            const uint8_t white[4] = {255, 255, 255, 255};
            glGenTextures(1, &_white);
            glBindTexture(GL_TEXTURE_2D, _white);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
            glGenBuffers(1, &_buffer);
        }
        for (size_t a = 0; a < _atlases.size(); ++a) {
            int x = 0, y = 0, shelf = 0;
            for (Piece& p : *pieces) {
                if (quads[p.quad].atlas != a) {
                    continue;
                }
                const int w = p.rect.x1 - p.rect.x0;
                const int h = p.rect.y1 - p.rect.y0;
                if (x + w > _width) {
                    x = 0;
                    y += shelf;
                    shelf = 0;
                }
                p.atlasX = x;
                p.atlasY = y;
                x += w;
                shelf = std::max(shelf, h);
            }
            _atlases[a].width = _width;
            _atlases[a].height = std::max(1, y + shelf);
        }

        const Saved saved;
        GLint framebuffer = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        GLint scissorBox[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
        GLuint target = 0;
        glGenFramebuffers(1, &target);
        glBindFramebuffer(GL_FRAMEBUFFER, target);
        glUseProgram(_copyProgram);
        glDisable(GL_BLEND);
        glEnable(GL_SCISSOR_TEST);
        glActiveTexture(GL_TEXTURE0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glDisableVertexAttribArray(2);
        bool complete = true;
        for (Atlas& atlas : _atlases) {
            glGenTextures(1, &atlas.texture);
            glBindTexture(GL_TEXTURE_2D, atlas.texture);
            // Opaque pictures without alpha, as the engine's JPEG and sheets are.
            const GLenum fmt = atlas.blend ? GL_RGBA : GL_RGB;
            glTexImage2D(GL_TEXTURE_2D, 0, fmt, atlas.width, atlas.height, 0, fmt, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, atlas.texture, 0);
            complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            glBindTexture(GL_TEXTURE_2D, atlas.source ? atlas.source : _white);
            for (const Piece& p : *pieces) {
                const Quad& q = quads[p.quad];
                if (&_atlases[q.atlas] != &atlas) {
                    continue;
                }
                // The screen, shifted so that the piece lands on its place in the atlas.
                glViewport(p.atlasX - p.rect.x0, p.atlasY - p.rect.y0, _width, _height);
                glScissor(p.atlasX, p.atlasY, p.rect.x1 - p.rect.x0, p.rect.y1 - p.rect.y0);
                glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(FloorVertex), q.vertices->position);
                glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(FloorVertex), q.vertices->texCoord);
                realDrawArrays(GL_TRIANGLES, 0, 6);
            }
        }
        glDeleteFramebuffers(1, &target);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
        glViewport(0, 0, _width, _height);
        glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
        scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
        return complete;
    }

    // The draw list: each piece joins the last batch of its atlas when no piece of a batch after
    // that one overlaps it, since drawing it earlier then changes no pixel.
    void build(const std::vector<Quad>& quads, const std::vector<Piece>& pieces)
    {
        _batches.clear();
        _filled = 0;
        // Pieces never overlap an opaque quad drawn after them, so opaque pieces never overlap
        // each other: where their areas add up to the screen, nothing of the clear colour shows.
        double opaque = 0;
        for (const Piece& p : pieces) {
            opaque += quads[p.quad].opaque ? p.rect.area() : 0;
        }
        _clear = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT |
                 (opaque < double(_width) * double(_height) ? GL_COLOR_BUFFER_BIT : 0);
        for (size_t i = 0; i < pieces.size(); ++i) {
            const size_t atlas = quads[pieces[i].quad].atlas;
            ptrdiff_t join = -1;
            for (ptrdiff_t b = static_cast<ptrdiff_t>(_batches.size()) - 1; b >= 0; --b) {
                if (_batches[static_cast<size_t>(b)].atlas == atlas) {
                    join = b;
                    break;
                }
                const auto& others = _batches[static_cast<size_t>(b)].pieces;
                if (std::any_of(others.begin(), others.end(),
                                [&](size_t o) { return pieces[o].rect.overlaps(pieces[i].rect); })) {
                    break;
                }
            }
            if (join < 0) {
                _batches.push_back({atlas, {}});
                join = static_cast<ptrdiff_t>(_batches.size()) - 1;
            }
            _batches[static_cast<size_t>(join)].pieces.push_back(i);
            _filled += pieces[i].rect.area();
        }
        std::vector<ScreenVertex> vertices;
        for (Batch& batch : _batches) {
            const Atlas& atlas = _atlases[batch.atlas];
            batch.first = static_cast<GLint>(vertices.size());
            for (size_t i : batch.pieces) {
                const Piece& p = pieces[i];
                const uint8_t* colour = quads[p.quad].vertices->color;
                batch.white = batch.white && colour[0] == 255 && colour[1] == 255 && colour[2] == 255 && colour[3] == 255;
                const float sx[2] = {2.0f * p.rect.x0 / _width - 1, 2.0f * p.rect.x1 / _width - 1};
                const float sy[2] = {2.0f * p.rect.y0 / _height - 1, 2.0f * p.rect.y1 / _height - 1};
                const float u[2] = {float(p.atlasX) / atlas.width, float(p.atlasX + p.rect.x1 - p.rect.x0) / atlas.width};
                const float v[2] = {float(p.atlasY) / atlas.height, float(p.atlasY + p.rect.y1 - p.rect.y0) / atlas.height};
                for (int corner : {0, 1, 2, 2, 1, 3}) {
                    const int cx = corner & 1;
                    const int cy = corner >> 1;
                    ScreenVertex out{{sx[cx], sy[cy]}, {colour[0], colour[1], colour[2], colour[3]}, {u[cx], v[cy]}};
                    vertices.push_back(out);
                }
            }
            batch.count = static_cast<GLsizei>(vertices.size()) - batch.first;
        }
        glBindBuffer(GL_ARRAY_BUFFER, _buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(ScreenVertex)), vertices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

    void release()
    {
        for (Atlas& atlas : _atlases) {
            if (atlas.texture) {
                glDeleteTextures(1, &atlas.texture);
            }
        }
        _atlases.clear();
        _batches.clear();
    }

    FloorPrograms _programs;
    GLuint _copyProgram = 0;
    GLuint _white = 0;
    GLuint _buffer = 0;
    int _width = 0;
    int _height = 0;
    double _engineFilled = 0;
    double _filled = 0;
    GLbitfield _clear = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    std::vector<Atlas> _atlases;
    std::vector<Batch> _batches;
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
        benchgl::scratchHome("gameplay");
        ::setenv("HOST_BUNDLE", KITE_RESOURCE_BUNDLE, 1);
        if (!_target.open(true, kSizes[0].width, kSizes[0].height)) {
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
    static ScreenFloor screenFloor;
    const bool withScreenFloor = screenFloor.prepare(s_capture);
    // Untimed: a floor's first frame compiles the shader variants its state needs.
    if (withFloor) {
        floor.frame();
    }
    if (withScreenFloor) {
        screenFloor.frame();
    }
    peertiming::FrameTimes engine;
    peertiming::FrameTimes raw;
    peertiming::FrameTimes real;
    for (auto _ : state) {
        engine.add([s] { return s->frame(); });
        state.SetIterationTime(engine.wall.back() / 1000);
        if (withFloor) {
            raw.add([] { return floor.frame(); });
        }
        if (withScreenFloor) {
            real.add([] { return screenFloor.frame(); });
        }
    }
    // Every thread's time, llvmpipe's rasterisers included: less at the mercy of a loaded machine
    // than the wall time.
    state.counters["cpu_ms_all_threads"] = peertiming::mean(engine.cpu);
    peertiming::reportFrames(state, engine.wall);
    if (withFloor) {
        state.counters["raw_gl_ms"] = peertiming::mean(raw.wall);
        state.counters["raw_gl_cpu_ms_all_threads"] = peertiming::mean(raw.cpu);
        peertiming::reportRatios(state, "raw_gl", engine, raw);
        state.counters["raw_gl_draw_calls"] = static_cast<double>(floor.drawCalls());
        state.counters["draw_calls"] = static_cast<double>(s_capture.calls);
    } else {
        state.counters["raw_gl_ms"] = -1; // the frame's draws could not be read back
    }
    if (withScreenFloor) {
        state.counters["floor_ms"] = peertiming::mean(real.wall);
        state.counters["floor_median_ms"] = peertiming::median(real.wall);
        state.counters["floor_cpu_ms_all_threads"] = peertiming::mean(real.cpu);
        peertiming::reportRatios(state, "floor", engine, real);
        state.counters["floor_draw_calls"] = static_cast<double>(screenFloor.drawCalls());
        state.counters["floor_clears_colour"] = screenFloor.clearsColour() ? 1 : 0;
        state.counters["floor_mpx"] = screenFloor.filledPixels() / 1e6;
        state.counters["filled_mpx"] = screenFloor.engineFilledPixels() / 1e6;
    } else {
        state.counters["floor_ms"] = -1; // not a frame of axis-aligned quads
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
