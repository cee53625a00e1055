/*
 * Answers the dispatcher's scene queries by forwarding each one to the node, the camera or the
 * director, and keeps no state of its own. Node and camera arguments are dereferenced directly, so
 * callers must pass live objects.
 */
#include "scene/nodes/NodeSceneGraph.h"

#include "scene/nodes/Camera.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"

namespace kite {

NodeSceneGraph* NodeSceneGraph::getInstance()
{
    // Built on the first call and kept until the program exits; callers must not delete it.
    static NodeSceneGraph instance;
    return &instance;
}

Node* NodeSceneGraph::getRunningScene()
{
    return Director::getInstance()->getRunningScene();
}

bool NodeSceneGraph::isRunning(Node* node)
{
    return node->isRunning();
}

int NodeSceneGraph::getLocalZOrder(Node* node)
{
    return node->getLocalZOrder();
}

float NodeSceneGraph::getGlobalZOrder(Node* node)
{
    return node->getGlobalZOrder();
}

unsigned short NodeSceneGraph::getCameraMask(Node* node)
{
    return node->getCameraMask();
}

void NodeSceneGraph::sortAllChildren(Node* node)
{
    node->sortAllChildren();
}

ssize_t NodeSceneGraph::getChildrenCount(Node* node)
{
    return node->getChildrenCount();
}

Node* NodeSceneGraph::getChildAt(Node* node, ssize_t index)
{
    return node->getChildren().at(index);
}

std::vector<Camera*> NodeSceneGraph::getRunningSceneCameras()
{
    Scene* scene = Director::getInstance()->getRunningScene();
    // Without a running scene the list is empty. It is returned by value, so later scene changes
    // do not alter it.
    return scene ? scene->getCameras() : std::vector<Camera*>();
}

bool NodeSceneGraph::isCameraVisible(Camera* camera)
{
    return camera->isVisible();
}

unsigned short NodeSceneGraph::getCameraFlag(Camera* camera)
{
    return camera->getCameraFlag();
}

void NodeSceneGraph::setVisitingCamera(Camera* camera)
{
    Camera::setVisitingCamera(camera);
}

} // namespace kite
