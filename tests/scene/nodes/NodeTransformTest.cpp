/*
 * Pins down the matrices a node derives from its position, anchor, rotation, scale and skew. Most
 * tests send a local point through toParent() and compare the result with hand-computed parent
 * coordinates; others compare whole matrices element by element. The matrix getters reflect the
 * setters at once, so these tests run no frame. The normalized position is different: it becomes
 * an absolute position only when the parent is visited.
 */
#include "scene/SceneTestSupport.h"

#include <cmath>

using namespace kite;
using namespace kite_test;

namespace {

// Leaves room for float error in sines and cosines at coordinates in the hundreds, yet stays far
// below the whole units the tests tell apart.
constexpr float kTolerance = 1e-3f;

class NodeTransformTest : public DirectorTest {
protected:
    static Vec2 toParent(Node* node, float x, float y)
    {
        return PointApplyAffineTransform(Vec2(x, y), node->getNodeToParentAffineTransform());
    }
};

// A macro rather than a function, so that a failure names the calling test's line and the text of
// the expression. The argument is evaluated once, into _v, and the do/while makes a call behave as
// one statement.
#define EXPECT_VEC2_NEAR(actual, ex, ey)               \
    do {                                               \
        const Vec2 _v = (actual);                      \
        EXPECT_NEAR(_v.x, (ex), kTolerance) << #actual; \
        EXPECT_NEAR(_v.y, (ey), kTolerance) << #actual; \
    } while (0)

} // namespace

TEST_F(NodeTransformTest, RotationIsClockwiseAboutTheAnchorAndTheAnchorSitsAtThePosition)
{
    Node* node = Node::create();
    node->setAnchorPoint(Vec2(0.5f, 0.5f));
    node->setContentSize(Size(100, 50));
    node->setPosition(200, 300);
    node->setRotation(90);
    // The anchor of a 100 by 50 node at (0.5, 0.5) is the local point (50, 25), which rotation
    // leaves fixed and which lands on the position.
    EXPECT_VEC2_NEAR(toParent(node, 50, 25), 200, 300);
    // The local x axis points down the screen.
    EXPECT_VEC2_NEAR(toParent(node, 60, 25), 200, 290);

    Node* unrotated = Node::create();
    unrotated->setContentSize(Size(100, 50));
    unrotated->setAnchorPoint(Vec2(0.7f, 0.2f));
    unrotated->setPosition(200, 300);
    // With the flag set, the local origin lands on the position instead of the anchor point.
    // Without it (0, 0) would map to (200 - 70, 300 - 10) = (130, 290).
    unrotated->setIgnoreAnchorPointForPosition(true);
    EXPECT_VEC2_NEAR(toParent(unrotated, 0, 0), 200, 300);
}

TEST_F(NodeTransformTest, ScaleAndSkewApplyAboutTheAnchor)
{
    Node* node = Node::create();
    node->setContentSize(Size(10, 10));
    node->setAnchorPoint(Vec2(0.5f, 0.5f));
    node->setScale(2, 3);
    EXPECT_EQ(node->getScaleZ(), 1.0f) << "the two-factor form keeps z";
    // The anchor is at (5, 5) and the position is the origin, so the corner maps to ((10 - 5) x 2,
    // (10 - 5) x 3) = (10, 15).
    EXPECT_VEC2_NEAR(toParent(node, 10, 10), 10, 15);
    node->setScale(2);
    EXPECT_EQ(node->getScaleY(), 2.0f);
    EXPECT_EQ(node->getScaleZ(), 2.0f);

    Node* skewed = Node::create();
    // At 45 degrees the tangent is 1, so a point 10 up moves 10 sideways.
    skewed->setSkewX(45);
    EXPECT_VEC2_NEAR(toParent(skewed, 0, 10), 10, 10);
    // Cleared first so that the second check sees the Y skew alone.
    skewed->setSkewX(0);
    skewed->setSkewY(45);
    EXPECT_VEC2_NEAR(toParent(skewed, 10, 0), 10, 10);
}

