/*
 * Tests easing on two levels. The curve functions are first compared with exact values and at the
 * joints of the bounce; after that the ease actions are checked for passing the curved progress on
 * to the action they wrap. Recording actions log each update, which shows the value that arrives,
 * while MoveBy shows the effect on a node. The expected times allow for the first step of an
 * interval action, which counts as 1e-6 s whatever time it is given.
 */
#include "ActionTestSupport.h"

#include "scene/actions/ActionEase.h"
#include "scene/actions/ActionTransform.h"
#include "scene/actions/TweenFunction.h"

#include <cmath>
#include <functional>
#include <typeinfo>

using namespace kite;
using namespace kite_test;

namespace {

using ActionEaseTest = ActionTest;

// The rows check each other. bounceEaseIn is the out curve turned round: at 0.25 it is 1 - 249/256
// = 7/256, where 249/256 is the out value at 0.75. easeOut uses the inverse of its rate as
// exponent, so rate 0.5 gives the same squares as easeIn with rate 2.
TEST(TweenFunctionTest, CurvesAtQuarterPoints)
{
    struct Curve {
        const char* name;
        std::function<float(float)> f;
        float expected[5]; // at t = 0, 0.25, 0.5, 0.75, 1
    };
    // Exact values of the formulas (fractions where the curve is polynomial).
    const Curve curves[] = {
        {"easeIn 2", [](float t) { return tweenfunc::easeIn(t, 2.0f); }, {0.0f, 1 / 16.0f, 1 / 4.0f, 9 / 16.0f, 1.0f}},
        {"easeIn 3", [](float t) { return tweenfunc::easeIn(t, 3.0f); }, {0.0f, 1 / 64.0f, 1 / 8.0f, 27 / 64.0f, 1.0f}},
        {"easeOut 2", [](float t) { return tweenfunc::easeOut(t, 2.0f); },
         {0.0f, 0.5f, 0.70710678f, 0.8660254f, 1.0f}},
        {"easeOut 0.5", [](float t) { return tweenfunc::easeOut(t, 0.5f); }, {0.0f, 1 / 16.0f, 1 / 4.0f, 9 / 16.0f, 1.0f}},
        {"bounceTime", tweenfunc::bounceTime, {0.0f, 121 / 256.0f, 49 / 64.0f, 249 / 256.0f, 1.0f}},
        {"bounceEaseOut", tweenfunc::bounceEaseOut, {0.0f, 121 / 256.0f, 49 / 64.0f, 249 / 256.0f, 1.0f}},
        {"bounceEaseIn", tweenfunc::bounceEaseIn, {0.0f, 7 / 256.0f, 15 / 64.0f, 135 / 256.0f, 1.0f}},
        {"quintEaseOut", tweenfunc::quintEaseOut, {0.0f, 781 / 1024.0f, 31 / 32.0f, 1023 / 1024.0f, 1.0f}},
    };
    const float ts[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (const Curve& curve : curves) {
        for (int i = 0; i < 5; ++i) {
            // The tolerance leaves room for a few float rounding steps near 1.
            EXPECT_NEAR(curve.f(ts[i]), curve.expected[i], 2e-7f) << curve.name << " at " << ts[i];
        }
    }
}

TEST(TweenFunctionTest, BounceArcsMeetAtOneOnEachBreakpoint)
{
    // The single-precision breakpoints; each begins the next arc at its lowest point.
    for (float breakpoint : {0.36363637f, 0.72727275f, 0.90909094f}) {
        // The breakpoint itself and the largest float below it fall on different arcs, so a gap
        // between the two formulas would show as a value away from 1.
        EXPECT_NEAR(tweenfunc::bounceTime(breakpoint), 1.0f, 1e-6f) << breakpoint;
        EXPECT_NEAR(tweenfunc::bounceTime(std::nextafter(breakpoint, 0.0f)), 1.0f, 1e-6f) << breakpoint;
    }
    // 49/64 and its complement 15/64: the two curves add up to 1 at the midpoint.
    EXPECT_FLOAT_EQ(tweenfunc::bounceEaseOut(0.5f), 0.765625f);
    EXPECT_FLOAT_EQ(tweenfunc::bounceEaseIn(0.5f), 0.234375f);
    // Both ends must stay fixed for rates below, at and above 1, or an eased action would miss its
    // start or end value.
    for (float rate : {0.3f, 1.0f, 2.0f, 7.5f}) {
        EXPECT_FLOAT_EQ(tweenfunc::easeIn(0.0f, rate), 0.0f);
        EXPECT_FLOAT_EQ(tweenfunc::easeIn(1.0f, rate), 1.0f);
    }
}

TEST_F(ActionEaseTest, EasesUpdateTheirInnerActionWithCurvedProgress)
{
    struct Case {
        const char* name;
        std::function<ActionEase*(ActionInterval*)> make;
        std::function<float(float)> curve;
    };
    const Case cases[] = {
        {"EaseIn", [](ActionInterval* a) { return EaseIn::create(a, 2.5f); },
         [](float t) { return tweenfunc::easeIn(t, 2.5f); }},
        {"EaseOut", [](ActionInterval* a) { return EaseOut::create(a, 2.5f); },
         [](float t) { return tweenfunc::easeOut(t, 2.5f); }},
        {"EaseBounceIn", [](ActionInterval* a) { return EaseBounceIn::create(a); }, tweenfunc::bounceEaseIn},
        {"EaseBounceOut", [](ActionInterval* a) { return EaseBounceOut::create(a); }, tweenfunc::bounceEaseOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionLog log;
        RecordingAction* inner = RecordingAction::create("inner", 2.0f, &log);
        ActionEase* ease = c.make(inner);
        EXPECT_EQ(ease->getInnerAction(), inner);
        EXPECT_FLOAT_EQ(ease->getDuration(), 2.0f);
        // start() already accounts for the first update: three steps follow, but four updates are
        // expected.
        start(ease, node);
        ease->step(0.5f);
        ease->step(1.0f);
        ease->step(1.0f);
        EXPECT_TRUE(ease->isDone());
        ease->stop();
        // Elapsed time runs 0.000001, 0.500001, 1.500001 over a duration of 2, giving 5e-7,
        // 0.2500005 and 0.7500005 before the curve. The last step would reach 2.500001 and is held
        // at 1, where all four curves give 1.
        EXPECT_TRUE(sameEvents(log, {{"inner:start"}, {"inner:update", c.curve(5e-7f)},
                                     {"inner:update", c.curve(0.2500005f)}, {"inner:update", c.curve(0.7500005f)},
                                     {"inner:update", 1.0f}, {"inner:stop"}}))
            << "the inner action is never stepped, only updated";
    }
}

// The bounce moves the node back and forth on its way, so the end value depends on the final
// update being exactly 1.
TEST_F(ActionEaseTest, BounceInAroundAMoveEndsOnTheMovesEndValue)
{
    node->setPosition(0.0f, 0.0f);
    manager->addAction(EaseBounceIn::create(MoveBy::create(1.0f, Vec2(100.0f, 0.0f))), node, false);
    int frames = 0;
    // The frame limit ends the loop should the action never finish.
    while (manager->getNumberOfRunningActions() > 0 && frames < 100) {
        manager->update(0.25f);
        ++frames;
    }
    EXPECT_EQ(frames, 5) << "the first step plus four of 0.25 s";
    EXPECT_FLOAT_EQ(node->getPositionX(), 100.0f);
}

// The split of the sequence lies at 0.5 of the curved progress, not of the time. Without the ease,
// t 0.7 would already be in the second action.
TEST_F(ActionEaseTest, AnEasedSequenceReachesItsSplitAtTheCurvedTime)
{
    ActionLog log;
    Sequence* sequence = Sequence::createWithTwoActions(RecordingAction::create("a", 1.0f, &log),
                                                        RecordingAction::create("b", 1.0f, &log));
    EaseIn* ease = EaseIn::create(sequence, 2.0f);
    start(ease, node);
    ease->step(0.6f); // t 0.3: curved 0.09, still in the first half
    ease->step(0.8f); // t 0.7: curved 0.49
    EXPECT_EQ(log.back().what, "a:update");
    ease->step(0.1f); // t 0.75: curved 0.5625, past the split
    EXPECT_EQ(log.back().what, "b:update");
    // The second action gets its own progress: 0.0625 past the split out of 0.5 is 0.125. The
    // tolerance covers the extra 1e-6 s of the first step.
    EXPECT_NEAR(log.back().t, (0.5625f - 0.5f) / 0.5f, 1e-4f);
}

// Reversing an ease has two parts: the inner action is reversed and the curve is replaced by its
// counterpart, either through the inverse rate or, for the bounces, through the other class.
TEST_F(ActionEaseTest, CloneAndReverse)
{
    MoveBy* move = MoveBy::create(1.0f, Vec2(10.0f, 0.0f));
    EaseIn* ease = EaseIn::create(move, 2.0f);
    EaseIn* reversed = ease->reverse();
    ASSERT_NE(reversed, nullptr);
    EXPECT_FLOAT_EQ(reversed->getRate(), 0.5f) << "the rate is inverted";
    ASSERT_NE(dynamic_cast<MoveBy*>(reversed->getInnerAction()), nullptr);
    node->setPosition(0.0f, 0.0f);
    // The inner action runs alone here, so the check sees its direction without the curve.
    runToEnd(reversed->getInnerAction(), node);
    EXPECT_FLOAT_EQ(node->getPositionX(), -10.0f) << "around the reversed action";

    EaseOut* out = EaseOut::create(move, 4.0f);
    EXPECT_FLOAT_EQ(out->clone()->getRate(), 4.0f);
    // The inverse of 4 is 0.25.
    EXPECT_FLOAT_EQ(out->reverse()->getRate(), 0.25f);
    EXPECT_NE(out->clone()->getInnerAction(), move) << "the inner action is cloned too";

    struct Case {
        ActionEase* ease;
        // A reference, because type_info objects can't be copied; they last for the whole program.
        const std::type_info& reverse;
    };
    for (const Case& c : {Case{EaseBounceIn::create(move), typeid(EaseBounceOut)},
                          Case{EaseBounceOut::create(move), typeid(EaseBounceIn)}}) {
        // Bound as references so that typeid below sees the class of the object and not the
        // declared return type.
        const ActionEase& r = *c.ease->reverse();
        const ActionEase& copy = *c.ease->clone();
        const ActionEase& original = *c.ease;
        EXPECT_EQ(typeid(r), c.reverse);
        EXPECT_EQ(typeid(copy), typeid(original));
    }
    // Without an inner action there is nothing to ease, and create() returns nullptr.
    EXPECT_EQ(EaseBounceIn::create(nullptr), nullptr);
    EXPECT_EQ(EaseOut::create(nullptr, 2.0f), nullptr);
}

} // namespace
