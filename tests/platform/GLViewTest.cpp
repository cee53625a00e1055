/*
 * Drives the view's scaling, viewport, clip and touch handling without a window or a GL context.
 * Cases set a frame size and usually a design size with a policy, then read the outcome from the
 * view's getters, from director hooks that copy what they are handed, or from the box caught by
 * the local glScissor. Touches go in as raw identities with frame positions and come out through a
 * TouchRecorder as events in design units. Hooks outlive a case, so one that captures the fixture
 * or a local must be cleared before its target goes.
 */
#include "platform/GLView.h"

#include "TouchRecorder.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace kite;
using Code = EventTouch::EventCode;

namespace {
// The last box given to glScissor, which this program takes in GL's place.
std::array<GLint, 4> g_scissor = {};
} // namespace

// C linkage gives this function the name that GL callers link against, so a clip set by the view
// ends up in g_scissor. The box stays there until the next call overwrites it.
extern "C" void GL_APIENTRY glScissor(GLint x, GLint y, GLsizei width, GLsizei height)
{
    g_scissor = {x, y, width, height};
}

namespace {

// Answers the platform calls with empty bodies, so the base class's own arithmetic and touch
// handling can run with no window behind them.
class TestGLView : public GLView {
public:
    void end() override {}
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
};

// Gives each case a view on a 1125 x 2436 frame and keeps the design size last reported to the
// director in windowSize, so a case can compare it with the view's own.
class GLViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.setFrameSize(1125, 2436);
        directorHooks().designResolutionChanged = [this](const Size& s) { windowSize = s; };
    }
    void TearDown() override
    {
        // The hook holds this fixture's address and gtest destroys the fixture after each test, so
        // the hook has to be emptied first.
        directorHooks().designResolutionChanged = nullptr;
        // Lift every finger a case left down, so the process-wide table starts empty.
        intptr_t ids[40];
        float zeros[40] = {};
        for (int i = 0; i < 40; ++i) {
            ids[i] = i;
        }
        view.handleTouchesCancel(40, ids, zeros, zeros);
    }
    // The by-value parameters are passed by address as arrays of one element, which is the form
    // the handlers take. No force is given.
    void down(intptr_t id, float x, float y) { view.handleTouchesBegin(1, &id, &x, &y); }
    void up(intptr_t id, float x, float y) { view.handleTouchesEnd(1, &id, &x, &y); }

    TestGLView view;
    Size windowSize;
};

} // namespace

