// The widgets' per-frame costs.
// Relayout: a layout of widget children laid out again every frame, in a column, a row and a
// relative chain; the peer places the same rectangles with the linear formulas in a plain loop
// over an array (no nodes), the lower bound.
// List scroll: a vertical list of 1,000 image views of one sheet, headless on Mesa at the
// game's design size, its container moved every frame by a running auto-scroll; the peer is the
// same items under a plain node moved by the same step, with no clipping, bar or events.

#include "BenchGL.h"
#include "PeerTiming.h"

#include "foundation/AutoreleasePool.h"
#include "renderer/Renderer.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/SpriteFrameCache.h"
#include "ui/ImageView.h"
#include "ui/Layout.h"
#include "ui/LayoutParameter.h"
#include "ui/ListView.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace kite;
using kite::ui::ImageView;
using kite::ui::Layout;
using kite::ui::LinearLayoutParameter;
using kite::ui::ListView;
using kite::ui::RelativeLayoutParameter;
using kite::ui::Widget;

namespace {

constexpr float kChildWidth = 10.0f;
constexpr float kChildHeight = 4.0f;

struct Placed {
    float x, y;
};

// The linear formulas for children of one size, anchor (0.5, 0.5), no margins.
void placeColumn(std::vector<Placed>& out, float layoutHeight)
{
    float top = layoutHeight;
    for (Placed& p : out) {
        p.x = 0.5f * kChildWidth;
        p.y = top - 0.5f * kChildHeight;
        top = p.y - 0.5f * kChildHeight;
    }
}

void placeRow(std::vector<Placed>& out, float layoutHeight)
{
    float left = 0.0f;
    for (Placed& p : out) {
        p.x = left + 0.5f * kChildWidth;
        p.y = layoutHeight - 0.5f * kChildHeight;
        left = p.x + 0.5f * kChildWidth;
    }
}

// 0: column, 1: row, 2: relative chain in order, 3: the chain listed in reverse.
Layout* makeLayout(int kind, int children)
{
    const Layout::Type types[] = {Layout::Type::VERTICAL, Layout::Type::HORIZONTAL, Layout::Type::RELATIVE,
                                  Layout::Type::RELATIVE};
    Layout* layout = Layout::create();
    layout->retain();
    layout->setLayoutType(types[kind]);
    layout->setContentSize(Size(kChildWidth * children, kChildHeight * children));
    std::vector<Widget*> made;
    for (int i = 0; i < children; ++i) {
        Widget* w = Widget::create();
        w->ignoreContentAdaptWithSize(false);
        w->setContentSize(Size(kChildWidth, kChildHeight));
        if (kind >= 2) {
            // Each child below the one before it.
            RelativeLayoutParameter* p = RelativeLayoutParameter::create();
            p->setRelativeName(std::to_string(i));
            if (i == 0) {
                p->setAlign(RelativeLayoutParameter::RelativeAlign::PARENT_TOP_LEFT);
            } else {
                p->setAlign(RelativeLayoutParameter::RelativeAlign::LOCATION_BELOW_CENTER);
                p->setRelativeToWidgetName(std::to_string(i - 1));
            }
            w->setLayoutParameter(p);
        }
        made.push_back(w);
    }
    if (kind == 3) {
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            layout->addChild(*it);
        }
    } else {
        for (Widget* w : made) {
            layout->addChild(w);
        }
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    return layout;
}

// A relayout per iteration (requestDoLayout then the layout's own pass, as each frame does);
// ns_per_child and the time over the peer's.
void BM_Relayout(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const int children = static_cast<int>(state.range(1));
    Layout* layout = makeLayout(kind, children);
    const float height = layout->getContentSize().height;
    std::vector<Placed> rects(static_cast<size_t>(children));
    const peertiming::Totals totals = peertiming::alternateWithPeer(
        state,
        [&] {
            layout->requestDoLayout();
            layout->doLayout();
            benchmark::DoNotOptimize(layout->getChildren().back()->getPosition());
            return true;
        },
        [&] {
            if (kind == 1) {
                placeRow(rects, height);
            } else {
                placeColumn(rects, height);
            }
            benchmark::DoNotOptimize(rects.back());
            return true;
        });
    const double perPass = totals.ours / static_cast<double>(state.iterations());
    state.counters["ns_per_child"] = perPass * 1e9 / children;
    state.counters["x_peer"] = totals.ours / totals.peer;
    layout->release();
}
BENCHMARK(BM_Relayout)
    ->ArgNames({"kind", "children"})
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Args({2, 1000})
    ->Args({3, 100})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// ---- list scroll ----------------------------------------------------------------------------

constexpr int kItemSize = 32;
constexpr int kItemGap = 8;
constexpr float kScrollStep = 3.0f;

// A sheet of four 32 x 32 frames ("item0" to "item3") over a 64 x 64 TGA, in a scratch folder.
bool writeSheet(std::string* plist)
{
    static const std::string dir = benchgl::scratchFolder("ui").string();
    const std::vector<unsigned char> rgba = benchgl::picture(64);
    std::vector<unsigned char> tga(18, 0);
    tga[2] = 2;
    tga[12] = 64;
    tga[14] = 64;
    tga[16] = 32;
    tga[17] = 8 | 0x20;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        tga.insert(tga.end(), {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]});
    }
    std::string frames;
    for (int i = 0; i < 4; ++i) {
        char entry[256];
        std::snprintf(entry, sizeof(entry),
                      "<key>item%d</key><dict><key>frame</key><string>{{%d,%d},{32,32}}</string>"
                      "<key>offset</key><string>{0,0}</string><key>rotated</key><false/>"
                      "<key>sourceSize</key><string>{32,32}</string></dict>",
                      i, (i % 2) * 32, (i / 2) * 32);
        frames += entry;
    }
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                             "<key>frames</key><dict>" + frames + "</dict><key>metadata</key><dict>"
                             "<key>format</key><integer>2</integer><key>size</key><string>{64,64}</string>"
                             "</dict></dict></plist>\n";
    FILE* png = std::fopen((dir + "/sheet.tga").c_str(), "wb");
    FILE* list = std::fopen((dir + "/sheet.plist").c_str(), "wb");
    const bool written = png && list && std::fwrite(tga.data(), 1, tga.size(), png) == tga.size()
                         && std::fwrite(text.data(), 1, text.size(), list) == text.size();
    if (png) {
        std::fclose(png);
    }
    if (list) {
        std::fclose(list);
    }
    *plist = dir + "/sheet.plist";
    return written;
}

