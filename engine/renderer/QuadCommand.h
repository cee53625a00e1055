#pragma once

#include "renderer/TrianglesCommand.h"

#include <sys/types.h>

#include <vector>

namespace kite {

// Quads that batch like triangles. All quad commands share one index pattern (4q, 4q + 1,
// 4q + 2, 4q + 3, 4q + 2, 4q + 1 for quad q), which only grows; a command keeps every shared
// buffer it replaced, so triangles queued earlier in the frame still point at live indices.
class QuadCommand : public TrianglesCommand {
public:
    // The shared pattern never exceeds 65536 indices, so a command draws at most this many.
    static constexpr int MAX_QUADS = 65536 / 6;

    QuadCommand();
    ~QuadCommand() override;

    // More than MAX_QUADS quads are cut down to MAX_QUADS, with a log line.
    void init(float globalOrder, GLuint textureID, GLProgramState* glProgramState, const BlendFunc& blendType,
              V3F_C4B_T2F_Quad* quads, ssize_t quadCount, const Mat4& mv, uint32_t flags);
    void init(float globalOrder, Texture2D* texture, GLProgramState* glProgramState, const BlendFunc& blendType,
              V3F_C4B_T2F_Quad* quads, ssize_t quadCount, const Mat4& mv, uint32_t flags);

    // How many shared indices this command last asked for (-1 before its first init).
    int getIndexSize() const { return _indexSize; }
    // The shared pattern's capacity in indices (-1 before the first quad command).
    static int getSharedIndexCapacity();

protected:
    void reIndex(int indicesCount);
    Triangles prepare(V3F_C4B_T2F_Quad* quads, ssize_t quadCount);

    int _indexSize = -1;
    std::vector<GLushort*> _ownedIndices;
};

} // namespace kite
