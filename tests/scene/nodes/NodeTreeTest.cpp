/*
 * Exercises the parent-child structure: sibling order, lookup, path search, removal and ownership.
 * child() builds named trees, namesInOrder() sorts before it reads the names, and found() gathers
 * every match because its callback returns false, which keeps the search going. Tests on running
 * nodes compare the shared journal(), cleared after the setup so that only the calls of interest
 * remain. Ownership is checked through the count of live probes.
 */
#include "scene/SceneTestSupport.h"

#include <algorithm>

using namespace kite;
using namespace kite_test;

namespace {

class NodeTreeTest : public DirectorTest {
protected:
    Node* child(Node* parent, const std::string& name, int z = 0)
    {
        Node* node = Node::create();
        parent->addChild(node, z, name);
        return node;
    }
    static std::vector<std::string> namesInOrder(Node* parent)
    {
        // Sorted explicitly because nothing visits the tree here, and the child list alone need
        // not reflect a changed z order yet.
        parent->sortAllChildren();
        std::vector<std::string> names;
        for (Node* node : parent->getChildren()) {
            names.push_back(node->getName());
        }
        return names;
    }
    std::vector<std::string> found(Node* from, const std::string& path)
    {
        std::vector<std::string> names;
        from->enumerateChildren(path, [&names](Node* node) {
            names.push_back(node->getName());
            return false;
        });
        return names;
    }
};

} // namespace

TEST_F(NodeTreeTest, ChildrenSortByLocalZOrderThenArrival)
{
    Node* parent = Node::create();
    Node* first = child(parent, "first");
    child(parent, "second");
    child(parent, "behind", -1);
    child(parent, "front", 5);
    child(parent, "farBehind", -7);
    // The keys are -7, -1, 0, 0 and 5; the tie at 0 is settled by arrival, so first precedes
    // second.
    EXPECT_EQ(namesInOrder(parent), (std::vector<std::string>{"farBehind", "behind", "first", "second", "front"}));

    first->setLocalZOrder(0);
    EXPECT_EQ(namesInOrder(parent), (std::vector<std::string>{"farBehind", "behind", "first", "second", "front"}))
        << "the same z order again changes nothing";
    // Unlike setLocalZOrder() with an unchanged value, this renews the arrival stamp. first now
    // counts as later than second and sorts after it at the same z.
    parent->reorderChild(first, 0);
    EXPECT_EQ(namesInOrder(parent), (std::vector<std::string>{"farBehind", "behind", "second", "first", "front"}))
        << "reordering gives a new arrival stamp";
    first->setLocalZOrder(-10);
    EXPECT_EQ(namesInOrder(parent).front(), "first");
}

TEST_F(NodeTreeTest, ArrivalStampsComeFromOneCounterAndTagsAndNamesSurviveAddChild)
{
    Node* parent = Node::create();
    Node* a = Node::create();
    a->setName("keep");
    // This overload sets the tag and leaves the name; the string overload used for b does the
    // opposite.
    parent->addChild(a, 0, 42);
    Node* b = Node::create();
    b->setTag(7);
    parent->addChild(b, 0, std::string("named"));
    EXPECT_EQ(a->getName(), "keep");
    EXPECT_EQ(a->getTag(), 42);
    EXPECT_EQ(b->getTag(), 7);
    EXPECT_EQ(b->getName(), "named");
    // The stamp is taken on adding, so creating b in between uses none up and the two values are
    // consecutive.
    EXPECT_EQ(b->getOrderOfArrival(), a->getOrderOfArrival() + 1);

    Node* orphan = Node::create();
    // Without a parent there is no list to reorder, so the setter only stores the value.
    orphan->setLocalZOrder(3);
    EXPECT_EQ(orphan->getLocalZOrder(), 3);
    EXPECT_EQ(orphan->getParent(), nullptr);
}

TEST_F(NodeTreeTest, LookupsByTagAndNameAndSilentRemovals)
{
    Node* parent = Node::create();
    Node* unnamed = Node::create();
    parent->addChild(unnamed);
    Node* first = child(parent, "twin");
    child(parent, "twin");
    first->setTag(3);

    // Names need not be unique among siblings; the lookup returns the first match in child order.
    EXPECT_EQ(parent->getChildByName("twin"), first);
    EXPECT_EQ(parent->getChildByName(""), unnamed);
    EXPECT_EQ(parent->getChildByTag(3), first);
    EXPECT_EQ(parent->getChildByTag(99), nullptr);
    EXPECT_EQ(parent->getChildByName("nobody"), nullptr);

    parent->removeChildByTag(99);
    parent->removeChildByName("nobody");
    // A node that is not a child is ignored, as are the unknown tag and name, so the count stays
    // at 3.
    parent->removeChild(Node::create());
    EXPECT_EQ(parent->getChildrenCount(), 3);

    // Removes just the first of the two twins, taking the count from 3 to 2.
    parent->removeChildByName("twin");
    EXPECT_EQ(parent->getChildrenCount(), 2);
    EXPECT_EQ(first->getParent(), nullptr);
}

