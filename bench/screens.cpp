// The screens around the puzzles on Mesa llvmpipe, headless, on the virtual clock (the
// director's main loop with 1/60 s):
//  - a steady-state frame of each screen at class 4 on 1080 x 2160 and class 0 on 768 x 1024,
//    its GL work finished by a one-pixel read-back: by the wall and by every thread's CPU time
//    (llvmpipe's rasterisers included), with the draw calls and vertices of the frame; beside it,
//    frame for frame, a raw-GL floor drawing what the screen shows: one of its frames as GL saw
//    it (texture, blending, triangles), drawn again from one prebuilt buffer with a small
//    program, and the ratios;
//  - splash loading: the splash screen's init (sheets, textures, sound preloads), against the
//    same five sheet pictures and the background decoded with libpng and libjpeg directly and
//    uploaded as textures;
//  - splash to home on the real clock: from making the splash to the home screen's first frame,
//    a display link on the host's monotonic clock stepping the director, as the game's frame
//    driver does; reported as the time above the splash's 4 s, beside the splash's loading and
//    the same libpng and libjpeg floor.
#include "BenchGL.h"
#include "FrameReplay.h"
#include "PeerTiming.h"

#include "foundation/UserDefault.h"
#include "game/DataSettingsScene.h"
#include "game/DownloadLevelsScene.h"
#include "game/Game.h"
#include "game/GameCompletedScene.h"
#include "game/HomeScene.h"
#include "game/LevelHelper.h"
#include "game/ShopScene.h"
#include "game/SplashScene.h"
#include "host/app/DisplayLink.h"
#include "host/app/RunLoop.h"
#include "platform/FileUtils.h"
#include "renderer/Renderer.h"
#include "renderer/TextureCache.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/SpriteFrameCache.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using benchgl::msSince;

#ifdef KITE_RESOURCE_BUNDLE

struct Size {
    int width, height, deviceClass;
    float designHeight;
    const char* name;
};
const Size kSizes[2] = {{1080, 2160, 4, 1280, "1080 x 2160"}, {768, 1024, 0, 854, "768 x 1024"}};

struct Screen {
    const char* name;
    std::function<kite::Scene*()> make;
    int position;
};
const Screen kScreens[] = {{"splash", SplashScene::createScene, 0},
                           {"home", HomeScene::createScene, 0},
                           {"shop", ShopScene::createScene, 0},
                           {"download", DownloadLevelsScene::createScene, 100},
                           {"game completed", GameCompletedScene::createScene, 800},
                           {"data settings", DataSettingsScene::createScene, 0}};