TEST_F(GLViewTest, PoliciesGiveTheirScalesViewportAndVisibleArea)
{
    struct Case {
        ResolutionPolicy policy;
        float designW, designH;
        float scaleX, scaleY;
        Rect viewport;
        Size visibleSize;
        Vec2 visibleOrigin;
        Size designAfter;
    };
    // The frame over the design gives 1125 / 640 = 1.7578125 and 2436 / 1280 = 1.903125. FIT takes
    // the smaller: 1280 units become 2250 pixels, leaving (2436 - 2250) / 2 = 93 below. COVER
    // takes the larger: 640 units become 1218 pixels, so 46.5 hang over each side and 1125 /
    // 1.903125 = 591.133 units stay visible. The MATCH policies recompute the free side and round
    // it up: 2436 / 1.7578125 = 1385.8 becomes 1386, and 1125 / 1.903125 = 591.1 becomes 592,
    // which is why their viewports slightly exceed the frame.
    const Case cases[] = {
        {ResolutionPolicy::STRETCH, 640, 1280, 1.7578125f, 1.903125f, Rect(0, 0, 1125, 2436), Size(640, 1280), Vec2(0, 0), Size(640, 1280)},
        {ResolutionPolicy::FIT, 640, 1280, 1.7578125f, 1.7578125f, Rect(0, 93, 1125, 2250), Size(640, 1280), Vec2(0, 0), Size(640, 1280)},
        {ResolutionPolicy::COVER, 640, 1280, 1.903125f, 1.903125f, Rect(-46.5f, 0, 1218, 2436), Size(591.133f, 1280), Vec2(24.433f, 0), Size(640, 1280)},
        {ResolutionPolicy::MATCH_WIDTH, 640, 960, 1.7578125f, 1.7578125f, Rect(0, -0.164f, 1125, 2436.328f), Size(640, 1386), Vec2(0, 0), Size(640, 1386)},
        {ResolutionPolicy::MATCH_HEIGHT, 640, 1280, 1.903125f, 1.903125f, Rect(-0.825f, 0, 1126.65f, 2436), Size(592, 1280), Vec2(0, 0), Size(592, 1280)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.policy));
        // One view runs through all the policies, so each call must replace what the one before
        // left, such as the design height of 1386 from MATCH_WIDTH.
        view.setDesignResolutionSize(c.designW, c.designH, c.policy);
        EXPECT_FLOAT_EQ(view.getScaleX(), c.scaleX);
        EXPECT_FLOAT_EQ(view.getScaleY(), c.scaleY);
        const Rect& vp = view.getViewPortRect();
        // The expected values are written to three decimals at most, hence a tolerance here where
        // the scales are compared as floats.
        EXPECT_NEAR(vp.origin.x, c.viewport.origin.x, 1e-2);
        EXPECT_NEAR(vp.origin.y, c.viewport.origin.y, 1e-2);
        EXPECT_NEAR(vp.size.width, c.viewport.size.width, 1e-2);
        EXPECT_NEAR(vp.size.height, c.viewport.size.height, 1e-2);
        EXPECT_NEAR(view.getVisibleSize().width, c.visibleSize.width, 1e-2);
        EXPECT_NEAR(view.getVisibleSize().height, c.visibleSize.height, 1e-2);
        EXPECT_NEAR(view.getVisibleOrigin().x, c.visibleOrigin.x, 1e-2);
        EXPECT_NEAR(view.getVisibleOrigin().y, c.visibleOrigin.y, 1e-2);
        EXPECT_EQ(view.getDesignResolutionSize(), c.designAfter);
        EXPECT_EQ(windowSize, c.designAfter); // handed to the director
    }
}

TEST_F(GLViewTest, ZeroDesignSizeChangesNothingAndFrameSizeSeedsTheDesignSize)
{
    TestGLView fresh;
    fresh.setFrameSize(300, 600);
    EXPECT_EQ(fresh.getDesignResolutionSize(), Size(300, 600));
    // One zero side is enough to have the call refused: the policy, the scale and the design size
    // all stay as setFrameSize left them.
    fresh.setDesignResolutionSize(0, 480, ResolutionPolicy::FIT);
    EXPECT_EQ(fresh.getResolutionPolicy(), ResolutionPolicy::UNSET);
    EXPECT_FLOAT_EQ(fresh.getScaleX(), 1.0f);
    EXPECT_EQ(fresh.getDesignResolutionSize(), Size(300, 600));
}

TEST_F(GLViewTest, TouchesArriveInDesignUnitsUnderThePolicy)
{
    TouchRecorder recorder;
    view.setDesignResolutionSize(640, 1280, ResolutionPolicy::STRETCH);
    // Under STRETCH each axis has its own scale: 562.5 / 1.7578125 = 320 and 1218 / 1.903125 =
    // 640.
    down(500, 562.5f, 1218);
    view.setDesignResolutionSize(640, 1280, ResolutionPolicy::FIT);
    intptr_t id = 500;
    // The policy changed while the finger was down, and the move is converted by the new one:
    // FIT's viewport starts at y 93, so 93 maps to 0.
    float x = 0, y = 93, force = 0.5f, maxForce = 1;
    view.handleTouchesMove(1, &id, &x, &y, &force, &maxForce);
    up(500, 0, 93);
    ASSERT_EQ(recorder.events.size(), 3u);
    EXPECT_FLOAT_EQ(recorder.events[0].touches[0].x, 320);
    EXPECT_FLOAT_EQ(recorder.events[0].touches[0].y, 640);
    EXPECT_FLOAT_EQ(recorder.events[1].touches[0].y, 0);
    EXPECT_FLOAT_EQ(recorder.events[1].touches[0].force, 0.5f);
    EXPECT_EQ(recorder.events[2].code, Code::ENDED);
    EXPECT_FLOAT_EQ(recorder.events[2].touches[0].force, 0);
}