// Counts the frames in which the list laid its items out again.
class CountingList : public ListView {
public:
    static CountingList* create()
    {
        auto* list = new CountingList();
        list->init();
        list->autorelease();
        return list;
    }
    void doLayout() override
    {
        relayouts += _innerContainerDoLayoutDirty ? 1 : 0;
        ListView::doLayout();
    }
    int relayouts = 0;
};

int countNodes(Node* node)
{
    int count = 1;
    for (Node* child : node->getChildren()) {
        count += countNodes(child);
    }
    if (auto* protectedNode = dynamic_cast<ProtectedNode*>(node)) {
        for (Node* child : protectedNode->getProtectedChildren()) {
            count += countNodes(child);
        }
    }
    return count;
}

// The director drawing either the list or the peer's plain node into the off-screen target.
class ListScroll {
public:
    bool open()
    {
        if (!_target.open(true)) {
            return false;
        }
        _director = Director::getInstance();
        auto* view = new (std::nothrow) benchgl::OffscreenView();
        _director->setOpenGLView(view);
        view->release();
        _director->setProjection(Director::Projection::_2D);
        std::string plist;
        if (!writeSheet(&plist)) {
            return false;
        }
        SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plist, plist.substr(0, plist.size() - 5) + "tga");
        return true;
    }

    // The list, or (peer) the same items under a plain node.
    void prepare(int count, bool peer)
    {
        Scene* scene = Scene::create();
        _list = nullptr;
        _plain = nullptr;
        if (peer) {
            _plain = Node::create();
            _plain->setPosition(Vec2(0, benchgl::kHeight - float(count) * (kItemSize + kItemGap)));
            scene->addChild(_plain);
        } else {
            _list = CountingList::create();
            _list->setContentSize(Size(benchgl::kWidth, benchgl::kHeight));
            _list->setItemsMargin(kItemGap);
            _list->setGravity(ListView::Gravity::CENTER_HORIZONTAL);
            scene->addChild(_list);
        }
        for (int i = 0; i < count; ++i) {
            ImageView* item = ImageView::create("item" + std::to_string(i % 4), Widget::TextureResType::PLIST);
            if (peer) {
                item->setPosition(Vec2(benchgl::kWidth / 2.0f, (count - i) * float(kItemSize + kItemGap) - 20));
                _plain->addChild(item);
            } else {
                _list->pushBackCustomItem(item);
            }
        }
        if (_director->getRunningScene()) {
            _director->replaceScene(scene);
        } else {
            _director->runWithScene(scene);
        }
        frame(nullptr);
        frame(nullptr);
        if (_list) {
            // A linear auto-scroll of one step a frame, far longer than any run.
            _list->scrollToPercentVertical(100, (count * (kItemSize + kItemGap)) / kScrollStep / 60.0f, false);
            _list->relayouts = 0;
        }
        _nodes = countNodes(scene);
    }

    // The engine's CPU milliseconds for one frame; GL's own work up to the read-back goes to
    // frameMs.
    double frame(double* frameMs)
    {
        _target.bind();
        const benchgl::Clock::time_point start = benchgl::Clock::now();
        if (_plain) {
            _plain->setPositionY(_plain->getPositionY() + kScrollStep);
        }
        _director->mainLoop(1.0f / 60);
        const double cpu = benchgl::msSince(start);
        benchgl::OffscreenTarget::finish();
        if (frameMs) {
            *frameMs = benchgl::msSince(start);
        }
        return cpu;
    }

    Renderer* renderer() const { return _director->getRenderer(); }
    int relayouts() const { return _list ? _list->relayouts : 0; }
    int nodes() const { return _nodes; }

