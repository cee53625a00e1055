// Text costs: building a glyph atlas of printable ASCII at 40 pixels; laying out a 200-letter
// label and filling its quads; and a frame of 1,000 labels of 20 letters whose text changes
// every frame, drawn by the director into an off-screen GL target (SDL's offscreen driver).

#include "foundation/AutoreleasePool.h"
#include "foundation/events/EventDispatcher.h"
#include "host/display/GLContext.h"
#include "platform/GLView.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "scene/text/FontAtlas.h"
#include "scene/text/FontAtlasCache.h"
#include "scene/text/FontFreeType.h"
#include "scene/text/Label.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

using namespace kite;

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A GL view without a surface: the frames go to whatever frame buffer is bound.
class OffscreenView : public GLView {
public:
    static OffscreenView* create(float width, float height)
    {
        auto* view = new (std::nothrow) OffscreenView();
        view->setFrameSize(width, height);
        view->setDesignResolutionSize(width, height, ResolutionPolicy::STRETCH);
        view->autorelease();
        return view;
    }
    void end() override { release(); }
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
};

// One GL context and director for the whole run.
Director* director()
{
    static Director* instance = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        static host::GLContext* context = host::GLContext::create();
        if (context) {
            host::GLContext::setCurrent(context);
        }
        Director* d = Director::getInstance();
        d->setOpenGLView(OffscreenView::create(640, 960));
        d->setProjection(Director::Projection::_2D);
        d->getEventDispatcher()->setEnabled(true);
        return d;
    }();
    return instance;
}

std::u32string printableAscii()
{
    std::u32string text;
    for (char32_t c = 0x20; c < 0x7F; ++c) {
        text += c;
    }
    return text;
}

void BM_AtlasBuildPrintableAsciiAt40px(benchmark::State& state)
{
    director();
    const std::u32string ascii = printableAscii();
    for (auto _ : state) {
        FontFreeType* font = FontFreeType::create(kFont, 40, GlyphCollection::DYNAMIC, nullptr);
        FontAtlas* atlas = font->createFontAtlas();
        const auto start = std::chrono::steady_clock::now();
        atlas->prepareLetterDefinitions(ascii);
        state.SetIterationTime(secondsSince(start));
        atlas->release();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    state.counters["glyphs"] = double(ascii.size());
}
BENCHMARK(BM_AtlasBuildPrintableAsciiAt40px)->UseManualTime()->Unit(benchmark::kMillisecond);

// Two 200-letter texts of the same letters, so that each rebuild lays out and fills quads
// without rendering glyphs.
void BM_Layout200Letters(benchmark::State& state)
{
    director();
    std::string texts[2];
    for (int i = 0; i < 200; ++i) {
        texts[0] += char('a' + i % 26);
        texts[1] += i % 7 == 6 ? ' ' : char('a' + (i * 7) % 26);
    }
    Label* label = Label::createWithTTF(texts[0], kFont, 24, Size(600, 0));
    label->retain();
    label->getContentSize();
    int flip = 0;
    for (auto _ : state) {
        label->setString(texts[++flip & 1]);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(label->getContentSize());
        state.SetIterationTime(secondsSince(start));
    }
    state.counters["lines"] = label->getStringNumLines();
    label->release();
    FontAtlasCache::purgeCachedData();
}
BENCHMARK(BM_Layout200Letters)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Engine CPU time of one frame (update, layout, visit and render) with 1,000 changing labels.
void BM_ThousandLabelsChangingText(benchmark::State& state)
{
    Director* d = director();
    GLuint colour = 0, framebuffer = 0;
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 640, 960, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);

    Scene* scene = Scene::create();
    std::vector<Label*> labels;
    for (int i = 0; i < 1000; ++i) {
        Label* label = Label::createWithTTF("Score 0000000 points", kFont, 16);
        label->setPosition(float(20 + (i % 4) * 150), float(20 + (i / 4) * 3.5f));
        scene->addChild(label);
        labels.push_back(label);
    }
    d->runWithScene(scene);
    d->mainLoop(1.0f / 60);
    char text[32];
    int frame = 0;
    double rebuildSeconds = 0;
    for (auto _ : state) {
        ++frame;
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < labels.size(); ++i) {
            std::snprintf(text, sizeof(text), "Score %07d points", int((frame * 7919 + int(i) * 31) % 10000000));
            labels[i]->setString(text);
            labels[i]->getContentSize(); // the rebuild, timed on its own too
        }
        rebuildSeconds += secondsSince(start);
        d->mainLoop(1.0f / 60);
        state.SetIterationTime(secondsSince(start));
        glFinish(); // the GL's own work stays out of the engine's time
    }
    // Layout and quad fill of all 1,000 labels, without the visit and the GL calls.
    state.counters["rebuild_ms"] = rebuildSeconds * 1e3 / double(frame);
    d->replaceScene(Scene::create());
    d->mainLoop(1.0f / 60);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &colour);
}
BENCHMARK(BM_ThousandLabelsChangingText)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