TEST_F(GLViewTest, SlotsAreReusedLowestFirstAndTheSixteenthFingerIsDropped)
{
    TouchRecorder recorder;
    down(0xA, 1, 1);
    down(0xB, 2, 2);
    down(0xA, 9, 9); // already down: ignored
    up(0xA, 1, 1);
    // The lift freed slot 0 while B still holds slot 1, so C gets 0. The four events are two
    // downs, one lift and this down; the repeated down of A adds none.
    down(0xC, 3, 3);
    ASSERT_EQ(recorder.events.size(), 4u);
    EXPECT_EQ(recorder.events[1].touches[0].id, 1);
    EXPECT_EQ(recorder.events[3].touches[0].id, 0); // A's slot again

    recorder.events.clear();
    intptr_t ids[16];
    float xs[16] = {};
    for (int i = 0; i < 16; ++i) {
        ids[i] = 100 + i;
    }
    view.handleTouchesBegin(16, ids, xs, xs); // B and C hold two slots: 13 more fit
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].touches.size(), 13u);
    recorder.events.clear();
    // The batch filled its 13 free slots in order with 100 to 112, so 115, the last one, was left
    // without a slot.
    intptr_t late = 115;
    float at = 5;
    view.handleTouchesMove(1, &late, &at, &at);
    up(115, 5, 5);
    EXPECT_TRUE(recorder.events.empty()); // never got a slot, never reaches a listener
}

TEST_F(GLViewTest, AMoveMixingKnownAndUnknownIdentitiesCarriesOnlyTheKnownOne)
{
    TouchRecorder recorder;
    down(1, 10, 10);
    // 77 was never put down. It shares the arrays with 1 to show that an unknown identity is left
    // out without losing the known one beside it.
    intptr_t ids[] = {1, 77};
    float xs[] = {20, 30};
    float ys[] = {20, 30};
    view.handleTouchesMove(2, ids, xs, ys);
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[1].code, Code::MOVED);
    ASSERT_EQ(recorder.events[1].touches.size(), 1u);
    EXPECT_FLOAT_EQ(recorder.events[1].touches[0].x, 20);
    view.handleTouchesCancel(2, ids, xs, ys);
    EXPECT_EQ(recorder.events.back().code, Code::CANCELLED);
    EXPECT_EQ(recorder.events.back().touches.size(), 1u);
}

TEST_F(GLViewTest, ViewportInPointsGoesToTheCamerasInPixels)
{
    float got[4] = {};
    directorHooks().setDefaultViewport = [&got](float x, float y, float w, float h) {
        got[0] = x, got[1] = y, got[2] = w, got[3] = h;
    };
    view.setDesignResolutionSize(640, 1280, ResolutionPolicy::FIT);
    view.setViewPortInPoints(0, 0, 640, 1280);
    // The hook refers to the local array, so it is cleared before the function returns. Only
    // EXPECT checks stand between setting and clearing such a hook, because a failing ASSERT would
    // return early and leave it set.
    directorHooks().setDefaultViewport = nullptr;
    EXPECT_FLOAT_EQ(got[1], 93);
    EXPECT_FLOAT_EQ(got[2], 1125);
    EXPECT_FLOAT_EQ(got[3], 2250);
}

// A design stretched over a frame gives the cameras the whole frame in whole pixels, also where
// the design size times its scale falls a hair short of the frame (854 x 1024 / 854).
TEST_F(GLViewTest, AStretchedDesignsViewportIsTheWholeFrame)
{
    struct Case {
        float frameWidth, frameHeight, designHeight;
    };
    const Case cases[] = {{768, 1024, 854}, {1536, 2048, 854}, {640, 960, 960}, {750, 1334, 1136},
                          {1125, 2436, 1280}, {1488, 2266, 960}};
    float got[4] = {};
    directorHooks().setDefaultViewport = [&got](float x, float y, float w, float h) {
        got[0] = x, got[1] = y, got[2] = w, got[3] = h;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameWidth << " x " << c.frameHeight);
        // The frame goes in before the design size, because the scales are the quotient of the
        // two.
        view.setFrameSize(c.frameWidth, c.frameHeight);
        view.setDesignResolutionSize(640, c.designHeight, ResolutionPolicy::STRETCH);
        view.setViewPortInPoints(0, 0, 640, c.designHeight);
        EXPECT_EQ(got[0], 0);
        EXPECT_EQ(got[1], 0);
        // Compared exactly, without a tolerance: a side of 1023.99994 must already have become
        // 1024 here.
        EXPECT_EQ(got[2], c.frameWidth);
        EXPECT_EQ(got[3], c.frameHeight);
    }
    directorHooks().setDefaultViewport = nullptr;
}

