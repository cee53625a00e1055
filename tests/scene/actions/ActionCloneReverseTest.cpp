/*
 * Checks clone() and reverse() over one table of actions, judging them by what they do to a node.
 * A clone and its source run on two identical nodes that must end up alike; a reversible action
 * runs forwards and then backwards on one node that must return to its first state. NodeState
 * takes the snapshots and sameState compares them. Composites get a separate test, because the
 * order of their parts shows in an event log and not in the final state.
 */
#include "ActionTestSupport.h"

#include "scene/actions/ActionColor.h"
#include "scene/actions/ActionEase.h"
#include "scene/actions/ActionInstant.h"
#include "scene/actions/ActionTransform.h"

#include <functional>
#include <typeinfo>

using namespace kite;
using namespace kite_test;

namespace {

// What the actions change on a node.
struct NodeState {
    // Held by value, so a snapshot stays as it was while the node moves on.
    Vec3 position;
    Vec3 rotation;
    // Kept beside the rotation because the "RotateBy skews" case turns the node by two different
    // angles, 30 and 60.
    float skewRotationY;
    float scaleX, scaleY, scaleZ;
    int opacity;
    Color3B color;
    bool visible;

    static NodeState of(const Node* node)
    {
        return {node->getPosition3D(), node->getRotation3D(), node->getRotationSkewY(), node->getScaleX(),
                node->getScaleY(),      node->getScaleZ(),     node->getOpacity(),        node->getColor(),
                node->isVisible()};
    }
};

::testing::AssertionResult sameState(const NodeState& a, const NodeState& b)
{
    // Floats may drift a little over the steps of a run and back, so they get a tolerance;
    // opacity, color and visibility must match exactly.
    auto near = [](float x, float y) { return std::fabs(x - y) < 1e-3f; };
    const bool same = near(a.position.x, b.position.x) && near(a.position.y, b.position.y)
                      && near(a.position.z, b.position.z) && near(a.rotation.x, b.rotation.x)
                      && near(a.rotation.y, b.rotation.y) && near(a.rotation.z, b.rotation.z)
                      && near(a.skewRotationY, b.skewRotationY) && near(a.scaleX, b.scaleX)
                      && near(a.scaleY, b.scaleY) && near(a.scaleZ, b.scaleZ) && a.opacity == b.opacity
                      && a.color == b.color && a.visible == b.visible;
    if (same) {
        return ::testing::AssertionSuccess();
    }
    // The message shows position, rotation z, scale x and opacity. When those agree, the
    // difference is in one of the other compared fields.
    return ::testing::AssertionFailure() << "position (" << a.position.x << ", " << a.position.y << ", "
                                         << a.position.z << ") vs (" << b.position.x << ", " << b.position.y << ", "
                                         << b.position.z << "), rotation " << a.rotation.z << " vs " << b.rotation.z
                                         << ", scale " << a.scaleX << " vs " << b.scaleX << ", opacity " << a.opacity
                                         << " vs " << b.opacity;
}

class ActionCloneReverseTest : public ActionTest {
protected:
    // Every call gives the same starting state, so two nodes can be compared after separate runs.
    // The values avoid the usual defaults, which lets an action that ignores the starting state
    // stand out from one that adds to it.
    Node* freshNode()
    {
        Node* fresh = Node::create();
        fresh->setPosition3D(Vec3(5.0f, 7.0f, 1.0f));
        fresh->setRotation(10.0f);
        fresh->setOpacity(200);
        fresh->setColor(Color3B(10, 20, 30));
        return fresh;
    }
};

struct Case {
    const char* name;
    // A factory and not a finished action: the table is built at static initialization, before any
    // fixture is set up, and each test needs an action that has not run yet.
    std::function<FiniteTimeAction*()> make;
    // Reversible actions return the node to where it started when run forwards and back.
    bool reversible;
};

// Actions that go to an absolute value are marked as not reversible, as they don't say where they
// came from. A wrapper follows its contents: a Sequence with a MoveTo or an EaseOut around a
// FadeTo has no reverse either. A new action belongs here with the flag set to what its reverse()
// can deliver.
const Case kCases[] = {
    {"ExtraAction", [] { return ExtraAction::create(); }, true},
    {"DelayTime", [] { return DelayTime::create(0.5f); }, true},
    {"MoveBy", [] { return MoveBy::create(1.0f, Vec3(10.0f, -20.0f, 3.0f)); }, true},
    {"MoveTo", [] { return MoveTo::create(1.0f, Vec2(40.0f, 50.0f)); }, false},
    {"JumpTo", [] { return JumpTo::create(1.0f, Vec2(40.0f, 50.0f), 30.0f, 3); }, false},
    {"RotateBy", [] { return RotateBy::create(1.0f, 90.0f); }, true},
    {"RotateBy skews", [] { return RotateBy::create(1.0f, 30.0f, 60.0f); }, true},
    {"RotateBy 3D", [] { return RotateBy::create(1.0f, Vec3(10.0f, 20.0f, 30.0f)); }, true},
    {"ScaleTo", [] { return ScaleTo::create(1.0f, 2.0f, 3.0f, 4.0f); }, false},
    {"FadeTo", [] { return FadeTo::create(1.0f, 0); }, false},
    {"TintTo", [] { return TintTo::create(1.0f, 200, 100, 50); }, false},
    {"Sequence", [] { return Sequence::create(MoveBy::create(1.0f, Vec2(10.0f, 0.0f)), RotateBy::create(0.5f, 45.0f),
                                              MoveBy::create(0.25f, Vec2(0.0f, 8.0f)), nullptr); },
     true},
    {"Sequence with MoveTo", [] { return Sequence::create(MoveTo::create(1.0f, Vec2()), DelayTime::create(1.0f),
                                                          nullptr); },
     false},
    {"Spawn", [] { return Spawn::createWithTwoActions(MoveBy::create(1.0f, Vec2(10.0f, 0.0f)),
                                                      RotateBy::create(2.0f, 30.0f)); },
     true},
    {"Repeat", [] { return Repeat::create(MoveBy::create(0.5f, Vec2(3.0f, 4.0f)), 3); }, true},
    {"EaseBounceIn", [] { return EaseBounceIn::create(MoveBy::create(1.0f, Vec2(10.0f, 10.0f))); }, true},
    {"EaseBounceOut", [] { return EaseBounceOut::create(RotateBy::create(1.0f, 40.0f)); }, true},
    {"EaseIn", [] { return EaseIn::create(MoveBy::create(1.0f, Vec2(-10.0f, 10.0f)), 2.0f); }, true},
    {"EaseOut", [] { return EaseOut::create(MoveBy::create(1.0f, Vec2(-10.0f, 10.0f)), 3.0f); }, true},
    {"EaseOut of a fade", [] { return EaseOut::create(FadeTo::create(1.0f, 0), 3.0f); }, false},
};

// The copy is taken before either action runs, so it must not depend on anything set up at the
// start.
TEST_F(ActionCloneReverseTest, CloneActsLikeTheOriginal)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FiniteTimeAction* original = c.make();
        FiniteTimeAction* copy = original->clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, original);
        // typeid gives the dynamic type only through an object expression; applied to the pointers
        // it would compare FiniteTimeAction* with itself and pass for any clone.
        const FiniteTimeAction& copied = *copy;
        const FiniteTimeAction& source = *original;
        EXPECT_EQ(typeid(copied), typeid(source));
        EXPECT_FLOAT_EQ(copy->getDuration(), original->getDuration());
        EXPECT_EQ(copy->getTarget(), nullptr) << "not started";

        Node* a = freshNode();
        Node* b = freshNode();
        // Separate nodes keep the runs apart; on a shared node a relative action such as MoveBy
        // would add up.
        runToEnd(original, a);
        runToEnd(copy, b);
        EXPECT_TRUE(sameState(NodeState::of(a), NodeState::of(b)));
    }
}

