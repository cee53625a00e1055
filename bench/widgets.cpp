// The video view's frame to screen, headless at 640 x 360: the test clip played on the virtual
// clock through host/ (the streaming thread's pull, the hand-off to the main thread, the texture
// updated in place, the draw), one picture per pass; the peer is a bare playbin -> appsink pull
// of the same clip (decoding included, nothing drawn), the lower bound.
// The web view composite, headless at 972 x 1452 pixels (a 1080 x 2160 screen at scale 3): a
// page with a running CSS animation from damage to the drawn quad, per composited frame; the
// same view on a still page, per frame (nothing is read back without damage), beside the bare
// frame without a web view; the reference is a bare snapshot round trip of the animated page
// at the same size (WebKit's own call on a view of its own, nothing converted or drawn).

#include "scene/gl/HostStack.h"

#include "host/app/RunLoop.h"
#include "host/display/GLContext.h"
#include "host/main/AppScript.h"
#include "host/media/WebView.h"
#include "platform/Application.h"
#include "scene/director/Director.h"
#include "scene/nodes/LayerColor.h"
#include "scene/nodes/Scene.h"
#include "ui/UIVideoViewWrapperIos.h"
#include "ui/UIWebViewWrapper.h"
#include "ui/VideoPlayer.h"
#include "ui/WebView.h"
#include "ui/WebViewImpl.h"

#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <webkit2/webkit2.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

using namespace kite;

namespace {

using Clock = std::chrono::steady_clock;

// The host reads its screen once per process: the first caller picks it.
Scene* stage(const char* screen = "640x360@1", float widthPoints = 640, float heightPoints = 360,
             float designWidth = 640, float designHeight = 360)
{
    static Scene* scene = [&] {
        kite_test::startHostHeadless(screen);
        GLViewImpl* glView = kite_test::openGLSurfaceWindow(widthPoints, heightPoints);
        Director* director = kite_test::runEngineOn(glView, designWidth, designHeight);
        Scene* made = Scene::create();
        made->retain();
        director->runWithScene(made);
        host::test::advance(0.05);
        return made;
    }();
    return scene;
}

// Per frame: one pass of 1/30 s on the virtual clock shows the next picture.
void BM_VideoFrameThroughHost(benchmark::State& state)
{
    Scene* scene = stage();
    double ms = 0;
    int frames = 0;
    for (auto _ : state) {
        auto* player = ui::VideoPlayer::create();
        player->setAnchorPoint(Vec2(0, 0));
        player->setContentSize(Size(640, 360));
        player->setPlaybackControlsShown(false);
        bool done = false;
        player->addEventListener([&](Ref*, ui::VideoPlayer::EventType e) {
            done = done || e == ui::VideoPlayer::EventType::COMPLETED;
        });
        scene->addChild(player);
        player->setFileName(KITE_TEST_CLIP);
        host::test::advance(0.1); // prerolled
        player->play();
        const auto start = Clock::now();
        int shown = 0;
        while (!done && shown < 200) {
            host::test::advance(1.0 / 30);
            ++shown;
        }
        ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        frames += shown;
        player->removeFromParent();
        host::test::advance(1.0 / 30);
    }
    state.counters["ms_per_frame"] = ms / frames;
}
BENCHMARK(BM_VideoFrameThroughHost)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: the clip decoded into RGBA samples pulled as fast as they come.
void BM_BarePlaybinPull(benchmark::State& state)
{
    gst_init(nullptr, nullptr);
    double ms = 0;
    int frames = 0;
    for (auto _ : state) {
        GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        GstElement* audio = gst_element_factory_make("fakesink", nullptr);
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", nullptr);
        g_object_set(sink, "caps", caps, "sync", FALSE, nullptr);
        g_object_set(audio, "sync", FALSE, nullptr);
        gst_caps_unref(caps);
        gchar* uri = gst_filename_to_uri(KITE_TEST_CLIP, nullptr);
        g_object_set(pipeline, "uri", uri, "video-sink", sink, "audio-sink", audio, nullptr);
        g_free(uri);
        const auto start = Clock::now();
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
            ++frames;
            gst_sample_unref(sample);
        }
        ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    state.counters["ms_per_frame"] = ms / frames;
}
BENCHMARK(BM_BarePlaybinPull)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- The web view composite -----------------------------------------------------------------

constexpr const char* kWebCaseVariable = "KITE_BENCH_WEB_RESULTS";
constexpr float kUnit = 1080.0f / 640.0f; // drawable pixels per design unit

std::string pageText(const char* name)
{
    std::ifstream in(std::string(KITE_TEST_PAGES) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns the loop at 60 passes a second on the virtual clock for `seconds` of real time: ms per
// pass, and the pictures the web view took in the while (none without a view).
struct Run {
    double ms = 0;
    int passes = 0;
    int pictures = 0;
};
Run runFor(double seconds, const host::ui::WebView* web)
{
    Run run;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    uint64_t serial = web ? web->contentImage().serial : 0;
    while (Clock::now() < end) {
        host::test::advance(1.0 / 60);
        ++run.passes;
        if (web && web->contentImage().serial != serial) {
            serial = web->contentImage().serial;
            ++run.pictures;
        }
    }
    run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return run;
}

// Loaded and shown; a running animation is never current for long, so its first picture will do.
bool settle(const host::ui::WebView* web, bool still, double seconds)
{
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (web->isLoading() || web->contentImage().serial == 0 || (still && !web->imageIsCurrent())) {
        if (Clock::now() > end) {
            return false;
        }
        host::test::advance(1.0 / 60);
    }
    return true;
}

// WebKit's snapshot of a view of its own, one after another (pictures: the snapshots taken).
Run snapshotRoundTrips(const std::string& html, double seconds)
{
    GtkWidget* window = gtk_offscreen_window_new();
    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    host::GLContext::restoreCurrent(); // WebKit leaves the engine's context unbound headless
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_set_zoom_level(view, 3);
    gtk_widget_set_size_request(GTK_WIDGET(view), 972, 1452);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(view, html.c_str(), nullptr);
    const auto loadEnd = Clock::now() + std::chrono::seconds(20);
    while (webkit_web_view_is_loading(view) && Clock::now() < loadEnd) {
        g_main_context_iteration(nullptr, TRUE);
    }
    struct Pending {
        bool done = false;
        bool shot = false;
    };
    auto onShot = [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        if (cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
            pending->shot = true;
            cairo_surface_destroy(surface);
        }
        pending->done = true;
    };
    Run run;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        Pending pending;
        webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                     onShot, &pending);
        while (!pending.done) {
            g_main_context_iteration(nullptr, TRUE);
        }
        ++run.passes;
        run.pictures += pending.shot ? 1 : 0;
    }
    run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    gtk_widget_destroy(window);
    host::GLContext::restoreCurrent();
    return run;
}

// Run in a process of its own (the screen differs from the video's): writes the figures, one
// "name ms passes pictures" line each, to the file named by the variable.
int webCases(const char* resultPath)
{
    setenv("HOST_ENGINE_WAIT", "3", 0);
    Scene* scene = stage("1080x2160@3", 360, 720, 640, 1280);
    scene->addChild(LayerColor::create(Color4B(90, 90, 90, 255)));
    std::ofstream out(resultPath);
    auto report = [&](const char* name, const Run& run) {
        out << name << " " << run.ms << " " << run.passes << " " << run.pictures << "\n";
    };
    report("bare", runFor(1, nullptr));

    // 576 x 860.44 design units are 324 x 484 points: 972 x 1452 pixels.
    using kite::experimental::ui::WebView;
    auto place = [&](const char* page) {
        WebView* view = WebView::create();
        view->setAnchorPoint(Vec2(0, 0));
        view->setPosition(Vec2(32, 200));
        view->setContentSize(Size(576, 1452 / kUnit));
        scene->addChild(view);
        view->loadHTMLString(pageText(page), "");
        return view;
    };
    for (const char* page : {"animated.html", "blue.html"}) {
        WebView* view = place(page);
        host::ui::WebView* web = view->getImpl()->wrapper()->wkWebView();
        if (!settle(web, page == std::string("blue.html"), 20)) {
            std::fprintf(stderr, "the web view did not settle on %s\n", page);
            return 1;
        }
        runFor(0.5, web); // warmed
        report(page, runFor(3, web));
        view->removeFromParent();
        host::test::advance(0.1);
    }
    report("snapshot", snapshotRoundTrips(pageText("animated.html"), 3));
    return out ? 0 : 1;
}

struct WebFigures {
    bool ok = false;
    std::vector<std::pair<std::string, Run>> runs;
    const Run* find(const std::string& name) const
    {
        for (const auto& [n, run] : runs) {
            if (n == name) {
                return &run;
            }
        }
        return nullptr;
    }
};

// The program run again with the variable set, once for every web case.
const WebFigures& webFigures()
{
    static WebFigures figures = [] {
        WebFigures made;
        char path[] = "/tmp/kite-bench-web-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) {
            return made;
        }
        close(fd);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            env.emplace_back(*e);
        }
        env.push_back(std::string(kWebCaseVariable) + "=" + path);
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        char self[] = "/proc/self/exe";
        char* argv[] = {self, nullptr};
        pid_t child = 0;
        int status = 0;
        if (posix_spawn(&child, self, nullptr, nullptr, argv, envp.data()) == 0 &&
            waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            std::ifstream in(path);
            std::string name;
            Run run;
            while (in >> name >> run.ms >> run.passes >> run.pictures) {
                made.runs.emplace_back(name, run);
            }
            made.ok = made.runs.size() == 4;
        }
        std::remove(path);
        return made;
    }();
    return figures;
}

