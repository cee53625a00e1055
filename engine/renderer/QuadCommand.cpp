/*
 * Turns arrays of quads into indexed triangles, so that the base class can handle them. Both init
 * overloads pass through prepare, which limits the quad count, has reIndex enlarge the index
 * buffer shared by all quad commands if needed, and returns triangles pointing at the caller's
 * vertices and the shared indices.
 */
#include "renderer/QuadCommand.h"

#include "foundation/Log.h"
#include "renderer/QuadLayout.h"

#include <algorithm>
#include <cstdlib>

namespace kite {

namespace {

GLushort* s_sharedIndices = nullptr;
int s_sharedCapacity = -1;

} // namespace

QuadCommand::QuadCommand() = default;

// Frees only the buffers this command replaced; the current shared one is not in the list.
QuadCommand::~QuadCommand()
{
    for (GLushort* indices : _ownedIndices) {
        std::free(indices);
    }
}

int QuadCommand::getSharedIndexCapacity()
{
    return s_sharedCapacity;
}

void QuadCommand::reIndex(int indicesCount)
{
    // The first request is raised to at least 2048, so 10 quads (60 indices) end up with 2048 *
    // 1.25 = 2560, room for 426 whole quads.
    if (s_sharedCapacity == -1) {
        indicesCount = std::max(indicesCount, 2048);
    }
    if (indicesCount > s_sharedCapacity) {
        // A quarter more than asked, so that steadily growing counts reallocate seldom.
        indicesCount = std::min(static_cast<int>(indicesCount * 1.25f), 65536);
        // On failure the old buffer, its capacity and _indexSize stay as they were, so the next
        // prepare that needs more tries again.
        auto* grown = static_cast<GLushort*>(std::malloc(sizeof(GLushort) * static_cast<size_t>(indicesCount)));
        if (!grown) {
            log("QuadCommand: no memory for %d indices", indicesCount);
            return;
        }
        // At the first growth this is null, which free accepts.
        _ownedIndices.push_back(s_sharedIndices);
        s_sharedIndices = grown;
        s_sharedCapacity = indicesCount;
        // The pattern never changes, so a buffer is filled once, when it is made.
        fillQuadIndices(s_sharedIndices, s_sharedCapacity / 6);
    }
    _indexSize = indicesCount;
}

TrianglesCommand::Triangles QuadCommand::prepare(V3F_C4B_T2F_Quad* quads, ssize_t quadCount)
{
    // The limit is applied before the multiplication by 6, which therefore cannot overflow: 10922
    // quads need 65532 indices.
    if (quadCount > MAX_QUADS) {
        log("QuadCommand: %ld quads, only the first %d are drawn", static_cast<long>(quadCount), MAX_QUADS);
        quadCount = MAX_QUADS;
    }
    if (quadCount < 0) {
        quadCount = 0;
    }
    const int indexCount = static_cast<int>(quadCount) * 6;
    if (_indexSize < indexCount) {
        reIndex(indexCount);
    }
    Triangles triangles;
    triangles.verts = reinterpret_cast<V3F_C4B_T2F*>(quads);
    triangles.indices = s_sharedIndices;
    // Without a shared buffer (no memory) there is nothing to draw.
    triangles.vertCount = s_sharedIndices ? static_cast<int>(quadCount) * 4 : 0;
    triangles.indexCount = s_sharedIndices ? std::min(indexCount, s_sharedCapacity) : 0;
    return triangles;
}

void QuadCommand::init(float globalOrder, GLuint textureID, GLProgramState* glProgramState,
                       const BlendFunc& blendType, V3F_C4B_T2F_Quad* quads, ssize_t quadCount, const Mat4& mv,
                       uint32_t flags)
{
    TrianglesCommand::init(globalOrder, textureID, glProgramState, blendType, prepare(quads, quadCount), mv, flags);
}

void QuadCommand::init(float globalOrder, Texture2D* texture, GLProgramState* glProgramState,
                       const BlendFunc& blendType, V3F_C4B_T2F_Quad* quads, ssize_t quadCount, const Mat4& mv,
                       uint32_t flags)
{
    TrianglesCommand::init(globalOrder, texture, glProgramState, blendType, prepare(quads, quadCount), mv, flags);
}

} // namespace kite
