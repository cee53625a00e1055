// Draw nodes without a GL context: the vertices their primitives leave in the buffers.

#include "scene/SceneTestSupport.h"

#include "scene/sprites/DrawNode.h"

#include <vector>

using namespace kite;
using namespace kite_test;

namespace {

using DrawNodeTest = DirectorTest;

const Color4F kFill(1, 0, 0, 1);
const Color4F kBorder(0, 0, 1, 1);

// Takes the side of the point relative to each edge and asks for three equal signs, so triangles
// of either winding work. A point exactly on an edge gives 0 and counts as outside, so test points
// should lie clear of the edges.
bool triangleContains(const V2F_C4B_T2F* t, const Vec2& p)
{
    auto side = [](const Vec2& a, const Vec2& b, const Vec2& c) {
        return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    };
    const float d1 = side(t[0].vertices, t[1].vertices, p);
    const float d2 = side(t[1].vertices, t[2].vertices, p);
    const float d3 = side(t[2].vertices, t[0].vertices, p);
    return (d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0);
}

bool anyTriangleContains(const DrawNode* node, const Vec2& p)
{
    // Three vertices make one triangle; the bound leaves out an incomplete one at the end.
    for (int i = 0; i + 2 < node->getTriangleVertexCount(); i += 3) {
        if (triangleContains(node->getTriangleVertices() + i, p)) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST_F(DrawNodeTest, APolygonAddsItsFillAndTwoTrianglesPerBorderEdge)
{
    DrawNode* node = DrawNode::create();
    const Vec2 triangle[] = {{0, 0}, {10, 0}, {0, 10}};
    node->drawPolygon(triangle, 3, kFill, 2, kBorder);
    // The fill is one triangle, 3 vertices. The border has 3 edges of two triangles each, 18
    // vertices, which makes 21 together, with the fill first and the border from index 3.
    EXPECT_EQ(node->getTriangleVertexCount(), 21);
    EXPECT_EQ(node->getTriangleVertices()[0].colors, Color4B(255, 0, 0, 255));
    EXPECT_EQ(node->getTriangleVertices()[3].colors, Color4B(0, 0, 255, 255));

    node->drawPolygon(triangle, 3, kFill, 2, Color4F(0, 0, 1, 0));
    EXPECT_EQ(node->getTriangleVertexCount(), 24) << "a transparent border is not drawn";
}

TEST_F(DrawNodeTest, FewerThanThreeVerticesDrawNothing)
{
    DrawNode* node = DrawNode::create();
    const Vec2 line[] = {{0, 0}, {10, 0}};
    node->drawPolygon(line, 2, kFill, 2, kBorder);
    node->drawPolygon(line, 1, kFill, 0, kBorder);
    // A null pointer is accepted together with a count of 0.
    node->drawPolygon(nullptr, 0, kFill, 0, kBorder);
    EXPECT_EQ(node->getTriangleVertexCount(), 0);
}

TEST_F(DrawNodeTest, CounterClockwisePolygonsAreEarClippedAndOthersFanned)
{
    // An L whose notch holds (15, 11).
    const std::vector<Vec2> ccw = {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}};
    // The same outline in reverse order, so it now starts at (0, 20); the fan spreads from there.
    const std::vector<Vec2> cw(ccw.rbegin(), ccw.rend());
    DrawNode* clipped = DrawNode::create();
    clipped->drawPolygon(ccw.data(), 6, kFill, 0, kBorder);
    // Six corners need four triangles, 12 vertices. The count is the same for the fan below, so
    // the points tested are what tells the two methods apart.
    EXPECT_EQ(clipped->getTriangleVertexCount(), 12);
    EXPECT_FALSE(anyTriangleContains(clipped, Vec2(15, 11)));
    EXPECT_TRUE(anyTriangleContains(clipped, Vec2(2, 12)));
    EXPECT_TRUE(anyTriangleContains(clipped, Vec2(8, 18)));

    DrawNode* fanned = DrawNode::create();
    fanned->drawPolygon(cw.data(), 6, kFill, 0, kBorder);
    EXPECT_EQ(fanned->getTriangleVertexCount(), 12);
    // The fan's triangle (0, 20), (10, 10), (20, 10) reaches y = 12.5 at x = 15 and so covers (15,
    // 11).
    EXPECT_TRUE(anyTriangleContains(fanned, Vec2(15, 11))) << "a fan from the first vertex covers the notch";
}

TEST_F(DrawNodeTest, AnEarSearchThatGivesUpCountsOnlyWhatItWrote)
{
    // Crossing edges: only two of the three fill triangles are ever found.
    const Vec2 crossed[] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}, {5, 20}};
    DrawNode* node = DrawNode::create();
    node->drawPolygon(crossed, 5, kFill, 1, kBorder);
    // The two triangles found give 6 vertices, and the border's 5 edges give 5 * 6 = 30. Counting
    // the third triangle as well would put unwritten vertices between fill and border.
    EXPECT_EQ(node->getTriangleVertexCount(), 6 + 30);
    for (int i = 0; i < 6; ++i) {
        const Vec2& v = node->getTriangleVertices()[i].vertices;
        bool fromInput = false;
        for (const Vec2& c : crossed) {
            // Fill vertices are copied from the input unchanged, so exact equality is enough to
            // spot one that was not written.
            fromInput = fromInput || v == c;
        }
        EXPECT_TRUE(fromInput) << "vertex " << i;
    }
    EXPECT_EQ(node->getTriangleVertices()[6].colors, Color4B(0, 0, 255, 255)) << "the border follows the fill";
}

TEST_F(DrawNodeTest, ClearKeepsTheRoomAndRestoresTheLineWidth)
{
    // The argument is the default line width, which clear() has to bring back after the change to
    // 8.
    DrawNode* node = DrawNode::create(3);
    std::vector<Vec2> many;
    // Enough points to make the triangle buffer grow: 401 corners ask for up to 399 triangles, or
    // 1197 vertices.
    for (int i = 0; i < 400; ++i) {
        many.emplace_back(float(i), float(i % 7));
    }
    many.emplace_back(0, 100);
    node->drawPolygon(many.data(), int(many.size()), kFill, 0, kBorder);
    const int grown = node->getTriangleCapacity();
    EXPECT_GE(grown, node->getTriangleVertexCount());
    node->setLineWidth(8);
    node->drawLine(Vec2(0, 0), Vec2(5, 5), kFill);
    EXPECT_EQ(node->getLineVertexCount(), 2);
    node->clear();
    EXPECT_EQ(node->getTriangleVertexCount(), 0);
    EXPECT_EQ(node->getLineVertexCount(), 0);
    // Clearing resets the counts but keeps the buffer, so drawing the same amount again needs no
    // new allocation.
    EXPECT_EQ(node->getTriangleCapacity(), grown);
    EXPECT_FLOAT_EQ(node->getLineWidth(), 3);
}