private:
    benchgl::OffscreenTarget _target;
    Director* _director = nullptr;
    CountingList* _list = nullptr;
    Node* _plain = nullptr;
    int _nodes = 0;
};

// Engine CPU per frame of the scrolled list, the nodes it visits (every item, as the list
// does), the quads drawn (only the items in view: the rest are culled), the draw calls, the
// relayouts while scrolling, and the list's CPU time over the plain node's.
void BM_ListViewScroll(benchmark::State& state)
{
    static ListScroll* scroll = benchgl::openOnce<ListScroll>();
    if (!scroll) {
        state.SkipWithError("no headless GL");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    // The peer first, for its CPU time per frame.
    scroll->prepare(count, true);
    double peerCpu = 0;
    for (int i = 0; i < 120; ++i) {
        peerCpu += scroll->frame(nullptr);
    }
    peerCpu /= 120;

    scroll->prepare(count, false);
    double cpu = 0;
    double frames = 0;
    size_t batches = 0;
    size_t vertices = 0;
    for (auto _ : state) {
        double frameMs = 0;
        cpu += scroll->frame(&frameMs);
        frames += frameMs;
        batches = scroll->renderer()->getDrawnBatches();
        vertices = scroll->renderer()->getDrawnVertices();
        state.SetIterationTime(frameMs / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["engine_cpu_ms"] = cpu / n;
    state.counters["engine_frame_ms"] = frames / n;
    state.counters["peer_cpu_ms"] = peerCpu;
    state.counters["x_peer"] = cpu / n / peerCpu;
    state.counters["nodes_visited_per_frame"] = scroll->nodes();
    state.counters["quads_per_frame"] = static_cast<double>(vertices) / 6;
    state.counters["draw_calls_per_frame"] = static_cast<double>(batches);
    state.counters["relayouts_while_scrolling"] = scroll->relayouts();
    PoolManager::getInstance()->getCurrentPool()->clear();
}
BENCHMARK(BM_ListViewScroll)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    Director::getInstance();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
