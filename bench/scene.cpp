// The scene graph's per-frame cost: visiting a tree of 10,000 nodes with clean and with dirty
// transforms, and the lazy re-sort of children added with random z orders.

#include "foundation/AutoreleasePool.h"
#include "renderer/Renderer.h"
#include "scene/director/Director.h"
#include "scene/nodes/Node.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

using namespace kite;

namespace {

constexpr int kBranches = 100;
constexpr int kLeavesPerBranch = 99;
constexpr int kTreeNodes = 1 + kBranches * (1 + kLeavesPerBranch);
constexpr int kChildren = 10000;

// A root with 100 branches of 99 leaves each: 10,000 nodes.
struct Tree {
    Tree()
    {
        root = Node::create();
        root->retain();
        nodes.push_back(root);
        for (int b = 0; b < kBranches; ++b) {
            Node* branch = Node::create();
            branch->setPosition(static_cast<float>(b), 1.0f);
            root->addChild(branch);
            nodes.push_back(branch);
            for (int l = 0; l < kLeavesPerBranch; ++l) {
                Node* leaf = Node::create();
                leaf->setPosition(static_cast<float>(l), 2.0f);
                leaf->setRotation(static_cast<float>(l));
                branch->addChild(leaf);
                nodes.push_back(leaf);
            }
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    ~Tree() { root->release(); }

    void visit() const { root->visit(Director::getInstance()->getRenderer(), Mat4::IDENTITY, 0); }

    Node* root = nullptr;
    std::vector<Node*> nodes;
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double cleanVisitSeconds(const Tree& tree, int rounds)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        tree.visit();
    }
    return secondsSince(start) / rounds;
}

// Nothing changed since the last visit: one flag test and one stack push per node.
void BM_VisitCleanTree(benchmark::State& state)
{
    Tree tree;
    tree.visit();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tree.visit();
        state.SetIterationTime(secondsSince(start));
    }
    state.counters["ns_per_node"] = cleanVisitSeconds(tree, 20) * 1e9 / kTreeNodes;
}
BENCHMARK(BM_VisitCleanTree)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Every node's own transform changes before the visit, so every matrix is rebuilt; the
// setters are not timed. x_clean compares with a clean visit of the same tree.
void BM_VisitDirtyTree(benchmark::State& state)
{
    Tree tree;
    tree.visit();
    float angle = 0.0f;
    double total = 0.0;
    for (auto _ : state) {
        angle = angle == 0.0f ? 1.0f : 0.0f;
        for (Node* node : tree.nodes) {
            node->setSkewX(angle);
        }
        const auto start = std::chrono::steady_clock::now();
        tree.visit();
        const double elapsed = secondsSince(start);
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    const double perVisit = total / static_cast<double>(state.iterations());
    state.counters["ns_per_node"] = perVisit * 1e9 / kTreeNodes;
    state.counters["x_clean"] = perVisit / cleanVisitSeconds(tree, 20);
}
BENCHMARK(BM_VisitDirtyTree)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Adding 10,000 children and visiting once, timed from the first addChild to the end of the
// visit. The children are made beforehand.
double addAndVisitSeconds(const std::vector<int>& zOrders)
{
    Node* parent = Node::create();
    parent->retain();
    std::vector<Node*> children;
    children.reserve(zOrders.size());
    for (size_t i = 0; i < zOrders.size(); ++i) {
        Node* child = Node::create();
        child->retain();
        children.push_back(child);
    }
    PoolManager::getInstance()->getCurrentPool()->clear();

    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < children.size(); ++i) {
        parent->addChild(children[i], zOrders[i]);
    }
    parent->visit(Director::getInstance()->getRenderer(), Mat4::IDENTITY, 0);
    const double elapsed = secondsSince(start);

    for (Node* child : children) {
        child->release();
    }
    parent->release();
    return elapsed;
}

// Random z orders: the children are sorted once, at the visit, not on each insertion. The peer
// adds the same number in ascending z order (nothing to move); x_ordered stays small, where a
// sort per insertion would make it grow with the child count.
void BM_AddRandomZChildrenAndVisit(benchmark::State& state)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> distribution(-1000, 1000);
    std::vector<int> randomZ(kChildren);
    std::vector<int> orderedZ(kChildren);
    for (int i = 0; i < kChildren; ++i) {
        randomZ[static_cast<size_t>(i)] = distribution(random);
        orderedZ[static_cast<size_t>(i)] = i;
    }
    double total = 0.0;
    for (auto _ : state) {
        const double elapsed = addAndVisitSeconds(randomZ);
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    double ordered = 0.0;
    for (int i = 0; i < 5; ++i) {
        ordered += addAndVisitSeconds(orderedZ) / 5;
    }
    const double perRun = total / static_cast<double>(state.iterations());
    state.counters["ns_per_child"] = perRun * 1e9 / kChildren;
    state.counters["x_ordered"] = perRun / ordered;
}
BENCHMARK(BM_AddRandomZChildrenAndVisit)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    Director::getInstance();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
