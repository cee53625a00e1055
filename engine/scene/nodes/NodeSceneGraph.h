#pragma once

#include "foundation/events/EventSceneGraph.h"

namespace kite {

// The event dispatcher's view of the real scene graph: the director's running scene, its
// nodes and its cameras. The director installs the one instance in its dispatcher.
class NodeSceneGraph : public EventSceneGraph {
public:
    static NodeSceneGraph* getInstance();

    Node* getRunningScene() override;
    bool isRunning(Node* node) override;
    int getLocalZOrder(Node* node) override;
    float getGlobalZOrder(Node* node) override;
    unsigned short getCameraMask(Node* node) override;
    void sortAllChildren(Node* node) override;
    ssize_t getChildrenCount(Node* node) override;
    Node* getChildAt(Node* node, ssize_t index) override;
    std::vector<Camera*> getRunningSceneCameras() override;
    bool isCameraVisible(Camera* camera) override;
    unsigned short getCameraFlag(Camera* camera) override;
    void setVisitingCamera(Camera* camera) override;
};

} // namespace kite
