/*
 * Answers the dispatcher's scene queries from plain public fields that tests set directly. Each
 * override forwards to a Node or Camera, and nothing here owns the objects it points to, so tests
 * keep them alive while they are in use.
 */
#pragma once

// A tiny stand-in for the scene library's nodes and cameras, behind the
// dispatcher's EventSceneGraph seam: only what the dispatcher asks about.

#include "foundation/events/EventSceneGraph.h"

#include <algorithm>
#include <vector>

namespace kite {

class Node {
public:
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Drawing order among siblings: local Z order, then arrival.
    void addChild(Node* child, int localZOrder = 0)
    {
        child->localZOrder = localZOrder;
        // The counter is shared by all nodes and only goes up, so a later child always ranks after
        // its earlier siblings at equal Z.
        child->orderOfArrival = ++s_arrival;
        children.push_back(child);
        // Adding only marks the list; the order is settled at the next sortAllChildren(). Writing
        // localZOrder directly does not set this mark.
        reorderChildDirty = true;
    }

    void sortAllChildren()
    {
        if (!reorderChildDirty) {
            return;
        }
        std::sort(children.begin(), children.end(), [](const Node* a, const Node* b) {
            return a->localZOrder != b->localZOrder ? a->localZOrder < b->localZOrder
                                                    : a->orderOfArrival < b->orderOfArrival;
        });
        reorderChildDirty = false;
    }

    int localZOrder = 0;
    unsigned orderOfArrival = 0;
    float globalZOrder = 0.0f;
    bool running = true;
    unsigned short cameraMask = 1;
    bool reorderChildDirty = false;
    std::vector<Node*> children;

private:
    static inline unsigned s_arrival = 0;
};

class Camera {
public:
    // Matches the default cameraMask of a node, so an untouched node is seen by an untouched
    // camera.
    unsigned short flag = 1;
    bool visible = true;
};

} // namespace kite

class StandInSceneGraph : public kite::EventSceneGraph {
public:
    kite::Node* getRunningScene() override { return runningScene; }
    bool isRunning(kite::Node* node) override { return node->running; }
    int getLocalZOrder(kite::Node* node) override { return node->localZOrder; }
    float getGlobalZOrder(kite::Node* node) override { return node->globalZOrder; }
    unsigned short getCameraMask(kite::Node* node) override { return node->cameraMask; }
    void sortAllChildren(kite::Node* node) override
    {
        // Counts requests, including those where the node was already sorted and nothing moved.
        ++sortAllChildrenCalls;
        node->sortAllChildren();
    }
    ssize_t getChildrenCount(kite::Node* node) override { return static_cast<ssize_t>(node->children.size()); }
    kite::Node* getChildAt(kite::Node* node, ssize_t index) override
    {
        // There is no bounds check: the index must be at least 0 and below getChildrenCount().
        return node->children[static_cast<size_t>(index)];
    }
    std::vector<kite::Camera*> getRunningSceneCameras() override { return cameras; }
    bool isCameraVisible(kite::Camera* camera) override { return camera->visible; }
    unsigned short getCameraFlag(kite::Camera* camera) override { return camera->flag; }
    void setVisitingCamera(kite::Camera* camera) override { visitingCamera = camera; }

    kite::Node* runningScene = nullptr;
    std::vector<kite::Camera*> cameras;
    kite::Camera* visitingCamera = nullptr;
    int sortAllChildrenCalls = 0;
};
