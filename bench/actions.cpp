#include "foundation/AutoreleasePool.h"
#include "scene/actions/ActionColor.h"
#include "scene/actions/ActionInterval.h"
#include "scene/actions/ActionManager.h"
#include "scene/actions/ActionTransform.h"
#include "scene/nodes/Node.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kNodes = 10000;
constexpr float kFrame = 1.0f / 60;

// Seconds per entry, printed with an SI prefix (e.g. "40n" = 40 ns).
benchmark::Counter perEntry(int entries)
{
    return benchmark::Counter(entries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::vector<kite::Node*> makeNodes()
{
    std::vector<kite::Node*> nodes;
    nodes.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        kite::Node* node = kite::Node::create();
        node->retain();
        nodes.push_back(node);
    }
    return nodes;
}

void releaseNodes(std::vector<kite::Node*>& nodes)
{
    for (kite::Node* node : nodes) {
        node->release();
    }
    nodes.clear();
}

// Each node runs a move followed by a fade, 10 s each; restarted when all have finished.
void runSequences(kite::ActionManager* manager, const std::vector<kite::Node*>& nodes)
{
    for (kite::Node* node : nodes) {
        node->setPosition(0.0f, 0.0f);
        node->setOpacity(255);
        manager->addAction(kite::Sequence::create(kite::MoveBy::create(10.0f, kite::Vec2(100.0f, 50.0f)),
                                                  kite::FadeTo::create(10.0f, 0), nullptr),
                           node, false);
    }
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
}

} // namespace

// One action-manager frame over 10,000 nodes, each running one sequence of a move and a fade.
static void BM_ActionManagerFrameSequences(benchmark::State& state)
{
    auto* manager = new kite::ActionManager();
    std::vector<kite::Node*> nodes = makeNodes();
    runSequences(manager, nodes);
    for (auto _ : state) {
        manager->update(kFrame);
        if (manager->getNumberOfRunningActions() == 0) {
            state.PauseTiming();
            runSequences(manager, nodes);
            state.ResumeTiming();
        }
    }
    state.counters["per_action"] = perEntry(kNodes);
    manager->release();
    releaseNodes(nodes);
}
BENCHMARK(BM_ActionManagerFrameSequences)->Unit(benchmark::kMicrosecond);

// The floor under it: the same node changes made directly, without actions.
static void BM_DirectNodeChanges(benchmark::State& state)
{
    std::vector<kite::Node*> nodes = makeNodes();
    float t = 0.0f;
    for (auto _ : state) {
        t += kFrame / 10.0f;
        if (t > 1.0f) {
            t = 0.0f;
        }
        for (kite::Node* node : nodes) {
            node->setPosition3D(kite::Vec3(100.0f * t, 50.0f * t, 0.0f));
            node->setOpacity(static_cast<uint8_t>(255.0f * (1.0f - t)));
        }
    }
    state.counters["per_node"] = perEntry(kNodes);
    releaseNodes(nodes);
}
BENCHMARK(BM_DirectNodeChanges)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
