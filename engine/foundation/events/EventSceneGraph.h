#pragma once

#include <sys/types.h>

#include <vector>

namespace kite {

class Camera;
class Node;

// The scene graph as the event dispatcher sees it. Nodes and cameras belong to
// the libraries above this one, so here they stay opaque: the scene library
// implements this over its Node, Scene and Camera, and hands it to the
// dispatcher with EventDispatcher::setSceneGraph. Everything is main thread only.
class EventSceneGraph {
public:
    virtual ~EventSceneGraph() = default;

    // The root that scene-graph listeners are ordered under; null while no scene runs.
    virtual Node* getRunningScene() = 0;

    // Between the node's onEnter and onExit.
    virtual bool isRunning(Node* node) = 0;
    virtual int getLocalZOrder(Node* node) = 0;
    virtual float getGlobalZOrder(Node* node) = 0;
    virtual unsigned short getCameraMask(Node* node) = 0;

    // Puts the node's children in drawing order (local Z order, then order of
    // arrival) when they need it, as the node's own visit does.
    virtual void sortAllChildren(Node* node) = 0;
    virtual ssize_t getChildrenCount(Node* node) = 0;
    virtual Node* getChildAt(Node* node, ssize_t index) = 0;

    // The running scene's cameras in ascending render order.
    virtual std::vector<Camera*> getRunningSceneCameras() = 0;
    virtual bool isCameraVisible(Camera* camera) = 0;
    virtual unsigned short getCameraFlag(Camera* camera) = 0;
    // The class-wide camera whose visit is under way; null when none is.
    virtual void setVisitingCamera(Camera* camera) = 0;
};

} // namespace kite
