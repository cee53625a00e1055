/*
 * Measures the CPU cost of the frame driver and of touch delivery without a real display. Each
 * benchmark first builds a Surface, then plugs its own lambdas into the shared directorHooks()
 * table, through which the platform code reaches the main loop, the GL view and the event
 * dispatcher. Those lambdas refer to locals, so the driver or hook that uses them is shut down
 * before the function returns, and Surface resets the whole table last.
 */
#include "foundation/AutoreleasePool.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerTouch.h"
#include "host/app/App.h"
#include "host/app/RunLoop.h"
#include "host/main/AppScript.h"
#include "platform/DirectorHooks.h"
#include "platform/ios/GLViewImpl.h"
#include "platform/ios/KTDirectorCaller.h"
#include "platform/ios/KTEAGLView.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// The headless surface the shell would make, wrapped in the GL view the director would hold.
struct Surface {
    Surface()
    {
        // Set before the view is created, because SDL reads the driver name when its video
        // subsystem starts.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        host::setVirtualClock(true);
        view = KTEAGLView::viewWithFrame(host::ui::Rect{0, 0, 360, 720}, "EAGLColorFormatRGBA8", 0x88F0);
        glView = kite::GLViewImpl::createWithEAGLView(view);
        glView->retain();
        // 360 x 720 and 640 x 1280 are both 1:2, so STRETCH scales both axes by 0.5625.
        glView->setDesignResolutionSize(640, 1280, kite::ResolutionPolicy::STRETCH);
        // The lambda captures this, so a Surface must stay where it was built and not be copied.
        kite::directorHooks().openGLView = [this] { return glView; };
    }
    ~Surface()
    {
        // Hooks go first, so none can hand out glView once it is released.
        kite::directorHooks() = kite::DirectorHooks();
        glView->release();
        delete view;
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
    }
    KTEAGLView* view;
    kite::GLView* glView;
};

} // namespace

// One display-link tick of the frame driver (context check, make-current, step) with an empty
// main loop, on the virtual clock.
static void BM_DisplayLinkTick(benchmark::State& state)
{
    Surface surface;
    host::app::launch(nullptr);
    int64_t ticks = 0;
    kite::directorHooks().mainLoop = [&ticks](float) { ++ticks; };
    KTDirectorCaller::sharedDirectorCaller()->startMainLoop();
    for (auto _ : state) {
        host::test::advance(1.0 / 60);
    }
    // Destroyed while ticks is still alive, since the mainLoop hook holds a reference to it.
    KTDirectorCaller::destroy();
    state.counters["ticks_per_iteration"] = static_cast<double>(ticks) / static_cast<double>(state.iterations());
    // Inverted rate, so time per tick: 600 ticks in 3 ms give 5 us.
    state.counters["per_tick"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DisplayLinkTick)->Unit(benchmark::kMicrosecond);

// Ten fingers moving: one report from the native view through the GL view's table and the
// event dispatcher to a touch listener.
static void BM_TouchBatchOfTen(benchmark::State& state)
{
    Surface surface;
    auto* dispatcher = new kite::EventDispatcher();
    dispatcher->setEnabled(true);
    auto* listener = kite::EventListenerTouchAllAtOnce::create();
    size_t seen = 0;
    auto count = [&seen](const std::vector<kite::Touch*>& touches, kite::Event*) { seen += touches.size(); };
    listener->onTouchesBegan = count;
    listener->onTouchesMoved = count;
    listener->onTouchesEnded = count;
    dispatcher->addEventListenerWithFixedPriority(listener, 1);
    kite::directorHooks().eventDispatcher = [dispatcher] { return dispatcher; };

    std::vector<host::ui::Touch> fingers;
    for (int i = 0; i < 10; ++i) {
        fingers.push_back(host::ui::Touch{1000 + i, 10.0 * i, 20.0, 0, 0});
    }
    // Began and ended stay outside the loop, so only moves are timed; the ids 1000 to 1009 stay
    // the same throughout.
    surface.view->touchesBegan(fingers);
    for (auto _ : state) {
        for (auto& finger : fingers) {
            finger.y += 0.5;
        }
        surface.view->touchesMoved(fingers);
    }
    surface.view->touchesEnded(fingers);
    benchmark::DoNotOptimize(seen);
    state.counters["per_batch"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Cleared before the release, so the hook never returns a dispatcher this function has let go.
    kite::directorHooks().eventDispatcher = nullptr;
    dispatcher->release();
}
BENCHMARK(BM_TouchBatchOfTen)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
