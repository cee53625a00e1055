// The video view's frame to screen, headless at 640 x 360: the test clip played on the virtual
// clock through host/ (the streaming thread's pull, the hand-off to the main thread, the texture
// updated in place, the draw), one picture per pass; the peer is a bare playbin -> appsink pull
// of the same clip (decoding included, nothing drawn), the lower bound.

#include "scene/gl/HostStack.h"

#include "host/AppScript.h"
#include "host/GLContext.h"
#include "host/RunLoop.h"
#include "platform/Application.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "ui/UIVideoViewWrapperIos.h"
#include "ui/VideoPlayer.h"

#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <chrono>
#include <string>

using namespace kite;

namespace {

using Clock = std::chrono::steady_clock;

Scene* stage()
{
    static Scene* scene = [] {
        kite_test::startHostHeadless("640x360@1");
        GLViewImpl* glView = kite_test::openGLSurfaceWindow(640, 360);
        Director* director = kite_test::runEngineOn(glView, 640, 360);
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

} // namespace

BENCHMARK_MAIN();