// A clip gives GL the pixels the viewport beside it takes for the same rectangle: each edge
// rounded, so a side is the difference of rounded edges. Cutting the fractions off lost the
// last row of a full-height clip of 854 units on 1024 pixels (854 x 1024 / 854 is 1023.99994).
TEST_F(GLViewTest, AScissorBoxHasTheViewportsPixelEdges)
{
    struct Case {
        float frameWidth, frameHeight;
        float designWidth, designHeight;
        ResolutionPolicy policy;
        Rect points;
        std::array<GLint, 4> pixels;
    };
    // In the fourth row the x scale is 750 / 640 = 1.171875: the edges 10.5 and 210.5 land on 12.3
    // and 246.7, rounded to 12 and 247, so the width is 235, while 200 units scaled alone would
    // give 234. The COVER row adds the offset of -46.5 before rounding: -27.47 and 1114.4 become
    // -27 and 1114, a width of 1141. In the last row the scale is 0.5 and halves go up: 1.5
    // becomes 2 and the right edge is 5, so the width is 3.
    const Case cases[] = {
        {768, 1024, 640, 854, ResolutionPolicy::STRETCH, Rect(0, 0, 640, 854), {0, 0, 768, 1024}},
        {768, 1024, 640, 854, ResolutionPolicy::STRETCH, Rect(0, 427, 640, 427), {0, 512, 768, 512}},
        {1536, 2048, 640, 854, ResolutionPolicy::STRETCH, Rect(0, 427, 640, 427), {0, 1024, 1536, 1024}},
        {750, 1334, 640, 1136, ResolutionPolicy::STRETCH, Rect(10.5f, 100.3f, 200, 300.7f), {12, 118, 235, 353}},
        {1125, 2436, 640, 1280, ResolutionPolicy::FIT, Rect(0, 0, 640, 1280), {0, 93, 1125, 2250}},
        {1125, 2436, 640, 1280, ResolutionPolicy::COVER, Rect(10, 0, 600, 1280), {-27, 0, 1141, 2436}},
        {320, 480, 640, 960, ResolutionPolicy::FIT, Rect(3, 5, 7, 9), {2, 3, 3, 4}},
    };
    std::array<float, 4> viewport = {};
    directorHooks().setDefaultViewport = [&viewport](float x, float y, float w, float h) { viewport = {x, y, w, h}; };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameWidth << " x " << c.frameHeight << ", clip at y "
                                        << c.points.origin.y);
        view.setFrameSize(c.frameWidth, c.frameHeight);
        view.setDesignResolutionSize(c.designWidth, c.designHeight, c.policy);
        const Rect& r = c.points;
        // The same rectangle goes through both paths, the clip into g_scissor and the viewport
        // into the hook, so the two can be compared below.
        view.setScissorInPoints(r.origin.x, r.origin.y, r.size.width, r.size.height);
        view.setViewPortInPoints(r.origin.x, r.origin.y, r.size.width, r.size.height);
        EXPECT_EQ(g_scissor, c.pixels);
        // The cast drops fractions, so a viewport value a hair under a whole pixel would come out
        // one too small and fail the comparison.
        const std::array<GLint, 4> rounded = {static_cast<GLint>(viewport[0]), static_cast<GLint>(viewport[1]),
                                              static_cast<GLint>(viewport[2]), static_cast<GLint>(viewport[3])};
        EXPECT_EQ(g_scissor, rounded);
    }
    directorHooks().setDefaultViewport = nullptr;
}
