// Protected children: visited, entered and coloured with their parent, invisible to the
// ordinary child operations.

#include "scene/SceneTestSupport.h"

#include "scene/nodes/ProtectedNode.h"

#include <algorithm>

using namespace kite;
using namespace kite_test;

namespace {

using ProbeProtected = Probe<ProtectedNode>;

// Checks how a ProtectedNode handles its second list of children beside the ordinary one: drawing
// order, lookup and removal, stage events, opacity and colour. Probes write their draws and stage
// events into a shared journal, which is cleared before the step under test and then compared or
// searched. Opacity and colour are read from the probes themselves.
class ProtectedNodeTest : public DirectorTest {
protected:
    ProbeNode* child(const std::string& name)
    {
        ProbeNode* node = ProbeNode::create(name);
        node->recordDraws = true;
        return node;
    }
    // The draws of one frame, in order.
    Journal drawsOfAFrame()
    {
        journal().clear();
        frames(1);
        Journal draws;
        for (const std::string& entry : journal()) {
            // With position 0, rfind matches only at the start of the entry. For "draw:p-1@..."
            // the '@' is at 8, so 8 - 5 = 3 characters are kept: "p-1".
            if (entry.rfind("draw:", 0) == 0) {
                // "draw:<name>@<camera depth>"
                draws.push_back(entry.substr(5, entry.find('@') - 5));
            }
        }
        return draws;
    }
};

} // namespace

TEST_F(ProtectedNodeTest, VisitInterleavesBothListsAroundTheOwnDraw)
{
    Scene* scene = Scene::create();
    ProbeProtected* widget = ProbeProtected::create("self");
    widget->recordDraws = true;
    scene->addChild(widget);
    widget->addChild(child("o-2"), -2);
    widget->addChild(child("o0"), 0);
    widget->addChild(child("o1"), 1);
    // Added after o0, yet p0a and p0b are expected before it: at equal order the protected
    // children go first.
    widget->addProtectedChild(child("p-1"), -1);
    widget->addProtectedChild(child("p0a"), 0);
    widget->addProtectedChild(child("p0b"), 0);
    director->runWithScene(scene);
    frames(1);
    EXPECT_EQ(drawsOfAFrame(), (Journal{"o-2", "p-1", "self", "p0a", "p0b", "o0", "o1"}));

    // Index 1 is p0a, behind p-1. Its order stays 0, but it now counts as the latest arrival and
    // moves behind p0b.
    widget->reorderProtectedChild(widget->getProtectedChildren().at(1), 0);
    EXPECT_EQ(drawsOfAFrame(), (Journal{"o-2", "p-1", "self", "p0b", "p0a", "o0", "o1"}))
        << "reordering renews the order of arrival";
}

TEST_F(ProtectedNodeTest, OrdinaryChildOperationsNeverSeeProtectedChildren)
{
    ProbeProtected* widget = ProbeProtected::create("w");
    ProbeNode* inner = child("inner");
    widget->addProtectedChild(inner, 0, 7);
    EXPECT_EQ(widget->getChildByTag(7), nullptr);
    EXPECT_EQ(widget->getProtectedChildByTag(7), inner);
    widget->addChild(child("plain"));
    widget->removeAllChildren();
    EXPECT_EQ(widget->getProtectedChildren().size(), 1);
    EXPECT_EQ(inner->getParent(), widget);
    // No protected child has tag 8, so this finds nothing to remove.
    widget->removeProtectedChildByTag(8);
    widget->removeProtectedChildByTag(7);
    EXPECT_TRUE(widget->getProtectedChildren().empty());
    EXPECT_EQ(inner->getParent(), nullptr);
}

TEST_F(ProtectedNodeTest, AChildAddedToARunningNodeEntersAtOnceAndLeavesWithIt)
{
    Scene* scene = Scene::create();
    ProbeProtected* widget = ProbeProtected::create("w");
    scene->addChild(widget);
    director->runWithScene(scene);
    frames(1);
    journal().clear();
    // No frame runs before the check, so both events must come from within this call.
    widget->addProtectedChild(ProbeNode::create("late"));
    EXPECT_EQ(journal(), (Journal{"late:enter", "late:enterDone"}));
    journal().clear();
    widget->removeFromParentAndCleanup(true);
    EXPECT_NE(std::find(journal().begin(), journal().end(), "late:exit"), journal().end());
    EXPECT_NE(std::find(journal().begin(), journal().end(), "late:cleanup"), journal().end());
}

TEST_F(ProtectedNodeTest, OpacityAlwaysReachesProtectedChildren)
{
    ProbeProtected* widget = ProbeProtected::create("w");
    ProbeNode* inner = ProbeNode::create("inner");
    ProbeNode* plain = ProbeNode::create("plain");
    widget->addProtectedChild(inner);
    widget->addChild(plain);
    widget->setCascadeOpacityEnabled(false);
    widget->setOpacity(128);
    // 255 stands for a fully opaque parent, so the widget's own 128 is what inner must show. With
    // the cascade off, plain keeps 255.
    widget->updateDisplayedOpacity(255);
    EXPECT_EQ(inner->getDisplayedOpacity(), 128);
    EXPECT_EQ(plain->getDisplayedOpacity(), 255);
    widget->setCascadeColorEnabled(false);
    widget->setColor(Color3B(255, 0, 0));
    widget->updateDisplayedColor(Color3B::WHITE);
    EXPECT_EQ(inner->getDisplayedColor(), Color3B(255, 0, 0));
    EXPECT_EQ(plain->getDisplayedColor(), Color3B::WHITE);
}