TEST_F(NodeTransformTest, RotationSkewShearsAndEqualSkewsAreARotation)
{
    Node* sheared = Node::create();
    sheared->setRotationSkewX(30);
    EXPECT_EQ(sheared->getRotationQuat().z, 0.0f) << "no Z rotation in the quaternion while the angles differ";
    // The node sits at the origin, so the mapped unit points are the directions of its axes. Their
    // dot product would be 0 under a pure rotation.
    const Vec2 x = toParent(sheared, 1, 0);
    const Vec2 y = toParent(sheared, 0, 1);
    EXPECT_GT(std::fabs(x.x * y.x + x.y * y.y), 0.1f) << "the axes are no longer perpendicular";

    Node* both = Node::create();
    both->setRotationSkewX(30);
    both->setRotationSkewY(30);
    Node* rotated = Node::create();
    rotated->setRotation(30);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(both->getNodeToParentTransform().m[i], rotated->getNodeToParentTransform().m[i], 1e-5f) << i;
    }

    // The X angle is 30 and the Y angle now 10. setRotation(30) compares with X only and returns
    // early, so it cannot be relied on to make both angles equal.
    rotated->setRotationSkewY(10);
    rotated->setRotation(30);
    EXPECT_EQ(rotated->getRotationSkewY(), 10.0f) << "a rotation equal to the X angle changes nothing";
}

TEST_F(NodeTransformTest, ConversionsRoundTripThroughAChain)
{
    Node* root = Node::create();
    Node* middle = Node::create();
    Node* leaf = Node::create();
    root->addChild(middle);
    middle->addChild(leaf);
    root->setPosition(30, 40);
    root->setRotation(20);
    // Uneven scale combined with skew and rotation does not commute, so a wrong multiplication
    // order along the chain would show in the results.
    middle->setScale(1.5f, 0.5f);
    middle->setSkewX(10);
    leaf->setPosition(-5, 7);
    leaf->setAnchorPoint(Vec2(0.3f, 0.8f));
    leaf->setContentSize(Size(12, 9));

    const Vec2 world = leaf->convertToWorldSpace(Vec2(3, 4));
    EXPECT_VEC2_NEAR(leaf->convertToNodeSpace(world), 3, 4);
    // The affine path has to agree with the 4 by 4 path used by convertToWorldSpace().
    const AffineTransform affine = leaf->getNodeToWorldAffineTransform();
    EXPECT_VEC2_NEAR(PointApplyAffineTransform(Vec2(3, 4), affine), world.x, world.y);
    EXPECT_VEC2_NEAR(PointApplyAffineTransform(world, leaf->getWorldToNodeAffineTransform()), 3, 4);

    // middle is the direct parent, so its own transform stays out and the result is leaf's plain
    // matrix.
    const Mat4 toMiddle = leaf->getNodeToParentTransform(middle);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(toMiddle.m[i], leaf->getNodeToParentTransform().m[i]) << "up to, not including, the ancestor";
    }
}

TEST_F(NodeTransformTest, AScaleOfZeroLeavesTheSingularMatrixAsItsOwnInverse)
{
    Node* node = Node::create();
    node->setPosition(5, 6);
    // The determinant becomes 0 and no inverse exists. Callers then get the forward matrix, which
    // does not undo the transform.
    node->setScale(0);
    const Mat4& forward = node->getNodeToParentTransform();
    const Mat4& inverse = node->getParentToNodeTransform();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(inverse.m[i], forward.m[i]);
    }
}

