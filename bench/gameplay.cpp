// The gameplay screen on Mesa llvmpipe, headless, on the virtual clock (the director's main
// loop with 1/60 s):
//  - a frame with its GL work finished (one pixel read back), over a stretch of the open puzzle
//    (its animation running) and of the level-up screen (its confetti), at class 3 on 750 x 1334
//    pixels and at class 4 on 1080 x 2160; mean and 95th percentile;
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
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/SpriteFrameCache.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using benchgl::msSince;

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
    std::vector<double> ms;
    const double cpuBefore = processCpuMs();
    for (auto _ : state) {
        const double frame = s->frame();
        ms.push_back(frame);
        state.SetIterationTime(frame / 1000);
    }
    // Every thread's time, llvmpipe's rasterisers included: less at the mercy of a loaded machine
    // than the wall time.
    state.counters["cpu_ms_all_threads"] = (processCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
    reportFrames(state, ms);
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
