/*
 * Keeps a set of triangles whose vertex and index arrays are either owned or borrowed, with
 * isVertsOwner saying which. Each path that attaches arrays frees owned ones first and then sets
 * the flag, so the destructor deletes only what a copy or the user allocated.
 */
#include "scene/sprites/PolygonInfo.h"

#include <cstring>

namespace kite {

namespace {

// Top-left, bottom-left, top-right, then bottom-right, top-right, bottom-left.
unsigned short s_quadIndices[6] = {0, 1, 2, 3, 2, 1};

} // namespace

PolygonInfo::PolygonInfo() = default;

PolygonInfo::PolygonInfo(const PolygonInfo& other)
{
    *this = other;
}

PolygonInfo& PolygonInfo::operator=(const PolygonInfo& other)
{
    // Without this test a self-assignment would free the arrays it is about to copy from.
    if (this == &other) {
        return *this;
    }
    releaseVertsAndIndices();
    _filename = other._filename;
    _rect = other._rect;
    isVertsOwner = true;
    // A negative count is taken as zero, and zero gives null pointers instead of empty arrays.
    const int vertCount = other.triangles.vertCount > 0 ? other.triangles.vertCount : 0;
    const int indexCount = other.triangles.indexCount > 0 ? other.triangles.indexCount : 0;
    triangles.verts = vertCount > 0 ? new V3F_C4B_T2F[static_cast<size_t>(vertCount)] : nullptr;
    triangles.indices = indexCount > 0 ? new unsigned short[static_cast<size_t>(indexCount)] : nullptr;
    triangles.vertCount = vertCount;
    triangles.indexCount = indexCount;
    if (vertCount > 0 && other.triangles.verts) {
        std::memcpy(triangles.verts, other.triangles.verts, sizeof(V3F_C4B_T2F) * static_cast<size_t>(vertCount));
    }
    if (indexCount > 0 && other.triangles.indices) {
        std::memcpy(triangles.indices, other.triangles.indices,
                    sizeof(unsigned short) * static_cast<size_t>(indexCount));
    }
    return *this;
}

PolygonInfo::~PolygonInfo()
{
    releaseVertsAndIndices();
}

void PolygonInfo::setQuad(V3F_C4B_T2F_Quad* quad)
{
    releaseVertsAndIndices();
    isVertsOwner = false;
    // The quad is read as an array of four vertices; it stays the caller's and must outlive this
    // use.
    triangles.verts = reinterpret_cast<V3F_C4B_T2F*>(quad);
    triangles.indices = s_quadIndices;
    triangles.vertCount = 4;
    triangles.indexCount = 6;
}

void PolygonInfo::setTriangles(const TrianglesCommand::Triangles& other)
{
    releaseVertsAndIndices();
    isVertsOwner = false;
    triangles = other;
}

void PolygonInfo::releaseVertsAndIndices()
{
    // Borrowed arrays, such as s_quadIndices, must not reach delete[]; the callers overwrite the
    // pointers left here.
    if (!isVertsOwner) {
        return;
    }
    delete[] triangles.verts;
    triangles.verts = nullptr;
    delete[] triangles.indices;
    triangles.indices = nullptr;
}

} // namespace kite
