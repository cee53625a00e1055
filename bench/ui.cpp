// The widgets' per-frame costs. Relayout: a layout of widget children laid out again every
// frame, in a column, a row and a relative chain; the peer places the same rectangles with the
// linear formulas in a plain loop over an array (no nodes), the lower bound.

#include "PeerTiming.h"

#include "foundation/AutoreleasePool.h"
#include "scene/director/Director.h"
#include "ui/Layout.h"
#include "ui/LayoutParameter.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace kite;
using kite::ui::Layout;
using kite::ui::LinearLayoutParameter;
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

} // namespace

int main(int argc, char** argv)
{
    Director::getInstance();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