// The generated bundle, a scratch store, one GL context and the director drawing into it.
class Stage {
public:
    bool open()
    {
        benchgl::scratchHome("screens");
        ::setenv("HOST_BUNDLE", KITE_RESOURCE_BUNDLE, 1);
        if (!_target.open(false, kSizes[0].width, kSizes[0].height)) {
            return false;
        }
        kite::Director* director = kite::Director::getInstance();
        _view = new (std::nothrow) benchgl::OffscreenView();
        _view->autorelease();
        director->setOpenGLView(_view);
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

    // A player at the position who has seen the terms.
    void setPlayer(int position)
    {
        kite::UserDefault* store = kite::UserDefault::getInstance();
        store->setIntegerForKey("pos", position);
        store->setIntegerForKey("coins", 50);
        store->setBoolForKey("show_terms", false);
        store->flush();
        LevelHelper::destroyInstance();
        Game::getInstance()->reloadCoins();
        Game::getInstance()->consentPromptPending = 0;
    }

    void show(const Screen& screen)
    {
        setPlayer(screen.position);
        kite::Scene* scene = screen.make();
        kite::Director* director = kite::Director::getInstance();
        if (director->getRunningScene()) {
            director->replaceScene(scene);
        } else {
            director->runWithScene(scene);
        }
        for (int i = 0; i < 30; ++i) {
            frame();
        }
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
    void bind() { _target.bind(); }

private:
    benchgl::OffscreenTarget _target;
    benchgl::OffscreenView* _view = nullptr;
};

Stage* stage()
{
    static Stage* opened = [] {
        auto* made = new Stage();
        return made->open() ? made : nullptr;
    }();
    return opened;
}

// range(0): the size (0: class 4 on 1080 x 2160, 1: class 0 on 768 x 1024); range(1): the screen.
void BM_ScreenFrame(benchmark::State& state)
{
    Stage* s = stage();
    if (!s) {
        state.SkipWithError("no headless GL");
        return;
    }
    const Size& size = kSizes[state.range(0)];
    const Screen& screen = kScreens[state.range(1)];
    s->use(size);
    s->show(screen);
    // One frame's draws, for the floor.
    framereplay::s_capture = framereplay::Capture();
    framereplay::s_capture.on = true;
    s->frame();
    framereplay::s_capture.on = false;
    kite::Renderer* renderer = kite::Director::getInstance()->getRenderer();
    const size_t calls = renderer->getDrawnBatches();
    const size_t vertices = renderer->getDrawnVertices();
    static framereplay::RawFloor floor;
    const bool withFloor = floor.prepare(framereplay::s_capture);
    // Untimed: the floor's first frame compiles the shader variants its state needs.
    if (withFloor) {
        floor.frame();
    }
    peertiming::FrameTimes engine;
    peertiming::FrameTimes raw;
    for (auto _ : state) {
        engine.add([s] { return s->frame(); });
        state.SetIterationTime(engine.wall.back() / 1000);
        if (withFloor) {
            raw.add([] { return floor.frame(); });
        }
    }
    state.counters["cpu_ms_all_threads"] = peertiming::mean(engine.cpu);
    peertiming::reportFrames(state, engine.wall);
    state.counters["draw_calls"] = static_cast<double>(calls);
    state.counters["vertices"] = static_cast<double>(vertices);
    if (withFloor) {
        state.counters["raw_gl_ms"] = peertiming::mean(raw.wall);
        state.counters["raw_gl_cpu_ms_all_threads"] = peertiming::mean(raw.cpu);
        peertiming::reportRatios(state, "raw_gl", engine, raw);
        state.counters["raw_gl_draw_calls"] = static_cast<double>(floor.drawCalls());
    } else {
        state.counters["raw_gl_ms"] = -1; // the frame's draws could not be read back
    }
    state.SetLabel(std::string(screen.name) + ", " + size.name);
}
BENCHMARK(BM_ScreenFrame)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 5}})
    ->Iterations(120)
    ->UseManualTime();

double decodePng(const std::string& file)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        return 0;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glDeleteTextures(1, &texture);
    return 1;
}