void reportWeb(benchmark::State& state, const char* name, bool perPicture, bool engineFrames = true)
{
    const WebFigures& figures = webFigures();
    const Run* run = figures.find(name);
    const Run* bare = figures.find("bare");
    if (!figures.ok || !run || !bare) {
        state.SkipWithError("the web cases did not run");
        return;
    }
    const double perPass = run->ms / run->passes;
    for (auto _ : state) {
        state.SetIterationTime(perPass / 1000);
    }
    state.counters["ms_per_frame"] = perPass;
    if (engineFrames) {
        state.counters["ms_over_bare_frame"] = perPass - bare->ms / bare->passes;
    }
    state.counters["pictures"] = run->pictures;
    if (perPicture && run->pictures > 0) {
        state.counters["ms_per_composited_frame"] = run->ms / run->pictures;
    }
}

void BM_WebViewAnimatedComposite(benchmark::State& state)
{
    reportWeb(state, "animated.html", true);
}
BENCHMARK(BM_WebViewAnimatedComposite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WebViewIdleFrame(benchmark::State& state)
{
    reportWeb(state, "blue.html", false);
}
BENCHMARK(BM_WebViewIdleFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The peer: the same frames with no web view.
void BM_BareFrame(benchmark::State& state)
{
    reportWeb(state, "bare", false);
}
BENCHMARK(BM_BareFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The reference: ms per bare snapshot round trip (ms_per_frame), no engine frame in it.
void BM_WebKitSnapshotRoundTrip(benchmark::State& state)
{
    reportWeb(state, "snapshot", false, false);
}
BENCHMARK(BM_WebKitSnapshotRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (const char* results = std::getenv(kWebCaseVariable)) {
        return webCases(results);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
