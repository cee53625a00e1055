/*
 * Checks in which order listeners tied to nodes receive an event, and when they receive none.
 * Callbacks registered through onNode() and fixed() append a tag to the shared journal();
 * dispatch() clears it, fires one event and returns the tags in delivery order. The camera test
 * sends a touch through the view instead and logs the camera visiting at that moment. Each test
 * starts a scene and runs one frame before it registers listeners.
 */
#include "scene/SceneTestSupport.h"

#include "foundation/events/EventListenerCustom.h"
#include "foundation/events/EventListenerTouch.h"
#include "foundation/events/Touch.h"

using namespace kite;
using namespace kite_test;

namespace {

// Listeners ordered by real nodes of the running scene.
class EventDispatcherNodeTest : public DirectorTest {
protected:
    void onNode(Node* node, const std::string& tag)
    {
        // The lambda copies tag because it runs after this method has returned, when a reference
        // could dangle.
        auto* listener = EventListenerCustom::create("e", [tag](EventCustom*) { journal().push_back(tag); });
        director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
    }
    void fixed(int priority, const std::string& tag)
    {
        auto* listener = EventListenerCustom::create("e", [tag](EventCustom*) { journal().push_back(tag); });
        director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, priority);
    }
    Journal dispatch()
    {
        journal().clear();
        director->getEventDispatcher()->dispatchCustomEvent("e");
        return journal();
    }
    void touchAt(float x, float y)
    {
        // One finger: the same id in both calls ties the end to the touch just begun, and the
        // count of 1 lets plain variables serve as arrays.
        intptr_t id = 1;
        view->handleTouchesBegin(1, &id, &x, &y);
        view->handleTouchesEnd(1, &id, &x, &y);
    }
};

} // namespace

TEST_F(EventDispatcherNodeTest, SceneGraphListenersFollowDrawingOrderFrontFirst)
{
    Scene* scene = Scene::create();
    Node* back = Node::create();
    Node* front = Node::create();
    Node* behindParent = Node::create();
    Node* parent = Node::create();
    scene->addChild(back);
    scene->addChild(parent);
    scene->addChild(front, 2);
    parent->addChild(behindParent, -1);
    director->runWithScene(scene);
    frames(1);

    onNode(back, "back");
    onNode(front, "front");
    onNode(parent, "parent");
    onNode(behindParent, "behindParent");
    fixed(-5, "fixed-5");
    fixed(3, "fixed3");
    // Negative fixed priorities come before the node listeners, positive ones after. Nodes draw as
    // back, behindParent, parent, front, and are served in reverse.
    EXPECT_EQ(dispatch(), (Journal{"fixed-5", "front", "parent", "behindParent", "back", "fixed3"}));

    // 10 exceeds front's 2, so back is now drawn last and served first.
    back->setLocalZOrder(10);
    EXPECT_EQ(dispatch(), (Journal{"fixed-5", "back", "front", "parent", "behindParent", "fixed3"}))
        << "a new z order re-sorts the listeners";

    // The removal cleans up the whole subtree, so behindParent loses its listener too.
    parent->removeFromParent();
    EXPECT_EQ(dispatch(), (Journal{"fixed-5", "back", "front", "fixed3"})) << "cleaned-up nodes lose their listeners";
}

TEST_F(EventDispatcherNodeTest, ListenersOfNodesOffStageArePaused)
{
    Scene* scene = Scene::create();
    director->runWithScene(scene);
    frames(1);
    Node* node = Node::create();
    // Registered while the node is off stage, the listener starts paused; adding the node resumes
    // it without a second registration.
    onNode(node, "node");
    EXPECT_TRUE(dispatch().empty());
    scene->addChild(node);
    EXPECT_EQ(dispatch(), (Journal{"node"}));
}

TEST_F(EventDispatcherNodeTest, TouchesAreOfferedCameraByCameraWithThatCameraVisiting)
{
    Scene* scene = Scene::create();
    Camera* user = Camera::create();
    user->setCameraFlag(CameraFlag::USER1);
    user->setDepth(1);
    scene->addChild(user);
    Node* onDefault = Node::create();
    Node* onUser = Node::create();
    onUser->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
    scene->addChild(onDefault);
    scene->addChild(onUser);
    director->runWithScene(scene);
    frames(1);

    for (Node* node : {onDefault, onUser}) {
        auto* listener = EventListenerTouchOneByOne::create();
        const std::string tag = node == onUser ? "user" : "default";
        listener->onTouchBegan = [tag](Touch*, Event*) {
            const Camera* visiting = Camera::getVisitingCamera();
            // The number after the @ is the visiting camera's flag, or 0 without a camera.
            journal().push_back(tag + "@" + std::to_string(visiting ? visiting->getCameraFlag() : 0));
            // Declining the touch lets it be offered further, so both listeners get to log.
            return false;
        };
        director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
    }
    journal().clear();
    touchAt(10, 10);
    EXPECT_EQ(journal(), (Journal{"user@2", "default@1"})) << "the last camera first";
    EXPECT_EQ(Camera::getVisitingCamera(), nullptr);
}