TEST_F(NodeTransformTest, AdditionalTransformMultipliesOnTheRightAndClearingRestoresThePlainMatrix)
{
    Node* node = Node::create();
    node->setPosition(10, 20);
    node->setRotation(15);
    // A copy, so that later changes to the node cannot alter the baseline.
    const Mat4 plain = node->getNodeToParentTransform();

    Mat4 extra;
    Mat4::createTranslation(3, 4, 0, &extra);
    node->setAdditionalTransform(&extra);
    Mat4 expected;
    // With the extra matrix on the right, a point is first shifted by (3, 4) in local space and
    // then rotated and moved by the node.
    Mat4::multiply(plain, extra, &expected);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(node->getNodeToParentTransform().m[i], expected.m[i], 1e-5f);
    }

    node->setAdditionalTransform(nullptr);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(node->getNodeToParentTransform().m[i], plain.m[i]);
    }
}

TEST_F(NodeTransformTest, PositionSettersAndTheNormalizedPosition)
{
    Scene* scene = Scene::create();
    scene->setContentSize(Size(400, 200));
    Node* node = Node::create();
    scene->addChild(node);
    node->setPositionNormalized(Vec2(0.5f, 0.5f));
    // The visit turns the fraction into a position: 0.5 x 400 = 200 and 0.5 x 200 = 100.
    scene->visit(director->getRenderer(), Mat4::IDENTITY, 0);
    EXPECT_VEC2_NEAR(node->getPosition(), 200, 100);

    scene->setContentSize(Size(100, 50));
    scene->visit(director->getRenderer(), Mat4::IDENTITY, 0);
    EXPECT_VEC2_NEAR(node->getPosition(), 50, 25); // follows the parent's size at the next visit

    node->setPosition(7, 8);
    // A still active normalized position would give (150, 150) at the next visit.
    scene->setContentSize(Size(300, 300));
    scene->visit(director->getRenderer(), Mat4::IDENTITY, 0);
    EXPECT_VEC2_NEAR(node->getPosition(), 7, 8); // an absolute position turns the normalized one off

    node->setPosition3D(Vec3(1, 2, 3));
    EXPECT_EQ(node->getPositionZ(), 3.0f);
    float x = 0;
    float y = 0;
    node->getPosition(&x, &y);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 2.0f);
}

TEST_F(NodeTransformTest, BoundingBoxAndScreenPointHitTest)
{
    Node* node = Node::create();
    node->setContentSize(Size(10, 20));
    node->setPosition(100, 50);
    node->setScale(2);
    // The anchor is at the origin, so the box starts at the position and only its size doubles.
    const Rect box = node->getBoundingBox();
    EXPECT_NEAR(box.origin.x, 100, kTolerance);
    EXPECT_NEAR(box.size.width, 20, kTolerance);
    EXPECT_NEAR(box.size.height, 40, kTolerance);

    director->setProjection(Director::Projection::_2D);
    Camera* camera = Camera::create();
    const Rect rect(0, 0, 10, 20);
    const Mat4 worldToLocal = node->getWorldToNodeTransform();
    Vec3 hit;
    // In the 2D projection the screen point matches the world point, so the local hit is ((110 -
    // 100) / 2, (70 - 50) / 2) = (5, 10).
    EXPECT_TRUE(isScreenPointInRect(Vec2(110, 70), camera, worldToLocal, rect, &hit));
    EXPECT_NEAR(hit.x, 5, kTolerance);
    EXPECT_NEAR(hit.y, 10, kTolerance);
    // Maps to (10, 20), exactly the far corner; 121 in the next check maps to x = 10.5, just
    // outside.
    EXPECT_TRUE(isScreenPointInRect(Vec2(120, 90), camera, worldToLocal, rect, nullptr)) << "edges count";
    EXPECT_FALSE(isScreenPointInRect(Vec2(121, 70), camera, worldToLocal, rect, nullptr));
    // A rectangle without width is never hit, even though edges count; a null camera also reports
    // a miss.
    EXPECT_FALSE(isScreenPointInRect(Vec2(110, 70), camera, worldToLocal, Rect(0, 0, 0, 20), nullptr));
    EXPECT_FALSE(isScreenPointInRect(Vec2(110, 70), nullptr, worldToLocal, rect, nullptr));
    director->setProjection(Director::Projection::_3D);
}
