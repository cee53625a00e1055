#pragma once

#include "foundation/Geometry.h"
#include "foundation/Types.h"
#include "foundation/math/Mat4.h"

#include <GLES2/gl2.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kite {

class GroupCommandManager;
class MatrixStacks;
class MeshCommand;
class RenderCommand;
class TrianglesCommand;

// One render queue: five groups of commands by global z order, 3D-ness and transparency,
// plus the GL flags saved while the queue is executed.
class RenderQueue {
public:
    enum QUEUE_GROUP {
        GLOBALZ_NEG = 0,
        OPAQUE_3D = 1,
        TRANSPARENT_3D = 2,
        GLOBALZ_ZERO = 3,
        GLOBALZ_POS = 4,
        QUEUE_COUNT = 5,
    };

    void push_back(RenderCommand* command);
    ssize_t size() const;
    // Stable sorts where order matters; arrival order stays between equals.
    void sort();
    void clear();
    const std::vector<RenderCommand*>& getSubQueue(QUEUE_GROUP group) const { return _commands[group]; }

    void saveRenderState();
    void restoreRenderState();

private:
    std::vector<RenderCommand*> _commands[QUEUE_COUNT];
    bool _isCullEnabled = false;
    bool _isDepthEnabled = false;
    GLboolean _isDepthWrite = GL_FALSE;
};

// Turns the commands that visible nodes queue during a frame into GL calls: sorted, group by
// group, once per camera and once more at the end of the frame. Consecutive triangles commands
// of one material are copied into one shared vertex and index array and drawn with one call.
// One exists, owned by the director. Main (GL) thread only.
class Renderer {
public:
    static constexpr int VBO_SIZE = 65536;
    static constexpr int INDEX_VBO_SIZE = VBO_SIZE * 6 / 4;

    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Creates the GL buffers; until then render draws nothing (it still empties the queues).
    void initGLView();
    bool isGLViewAssigned() const { return _glViewAssigned; }

    // Into the queue on top of the group stack; the command must live until the next render.
    void addCommand(RenderCommand* command);
    void pushGroup(int renderQueueID);
    void popGroup();
    int createRenderQueue();

    // Executes every command queued since the last call, then empties the queues.
    void render();
    // Draws the queued triangles and closes an open mesh batch.
    void flush();
    // Colour and depth buffers, with depth writes on just for the clear.
    void clear();

    void setClearColor(const Color4F& clearColor) { _clearColor = clearColor; }
    const Color4F& getClearColor() const { return _clearColor; }
    // Depth testing for 2D content.
    void setDepthTest(bool enable);
    bool isDepthTest() const { return _isDepthTestFor2D; }

    // Whether a node's transformed bounds meet the visible area (only the running scene's
    // default camera culls).
    bool checkVisibility(const Mat4& transform, const Size& size);

    // Raised by every draw call; the director zeroes them before each scene render.
    void addDrawnBatches(size_t number) { _drawnBatches += number; }
    void addDrawnVertices(size_t number) { _drawnVertices += number; }
    void clearDrawStats()
    {
        _drawnBatches = 0;
        _drawnVertices = 0;
    }
    size_t getDrawnBatches() const { return _drawnBatches; }
    size_t getDrawnVertices() const { return _drawnVertices; }

    bool isRendering() const { return _isRendering; }
    GroupCommandManager* getGroupCommandManager() const { return _groupCommandManager; }

    // The director's matrix stacks, which drawing code reads its projection from; not owned.
    void setMatrixStacks(MatrixStacks* stacks) { _matrixStacks = stacks; }
    MatrixStacks* getMatrixStacks() const { return _matrixStacks; }

private:
    struct TriBatchToDraw {
        TrianglesCommand* cmd = nullptr;
        int indicesToDraw = 0;
        int offset = 0;
        // Every vertex colour of the batch ANDed: all bits set when each is opaque white.
        uint32_t colours = ~0u;
    };

    void setupBuffer();
    void setupVBOAndVAO();
    void setup2DState();
    void visitRenderQueue(int queueIndex);
    void visitGroup(int queueIndex, RenderQueue::QUEUE_GROUP group);
    void processRenderCommand(RenderCommand* command);
    void queueTriangles(TrianglesCommand* command);
    void processMeshCommand(MeshCommand* command);
    void drawBatchedTriangles();
    void uploadBatchedVertices();
    // Returns the command's vertex colours ANDed.
    uint32_t fillVerticesAndIndices(const TrianglesCommand* command);
    void closeMeshBatch();
    void clean();

    Color4F _clearColor{0.0f, 0.0f, 0.0f, 1.0f};
    std::vector<int> _commandGroupStack;
    std::vector<RenderQueue> _renderGroups;

    MeshCommand* _lastBatchedMeshCommand = nullptr;
    std::vector<TrianglesCommand*> _queuedTriangleCommands;

    // Shared by every batch of triangles: positions are transformed on the CPU while copied in.
    V3F_C4B_T2F _verts[VBO_SIZE] = {};
    GLushort _indices[INDEX_VBO_SIZE] = {};
    GLuint _buffersVAO = 0;
    GLuint _buffersVBO[2] = {0, 0};

    // Grows by a factor of 1.4 and never shrinks.
    std::vector<TriBatchToDraw> _triBatchesToDraw;
    int _filledVertex = 0;
    int _filledIndex = 0;
    // The element buffer holds the first _uploadedIndices of _indices; a batch that rewrote none
    // of them and needs no more draws from it as it is.
    int _uploadedIndices = 0;
    bool _indicesRewritten = false;
    // Queues being visited, so that a group command inside its own queue cannot recurse.
    std::vector<int> _visitingQueues;

    bool _glViewAssigned = false;
    size_t _drawnBatches = 0;
    size_t _drawnVertices = 0;
    bool _isRendering = false;
    bool _isDepthTestFor2D = false;
    MatrixStacks* _matrixStacks = nullptr;
    GroupCommandManager* _groupCommandManager = nullptr;
};

} // namespace kite