// Irreversible actions must answer with nullptr, the others with an action of equal length that
// undoes the first.
TEST_F(ActionCloneReverseTest, ReverseUndoesWhatCanBeUndone)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FiniteTimeAction* forward = c.make();
        // Whatever reverse() prints is captured and dropped; the text is not checked here.
        testing::internal::CaptureStdout();
        FiniteTimeAction* backward = forward->reverse();
        testing::internal::GetCapturedStdout();
        if (!c.reversible) {
            EXPECT_EQ(backward, nullptr);
            // There is no backward action to run.
            continue;
        }
        ASSERT_NE(backward, nullptr);
        EXPECT_FLOAT_EQ(backward->getDuration(), forward->getDuration());
        EXPECT_EQ(backward->getTarget(), nullptr) << "not started";

        Node* target = freshNode();
        // Taken before the forward run. MoveBy, for example, leads from (5, 7, 1) to (15, -13, 4),
        // and its reverse has to bring the node back.
        const NodeState before = NodeState::of(target);
        runToEnd(forward, target);
        // Must follow the forward run on the same node, since it starts from the state reached
        // there.
        runToEnd(backward, target);
        EXPECT_TRUE(sameState(NodeState::of(target), before));
    }
}

// A reversed composite must reverse both the order and the parts themselves. The reverse of a
// RecordingAction logs under its name with an apostrophe, so "b'" proves that the part was
// reversed and not merely moved.
TEST_F(ActionCloneReverseTest, CompositesReverseTheirParts)
{
    ActionLog log;
    Sequence* sequence = Sequence::createWithTwoActions(RecordingAction::create("a", 1.0f, &log),
                                                        RecordingAction::create("b", 3.0f, &log));
    Sequence* reversed = sequence->reverse();
    runToEnd(reversed, node);
    EXPECT_EQ(log.front().what, "b':start") << "the reversed second action runs first";
    EXPECT_EQ(log.back().what, "a':stop");

    Repeat* repeat = Repeat::create(MoveBy::create(1.0f, Vec2(1.0f, 0.0f)), 4);
    // Four repeats of the 1 s move: the count survives the reversal.
    EXPECT_FLOAT_EQ(repeat->reverse()->getDuration(), 4.0f);

    RepeatForever* forever = RepeatForever::create(MoveBy::create(2.0f, Vec2(1.0f, 0.0f)));
    // Both results must wrap an inner action of their own; sharing it would let two running
    // actions change the same progress.
    for (RepeatForever* other : {forever->clone(), forever->reverse()}) {
        ASSERT_NE(other, nullptr);
        EXPECT_NE(other->getInnerAction(), forever->getInnerAction());
        EXPECT_NE(dynamic_cast<MoveBy*>(other->getInnerAction()), nullptr);
        EXPECT_FLOAT_EQ(other->getInnerAction()->getDuration(), 2.0f);
    }
    testing::internal::CaptureStdout();
    // ScaleTo has no reverse, so a null inner action reaches the new RepeatForever, which prints
    // the message and yields nullptr. The comparison covers the exact text with its line end.
    EXPECT_EQ(RepeatForever::create(ScaleTo::create(1.0f, 2.0f))->reverse(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "RepeatForever::initWithAction error:action is nullptr!\n");
}

} // namespace
