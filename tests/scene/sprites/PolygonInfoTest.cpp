// Who owns a polygon's arrays: copies own theirs, quads and triangles records are borrowed.
// Run under the address sanitizer, a wrong owner shows as a double free or a leak.

#include "scene/sprites/PolygonInfo.h"

#include <gtest/gtest.h>

using namespace kite;

// A borrower points into the caller's quad and must not free it, while a copy allocates arrays and
// frees them itself. The quad is declared first here, so it outlives both objects.
TEST(PolygonInfoTest, ACopyOfABorrowedQuadOwnsItsOwnArrays)
{
    V3F_C4B_T2F_Quad quad{};
    quad.tl.vertices = Vec3(1, 2, 0);
    PolygonInfo borrowed;
    borrowed.setQuad(&quad);
    EXPECT_FALSE(borrowed.isVertsOwner);
    EXPECT_EQ(borrowed.triangles.verts, &quad.tl);
    EXPECT_EQ(borrowed.getVertCount(), 4u);
    EXPECT_EQ(borrowed.getTrianglesCount(), 2u);
    // Two triangles share the edge between vertices 1 and 2, so four vertices serve six indices.
    const unsigned short expected[6] = {0, 1, 2, 3, 2, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(borrowed.triangles.indices[i], expected[i]);
    }

    PolygonInfo copy(borrowed);
    EXPECT_TRUE(copy.isVertsOwner);
    EXPECT_NE(copy.triangles.verts, borrowed.triangles.verts);
    // Changing the quad after the copy tells a deep copy from a shared pointer: the copy must
    // still read x as 1, not 9.
    quad.tl.vertices = Vec3(9, 9, 0);
    EXPECT_EQ(copy.triangles.verts[0].vertices.x, 1) << "the copy does not follow the quad";

    copy.setQuad(&quad);
    EXPECT_FALSE(copy.isVertsOwner) << "its copied arrays were freed; now it borrows";
    // Assigning through a reference makes this a self-assignment. If it went through a deep copy,
    // verts would no longer be the quad's address.
    PolygonInfo& same = copy;
    copy = same;
    EXPECT_EQ(copy.triangles.verts, &quad.tl);
}

TEST(PolygonInfoTest, BorrowedTrianglesAreTakenAsTheyAre)
{
    V3F_C4B_T2F verts[3] = {};
    TrianglesCommand::Triangles record;
    record.verts = verts;
    record.indices = reinterpret_cast<unsigned short*>(0x10); // never read: the count is 0
    record.vertCount = 3;
    record.indexCount = 0;
    PolygonInfo info;
    info.setRect(Rect(0, 0, 4, 4));
    info.setFilename("mesh.png");
    info.setTriangles(record);
    EXPECT_EQ(info.triangles.indices, record.indices);
    EXPECT_EQ(info.getTrianglesCount(), 0u);

    PolygonInfo owner;
    // With an index count of 0 the assignment must not touch the source's index pointer, since
    // reading address 0x10 would crash. The three vertices are still copied.
    owner = info;
    EXPECT_EQ(owner.triangles.indices, nullptr) << "nothing to copy";
    EXPECT_EQ(owner.getVertCount(), 3u);
    EXPECT_EQ(owner.getRect(), Rect(0, 0, 4, 4));
    EXPECT_EQ(owner.getFilename(), "mesh.png");
}
