// Components attached to nodes and driven by the node's per-frame update.

#include "scene/SceneTestSupport.h"

#include "scene/nodes/Component.h"
#include "scene/nodes/ComponentContainer.h"

using namespace kite;
using namespace kite_test;

namespace {

// Logs its own callbacks: deltas keeps the argument of each update() in call order, events the
// name of each lifecycle hook. None of the overrides calls the base class.
class Recorder : public Component {
public:
    static Recorder* create(const std::string& name)
    {
        auto* c = new Recorder();
        c->setName(name);
        // The creating reference passes to the autorelease pool, so a test need not release the
        // component. It is also the count of 1 expected of a component that a node refused.
        c->autorelease();
        return c;
    }
    void update(float delta) override { deltas.push_back(delta); }
    void onAdd() override { events.push_back("add"); }
    void onRemove() override { events.push_back("remove"); }
    void onEnter() override { events.push_back("enter"); }
    void onExit() override { events.push_back("exit"); }

    std::vector<float> deltas;
    std::vector<std::string> events;
};

using ComponentTest = DirectorTest;

} // namespace

TEST_F(ComponentTest, NamesAreUniquePerNode)
{
    Node* node = Node::create();
    Recorder* first = Recorder::create("move");
    Recorder* second = Recorder::create("move");
    EXPECT_TRUE(node->addComponent(first));
    // The name is already taken on this node, so the add is refused and second is left as it was,
    // without an owner.
    EXPECT_FALSE(node->addComponent(second));
    EXPECT_EQ(second->getOwner(), nullptr);
    EXPECT_EQ(second->getReferenceCount(), 1u) << "not retained";
    EXPECT_EQ(first->getOwner(), node);
    EXPECT_EQ(node->getComponent("move"), first);
    EXPECT_FALSE(node->removeComponent("other"));
    EXPECT_EQ(node->getComponent("move"), first);
    EXPECT_TRUE(node->removeComponent(first));
    EXPECT_EQ(first->getOwner(), nullptr);
    EXPECT_EQ(first->events, (std::vector<std::string>{"add", "remove"}));
    EXPECT_EQ(Node::create()->getComponent("move"), nullptr);
}

TEST_F(ComponentTest, ComponentsOfARunningNodeGetEveryFramesDelta)
{
    Scene* scene = Scene::create();
    Node* node = Node::create();
    scene->addChild(node);
    Recorder* recorder = Recorder::create("r");
    node->addComponent(recorder);
    director->runWithScene(scene);
    // This frame adds no entry to deltas: four frames run, yet only the three of 0.05 are
    // recorded.
    frames(1);
    frames(3, 0.05f);
    EXPECT_EQ(recorder->deltas, (std::vector<float>{0.05f, 0.05f, 0.05f}));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"add", "enter"}));
}

TEST_F(ComponentTest, RemovingAllStopsTheUpdateOnlyWhenThereWasSomethingToRemove)
{
    Scene* scene = Scene::create();
    ProbeNode* node = ProbeNode::create("n");
    scene->addChild(node);
    director->runWithScene(scene);
    frames(1);
    // Adding and removing one component by name leaves the container empty, so
    // removeAllComponents() finds nothing and both following frames still update the node.
    node->addComponent(Recorder::create("a"));
    node->removeComponent("a");
    node->removeAllComponents();
    frames(2);
    EXPECT_EQ(node->updates.size(), 2u) << "an empty container leaves the update scheduled";

    node->addComponent(Recorder::create("b"));
    // Now there is one component to remove, so the node's update is unscheduled and the count
    // stays at 2.
    node->removeAllComponents();
    frames(2);
    EXPECT_EQ(node->updates.size(), 2u);
    EXPECT_EQ(node->getComponent("b"), nullptr);
}

TEST_F(ComponentTest, AnUpdateMayRemoveItsOwnComponent)
{
    class SelfRemoving : public Component {
    public:
        // Changes the container while the node is still updating its components, which the loop
        // there has to survive.
        void update(float) override { getOwner()->removeComponent(this); }
    };
    Node* node = Node::create();
    auto* c = new SelfRemoving();
    c->setName("once");
    node->addComponent(c);
    // Gives up the creating reference, so removing itself inside update() may drop the last one.
    c->release();
    node->update(0.1f);
    EXPECT_EQ(node->getComponent("once"), nullptr);
    // A second pass over the now empty container must not reach the removed component.
    node->update(0.1f);
}