double decodeJpeg(const std::string& file)
{
    FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) {
        return 0;
    }
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, in);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    std::vector<unsigned char> pixels(size_t(info.output_width) * info.output_height * 3);
    while (info.output_scanline < info.output_height) {
        unsigned char* row = &pixels[size_t(info.output_scanline) * info.output_width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, static_cast<GLsizei>(info.output_width),
                 static_cast<GLsizei>(info.output_height), 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glDeleteTextures(1, &texture);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(in);
    return 1;
}

// The floor of the splash's loading: its five sheet pictures and the background decoded and
// uploaded directly.
double directLoadMs()
{
    const std::string bundle = KITE_RESOURCE_BUNDLE;
    const auto start = benchgl::Clock::now();
    // Both decoders pack their rows tight; the unpack alignment is whatever the engine's last
    // upload left (8 reads past the end of a 3033-pixel-wide picture's rows).
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (const char* sheet : {"splash-screen", "game-0", "game-1", "game-2", "consent"}) {
        decodePng(bundle + "/" + sheet + ".png");
    }
    decodeJpeg(bundle + "/game-bg.jpg");
    benchgl::OffscreenTarget::finish();
    return msSince(start);
}

void emptyCaches()
{
    kite::SpriteFrameCache::destroyInstance();
    kite::Director::getInstance()->getTextureCache()->removeAllTextures();
}

// The splash's own loading (its init) against the same pictures decoded and uploaded directly.
void BM_SplashLoading(benchmark::State& state)
{
    Stage* s = stage();
    if (!s) {
        state.SkipWithError("no headless GL");
        return;
    }
    s->use(kSizes[0]);
    double ours = 0;
    double floor = 0;
    for (auto _ : state) {
        state.PauseTiming();
        emptyCaches();
        s->bind();
        state.ResumeTiming();
        const auto start = benchgl::Clock::now();
        kite::Scene* splash = SplashScene::createScene();
        benchgl::OffscreenTarget::finish();
        const double ms = msSince(start);
        benchmark::DoNotOptimize(splash);
        ours += ms;
        state.SetIterationTime(ms / 1000);

        state.PauseTiming();
        floor += directLoadMs();
        state.ResumeTiming();
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["splash_init_ms"] = ours / rounds;
    state.counters["libpng_libjpeg_ms"] = floor / rounds;
    state.counters["x_floor"] = floor > 0 ? ours / floor : 0;
    state.SetLabel("peer: libpng and libjpeg decoding and uploading the same pictures");
}
BENCHMARK(BM_SplashLoading)->Iterations(5)->UseManualTime();

double hostSeconds()
{
    uint32_t numerator = 1;
    uint32_t denominator = 1;
    host::machTimebase(&numerator, &denominator);
    return static_cast<double>(host::machAbsoluteTime()) * numerator / denominator / 1e9;
}

// From making the splash to the end of the home screen's first frame on the real clock, with
// the splash on a fresh load as at launch; each round takes the splash's 4 s and a little.
void BM_SplashToHome(benchmark::State& state)
{
    Stage* s = stage();
    if (!s) {
        state.SkipWithError("no headless GL");
        return;
    }
    s->use(kSizes[0]);
    const bool wasVirtual = host::usesVirtualClock();
    host::setVirtualClock(false);
    kite::Director* director = kite::Director::getInstance();
    host::RunLoop& loop = host::RunLoop::main();
    std::vector<double> totals;
    std::vector<double> loadings;
    std::vector<double> floors;
    bool reached = true;
    for (auto _ : state) {
        state.PauseTiming();
        s->setPlayer(0);
        emptyCaches();
        s->bind();
        state.ResumeTiming();
        const auto start = benchgl::Clock::now();
        kite::Scene* splash = SplashScene::createScene();
        loadings.push_back(msSince(start));
        director->replaceScene(splash);
        // One frame before now, as the frame driver starts, so the first step is one frame.
        double last = hostSeconds() - 1.0 / 60;
        auto link = host::DisplayLink::create([&](host::DisplayLink& tick) {
            s->bind();
            director->mainLoop(static_cast<float>(tick.timestamp() - last));
            // The view presents nothing: wait for the frame here, or the frames queue up in GL.
            benchgl::OffscreenTarget::finish();
            last = tick.timestamp();
            const kite::Scene* running = director->getRunningScene();
            const bool home = running && running->getName() == "HomeScene";
            if (home || msSince(start) > 30000) {
                reached = reached && home;
                tick.invalidate();
                loop.stop();
            }
        });
        link->addToRunLoop(loop);
        loop.run();
        totals.push_back(msSince(start));
        state.SetIterationTime(totals.back() / 1000);

        state.PauseTiming();
        floors.push_back(directLoadMs());
        state.ResumeTiming();
    }
    host::setVirtualClock(wasVirtual);
    if (!reached) {
        state.SkipWithError("the home screen did not come within 30 s");
        return;
    }
    // Medians: the first round after the process starts pays for cold caches and sound set-up.
    state.counters["above_4s_ms"] = peertiming::median(totals) - 4000;
    state.counters["above_4s_first_ms"] = totals.front() - 4000;
    state.counters["splash_init_ms"] = peertiming::median(loadings);
    state.counters["splash_init_first_ms"] = loadings.front();
    state.counters["libpng_libjpeg_ms"] = peertiming::median(floors);
    state.SetLabel("real clock; floor: libpng and libjpeg decoding and uploading the splash's pictures");
}
BENCHMARK(BM_SplashToHome)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

#endif

} // namespace

BENCHMARK_MAIN();
