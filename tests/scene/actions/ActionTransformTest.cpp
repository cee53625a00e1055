/*
 * Checks the values that move, jump, rotate, scale, fade and tint actions write to a node. In the
 * first test the manager steps two moves side by side; in the others actions are started by hand
 * and given t directly, so their durations do not matter. startWithTarget() has to come before
 * update(), because the node's state at that moment is the starting point. Expected values are
 * start + t * change, for jumps with the height of the arc on top.
 */
#include "ActionTestSupport.h"

#include "scene/actions/ActionColor.h"
#include "scene/actions/ActionTransform.h"

#include <string>
#include <vector>

using namespace kite;
using namespace kite_test;

namespace {

// Records which rotation setters an action calls.
class RotationRecorder : public Node {
public:
    static RotationRecorder* create()
    {
        auto* node = new RotationRecorder();
        node->init();
        node->autorelease();
        return node;
    }
    void setRotation(float rotation) override
    {
        // Recorded first, then passed on to the base, so that the resulting angles can be checked
        // as well.
        calls.push_back("rotation");
        Node::setRotation(rotation);
    }
    void setRotationSkewX(float rotation) override
    {
        calls.push_back("skewX");
        Node::setRotationSkewX(rotation);
    }
    void setRotationSkewY(float rotation) override
    {
        calls.push_back("skewY");
        Node::setRotationSkewY(rotation);
    }
    std::vector<std::string> calls;
};

using ActionTransformTest = ActionTest;

TEST_F(ActionTransformTest, MovesOnOneNodeAddUp)
{
    node->setPosition(5.0f, 5.0f);
    // Both moves start from (5, 5). If each simply wrote its own start plus t * delta, the later
    // one would undo the other in every frame. Each has to take in what the other has done to the
    // position, and then both axes reach 105.
    manager->addAction(MoveBy::create(1.0f, Vec2(100.0f, 0.0f)), node, false);
    manager->addAction(MoveBy::create(1.0f, Vec2(0.0f, 100.0f)), node, false);
    // The first update ignores its dt, so seven of them make 6 * 0.3 = 1.8 s, enough for both
    // moves to end and leave the manager.
    for (int i = 0; i < 7; ++i) {
        manager->update(0.3f);
    }
    EXPECT_EQ(manager->getNumberOfRunningActions(), 0);
    EXPECT_NEAR(node->getPositionX(), 105.0f, 1e-4f);
    EXPECT_NEAR(node->getPositionY(), 105.0f, 1e-4f);
}

TEST_F(ActionTransformTest, MoveToGoesToItsPosition)
{
    node->setPosition3D(Vec3(10.0f, 10.0f, 4.0f));
    MoveTo* move = MoveTo::create(2.0f, Vec3(30.0f, 50.0f, 8.0f));
    move->startWithTarget(node);
    // Half way on each axis: 10 + 0.5 * 20 = 20, 10 + 0.5 * 40 = 30 and 4 + 0.5 * 4 = 6.
    move->update(0.5f);
    const Vec3 half = node->getPosition3D();
    EXPECT_FLOAT_EQ(half.x, 20.0f);
    EXPECT_FLOAT_EQ(half.y, 30.0f);
    EXPECT_FLOAT_EQ(half.z, 6.0f);
    move->update(1.0f);
    EXPECT_FLOAT_EQ(node->getPositionY(), 50.0f);

    MoveTo* flat = MoveTo::create(1.0f, Vec2(0.0f, 0.0f));
    flat->startWithTarget(node);
    // The first move left the node at z 8, so a z of 0 can come from this one alone.
    flat->update(1.0f);
    EXPECT_FLOAT_EQ(node->getPositionZ(), 0.0f) << "the 2D form moves to z 0";
}

TEST_F(ActionTransformTest, JumpsAreParabolasAboveTheLine)
{
    node->setPosition(0.0f, 0.0f);
    JumpTo* jump = JumpTo::create(1.0f, Vec2(100.0f, 20.0f), 50.0f, 2);
    jump->startWithTarget(node);
    struct Point {
        float t;
        float above;
    };
    // Each of the two jumps takes half of t, so the tops lie at 0.25 and 0.75 and the node is back
    // on the line at 0.5 and 1. At 0.25 y is 20 * 0.25 + 50 = 55.
    for (const Point& p : {Point{0.25f, 50.0f}, Point{0.5f, 0.0f}, Point{0.75f, 50.0f}, Point{1.0f, 0.0f}}) {
        SCOPED_TRACE(p.t);
        jump->update(p.t);
        EXPECT_FLOAT_EQ(node->getPositionX(), 100.0f * p.t);
        EXPECT_NEAR(node->getPositionY(), 20.0f * p.t + p.above, 1e-4f);
    }

    JumpTo* straight = JumpTo::create(1.0f, Vec2(0.0f, 0.0f), 50.0f, 0);
    straight->startWithTarget(node);
    // The node is at (100, 20) after the jumps, so half way to (0, 0) y is 10. The height of 50
    // must not count.
    straight->update(0.5f);
    EXPECT_FLOAT_EQ(node->getPositionY(), 10.0f) << "no jumps is a straight line";
}

TEST_F(ActionTransformTest, RotateByUsesRotationOnlyForEqualSkews)
{
    struct Case {
        float startX;
        float startY;
        std::vector<std::string> calls;
        float endX;
        float endY;
    };
    // Equal skews can go through setRotation(), which gives both axes the same angle: 30 + 90 =
    // 120. With 10 and 20 that would lose the difference between them, so each axis is set by
    // itself, to 100 and 110.
    for (const Case& c : {Case{30.0f, 30.0f, {"rotation"}, 120.0f, 120.0f},
                          Case{10.0f, 20.0f, {"skewX", "skewY"}, 100.0f, 110.0f}}) {
        RotationRecorder* target = RotationRecorder::create();
        target->setRotationSkewX(c.startX);
        target->setRotationSkewY(c.startY);
        // Setting the start angles was recorded too. Clearing leaves just the calls the action
        // makes.
        target->calls.clear();
        RotateBy* rotate = RotateBy::create(1.0f, 90.0f);
        rotate->startWithTarget(target);
        rotate->update(1.0f);
        EXPECT_EQ(target->calls, c.calls);
        EXPECT_FLOAT_EQ(target->getRotationSkewX(), c.endX);
        EXPECT_FLOAT_EQ(target->getRotationSkewY(), c.endY);
    }

    node->setRotation3D(Vec3(10.0f, 0.0f, 0.0f));
    RotateBy* rotate3D = RotateBy::create(1.0f, Vec3(20.0f, 40.0f, 60.0f));
    rotate3D->startWithTarget(node);
    // Half of each turn is added to that axis's start: 10 + 10, 0 + 20 and 0 + 30.
    rotate3D->update(0.5f);
    const Vec3 angles = node->getRotation3D();
    EXPECT_NEAR(angles.x, 20.0f, 1e-4f);
    EXPECT_NEAR(angles.y, 20.0f, 1e-4f);
    EXPECT_NEAR(angles.z, 30.0f, 1e-4f);
}

TEST_F(ActionTransformTest, ScaleToInterpolatesEachAxis)
{
    node->setScale(1.0f);
    ScaleTo* scale = ScaleTo::create(1.0f, 2.0f, 3.0f, 4.0f);
    scale->startWithTarget(node);
    // From 1 towards 2, 3 and 4, half way is 1.5, 2 and 2.5.
    scale->update(0.5f);
    EXPECT_FLOAT_EQ(node->getScaleX(), 1.5f);
    EXPECT_FLOAT_EQ(node->getScaleY(), 2.0f);
    EXPECT_FLOAT_EQ(node->getScaleZ(), 2.5f);
    ScaleTo* uniform = ScaleTo::create(1.0f, 0.5f);
    uniform->startWithTarget(node);
    uniform->update(1.0f);
    // A single factor has to reach z as well, which the first action left at 2.5.
    EXPECT_FLOAT_EQ(node->getScaleZ(), 0.5f);
}

TEST_F(ActionTransformTest, FadeAndTintTruncateTowardZero)
{
    struct Case {
        uint8_t from;
        uint8_t to;
        float t;
        uint8_t expected;
    };
    // The fraction is cut from the final value, not from the change: 255 - 127.5 = 127.5 gives
    // 127, while cutting the change to 127 first would give 128. A t of 1.5 leads to 382.5 and one
    // of -0.5 to -127.5, neither of which fits a byte.
    const Case cases[] = {
        {255, 0, 0.5f, 127}, // 127.5
        {0, 255, 0.5f, 127},
        {100, 200, 0.333f, 133}, // 133.3
        {200, 100, 1.0f, 100},
        {10, 20, 0.0f, 10},
        {0, 255, 1.5f, 255},  // a curve that overshoots is held to the byte range
        {0, 255, -0.5f, 0},
    };
    for (const Case& c : cases) {
        // int{} makes the bytes print as numbers instead of characters.
        SCOPED_TRACE(testing::Message() << int{c.from} << " -> " << int{c.to} << " at " << c.t);
        node->setOpacity(c.from);
        FadeTo* fade = FadeTo::create(1.0f, c.to);
        fade->startWithTarget(node);
        fade->update(c.t);
        EXPECT_EQ(node->getOpacity(), c.expected);

        node->setColor(Color3B(c.from, c.to, c.from));
        // Red takes the same way as the opacity. Green already has its end value and blue ends
        // where it starts, so both must stay unchanged at each t.
        TintTo* tint = TintTo::create(1.0f, Color3B(c.to, c.to, c.from));
        tint->startWithTarget(node);
        tint->update(c.t);
        EXPECT_EQ(node->getColor(), Color3B(c.expected, c.to, c.from));
    }
}

} // namespace