TEST_F(NodeTreeTest, NamePathsAndRegularExpressions)
{
    Node* root = Node::create();
    Node* player = child(root, "player");
    child(player, "gun");
    Node* hat = child(player, "hat");
    child(hat, "hatband");
    child(root, "playground");
    child(root, "enemy");

    struct Case {
        Node* from;
        const char* path;
        std::vector<std::string> expected;
    };
    // Each segment is a regular expression that must match a whole name. A slash goes down one
    // level, a leading // searches all levels below the start, and a trailing /.. moves the start
    // to the parent, so the pattern is tried on the start node and its siblings. A malformed
    // expression yields no match.
    const Case cases[] = {
        {root, "player", {"player"}},
        {root, "pl", {}},                                       // a whole-name match
        {root, "pl.*", {"player", "playground"}},
        {root, "player/.*", {"gun", "hat"}},
        {root, "//ha.*", {"hat", "hatband"}},
        {root, "//player", {"player"}},                         // direct children too
        {hat, "player/..", {}},                                 // hat's siblings: gun and hat
        {hat, "ha.*/..", {"hat"}},
        {root, "enemy/..", {}},                                 // root has no parent
        {root, "[unclosed", {}},                                // not an expression: nothing
        {root, "//(", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(found(c.from, c.path), c.expected) << c.path;
    }
}

TEST_F(NodeTreeTest, ACallbackReturningTrueEndsEvenARecursiveSearch)
{
    Node* root = Node::create();
    Node* a = child(root, "a");
    child(a, "x");
    child(root, "x");
    int calls = 0;
    // The x below a and the x below root both match. Stopping only the inner level would let the
    // outer search go on and make 2 calls.
    root->enumerateChildren("//x", [&calls](Node*) {
        ++calls;
        return true;
    });
    EXPECT_EQ(calls, 1);
}

TEST_F(NodeTreeTest, RemovingRunningChildrenExitsThemAndCleansUpOnRequest)
{
    ProbeScene* scene = ProbeScene::create("scene");
    ProbeNode* keep = ProbeNode::create("keep");
    ProbeNode* gone = ProbeNode::create("gone");
    scene->addChild(keep);
    scene->addChild(gone);
    director->runWithScene(scene);
    frames(1);
    journal().clear();

    ProbeNode* late = ProbeNode::create("late");
    // The scene is already on stage with its entrance finished, so the new child gets both enter
    // calls inside addChild().
    scene->addChild(late);
    EXPECT_EQ(journal(), (Journal{"late:enter", "late:enterDone"}));
    journal().clear();

    // Keeps the node alive past its removal, so that isRunning() can still be read.
    keep->retain();
    // Passing false skips the cleanup step, which is why keep logs no cleanup entry while gone
    // does.
    scene->removeChild(keep, false);
    gone->removeFromParent();
    EXPECT_EQ(journal(), (Journal{"keep:exitStart", "keep:exit", "gone:exitStart", "gone:exit", "gone:cleanup"}));
    EXPECT_FALSE(keep->isRunning());
    keep->release();

    journal().clear();
    // keep and gone have already left, so late is the only probe still to exit.
    scene->removeAllChildren();
    EXPECT_EQ(journal(), (Journal{"late:exitStart", "late:exit", "late:cleanup"}));
    EXPECT_EQ(scene->getChildrenCount(), 1) << "a scene keeps its default camera";
    EXPECT_EQ(scene->getChildren().at(0), scene->getDefaultCamera());
}

TEST_F(NodeTreeTest, GetSceneFindsTheRootSceneOnly)
{
    Scene* scene = Scene::create();
    Node* middle = child(scene, "middle");
    Node* leaf = child(middle, "leaf");
    EXPECT_EQ(leaf->getScene(), scene);
    // A scene asked for its own scene gives null, so code starting from an arbitrary node has to
    // handle that.
    EXPECT_EQ(scene->getScene(), nullptr);
    Node* plainRoot = Node::create();
    EXPECT_EQ(child(plainRoot, "leaf")->getScene(), nullptr);
}

TEST_F(NodeTreeTest, DestroyedChildrenAreFreedWithTheirParent)
{
    // Counts are compared with this baseline, so probes alive before the test do not matter.
    const int before = liveProbes();
    {
        ProbeNode* parent = ProbeNode::create("parent");
        ProbeNode* kid = ProbeNode::create("kid");
        parent->addChild(kid);
        kid->addChild(ProbeNode::create("grandchild"));
        // The user object is owned by the node as well; it is the fourth live probe besides
        // parent, kid and grandchild.
        parent->setUserObject(ProbeNode::create("user"));
        EXPECT_EQ(liveProbes() - before, 4);
    }
    // The end of the block frees nothing, since the pool still holds the probes. Clearing it drops
    // the parent's last reference, and the destruction runs down the tree.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(liveProbes(), before);
}
