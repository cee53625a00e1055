/*
 * Sorts the commands queued during a frame and turns them into GL calls. addCommand files a
 * command by global order and kind in the queue on top of the group stack; render sorts the
 * queues, walks queue 0, reaches others through group commands, then empties them. Triangles are
 * held back as pointers and copied into the shared arrays when a draw is due, while a run of mesh
 * commands of one material keeps a batch open. At most one of the two is pending, and flush ends
 * both before a state change or a command that makes its own GL calls. Drawing relies on the
 * buffers that initGLView creates.
 */
#include "renderer/Renderer.h"

#include "foundation/Configuration.h"
#include "foundation/Log.h"
#include "platform/DirectorHooks.h"
#include "platform/GLView.h"
#include "renderer/BatchCommand.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLExtensions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/GroupCommand.h"
#include "renderer/MeshCommand.h"
#include "renderer/PrimitiveCommand.h"
#include "renderer/QuadLayout.h"
#include "renderer/RenderCamera.h"
#include "renderer/RenderState.h"
#include "renderer/TrianglesCommand.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

namespace kite {

namespace {

// The callers test for null, so the GL flags are still set when there is no default block.
RenderState::StateBlock* defaults()
{
    return RenderState::StateBlock::getDefaultState();
}

// Has to be at least 1: drawBatchedTriangles writes entry 0 before it looks at the table's size.
constexpr int kInitialBatchTableCapacity = 500;

// GL and the default state block are set alike, so that state blocks restore from the truth.
void applyGroupState(bool depthTest, bool depthWrite, bool blend, bool cullFace)
{
    depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    glDepthMask(depthWrite ? GL_TRUE : GL_FALSE);
    blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    cullFace ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
    if (RenderState::StateBlock* d = defaults()) {
        d->setDepthTest(depthTest);
        d->setDepthWrite(depthWrite);
        d->setBlend(blend);
        d->setCullFace(cullFace);
    }
}

// The sprites' own program state and its texture-only variant, looked up once per draw of the
// queued triangles and only when a batch of opaque white vertices asks.
class TextureOnlyVariant {
public:
    // The variant in place of `state` when it is the sprites' own, else null.
    GLProgramState* insteadOf(GLProgramState* state)
    {
        if (!_resolved) {
            resolve();
        }
        // The test of state keeps a null state from matching _plain while that is null too.
        return state && state == _plain ? _variant : nullptr;
    }

private:
    void resolve()
    {
        // Set before the lookup, so a missing program cache is not asked again during the same
        // draw.
        _resolved = true;
        // Static, so the two key strings are built once and not at each draw.
        static const std::string plainKey(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
        static const std::string variantKey(GLProgram::SHADER_NAME_POSITION_TEXTURE_NO_MVP);
        if (GLProgramCache::getInstance()) {
            _plain = GLProgramState::getOrCreateWithGLProgramName(plainKey);
            _variant = GLProgramState::getOrCreateWithGLProgramName(variantKey);
        }
    }

    bool _resolved = false;
    GLProgramState* _plain = nullptr;
    GLProgramState* _variant = nullptr;
};

} // namespace

// ---- RenderQueue ------------------------------------------------------------------------------

void RenderQueue::push_back(RenderCommand* command)
{
    // The sign of the global order decides first. A 3D command with a nonzero order therefore
    // lands in a group that is drawn with the 2D state, and 3D-ness and transparency count only at
    // order 0.
    const float z = command->getGlobalOrder();
    if (z < 0) {
        _commands[GLOBALZ_NEG].push_back(command);
    } else if (z > 0) {
        _commands[GLOBALZ_POS].push_back(command);
    } else if (!command->is3D()) {
        _commands[GLOBALZ_ZERO].push_back(command);
    } else if (command->isTransparent()) {
        _commands[TRANSPARENT_3D].push_back(command);
    } else {
        _commands[OPAQUE_3D].push_back(command);
    }
}

ssize_t RenderQueue::size() const
{
    // Counts the five groups of this queue; commands in queues that its group commands lead to are
    // not included.
    size_t total = 0;
    for (const auto& group : _commands) {
        total += group.size();
    }
    return static_cast<ssize_t>(total);
}

void RenderQueue::sort()
{
    // Strictly less, as std::stable_sort requires: two commands of equal order must compare false
    // both ways. The zero and opaque groups are not sorted and keep their arrival order.
    auto byGlobalOrder = [](const RenderCommand* a, const RenderCommand* b) {
        return a->getGlobalOrder() < b->getGlobalOrder();
    };
    std::stable_sort(_commands[GLOBALZ_NEG].begin(), _commands[GLOBALZ_NEG].end(), byGlobalOrder);
    std::stable_sort(_commands[GLOBALZ_POS].begin(), _commands[GLOBALZ_POS].end(), byGlobalOrder);
    // Farthest first.
    std::stable_sort(_commands[TRANSPARENT_3D].begin(), _commands[TRANSPARENT_3D].end(),
                     [](const RenderCommand* a, const RenderCommand* b) { return a->getDepth() > b->getDepth(); });
}

void RenderQueue::clear()
{
    // Drops the pointers and leaves the commands themselves alone, as the queue does not own them.
    for (auto& group : _commands) {
        group.clear();
    }
}

void RenderQueue::saveRenderState()
{
    // The flags are kept in the queue itself, so a second visit nested inside the first would
    // overwrite them; visitRenderQueue refuses such a visit.
    _isDepthEnabled = glIsEnabled(GL_DEPTH_TEST) != GL_FALSE;
    _isCullEnabled = glIsEnabled(GL_CULL_FACE) != GL_FALSE;
    _isDepthWrite = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &_isDepthWrite);
}

void RenderQueue::restoreRenderState()
{
    _isCullEnabled ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
    _isDepthEnabled ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    glDepthMask(_isDepthWrite);
    // The default block gets the same values as GL, or later state blocks would restore from flags
    // that no longer hold.
    if (RenderState::StateBlock* d = defaults()) {
        d->setCullFace(_isCullEnabled);
        d->setDepthTest(_isDepthEnabled);
        d->setDepthWrite(_isDepthWrite != GL_FALSE);
    }
}

// ---- Renderer ---------------------------------------------------------------------------------

Renderer::Renderer()
{
    // The non-throwing new leaves the pointer null when memory runs out.
    _groupCommandManager = new (std::nothrow) GroupCommandManager(this);
    // Queue 0 is the main queue: it is where commands go while no group is pushed, and where
    // render starts.
    _commandGroupStack.push_back(0);
    _renderGroups.emplace_back();
    _queuedTriangleCommands.reserve(64);
    _triBatchesToDraw.resize(kInitialBatchTableCapacity);
}

Renderer::~Renderer()
{
    _renderGroups.clear();
    KITE_SAFE_RELEASE(_groupCommandManager);
    // Without initGLView no buffers were made, and there may be no GL context to call into.
    if (_glViewAssigned) {
        glDeleteBuffers(2, _buffersVBO);
        const GL::Extensions& gl = GL::extensions();
        if (Configuration::getInstance()->supportsVertexArrayObject() && gl.deleteVertexArrays) {
            gl.deleteVertexArrays(1, &_buffersVAO);
            GL::bindVAO(0);
        }
    }
}

void Renderer::initGLView()
{
    setupBuffer();
    // Set after the buffers exist, because render takes this flag as leave to draw. Call this
    // once: a second call would overwrite the buffer names without deleting the old buffers.
    _glViewAssigned = true;
}

void Renderer::setupBuffer()
{
    if (Configuration::getInstance()->supportsVertexArrayObject() && GL::extensions().genVertexArrays) {
        setupVBOAndVAO();
    } else {
        // _buffersVAO stays 0 on this path, which is how the drawing code tells the two paths
        // apart. With _uploadedIndices at 0, the first batch that has indices uploads them.
        glGenBuffers(2, _buffersVBO);
        _uploadedIndices = 0;
    }
}

void Renderer::setupVBOAndVAO()
{
    GL::extensions().genVertexArrays(1, &_buffersVAO);
    // While the array is bound it records the attribute layout and the element buffer binding, so
    // both are set up between here and the unbinding below.
    GL::bindVAO(_buffersVAO);
    glGenBuffers(2, _buffersVBO);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    // An attribute pointer refers to the array buffer bound at the time, so the vertex buffer has
    // to be bound already.
    describeQuadVertexArray();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    // Uploads the whole array, 65536 * 6 / 4 = 98304 indices, so that the buffer and _indices
    // agree from the start and the two fields below can say so.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(_indices), _indices, GL_STATIC_DRAW);
    _uploadedIndices = INDEX_VBO_SIZE;
    _indicesRewritten = false;
    // Unbound before the element buffer is: the other way round, the vertex array would record
    // element buffer 0 and lose its indices.
    GL::bindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void Renderer::addCommand(RenderCommand* command)
{
    // The queue number is used as an index without a check, so pushGroup must be given 0 or a
    // number from createRenderQueue.
    _renderGroups[static_cast<size_t>(_commandGroupStack.back())].push_back(command);
}

void Renderer::pushGroup(int renderQueueID)
{
    _commandGroupStack.push_back(renderQueueID);
}

void Renderer::popGroup()
{
    // The main queue stays at the bottom whatever the callers do.
    if (_commandGroupStack.size() > 1) {
        _commandGroupStack.pop_back();
    }
}

int Renderer::createRenderQueue()
{
    // May move the queues in memory, so a reference to a queue must not be held across this call;
    // the number returned stays good, because single queues are not removed.
    _renderGroups.emplace_back();
    return static_cast<int>(_renderGroups.size()) - 1;
}

void Renderer::render()
{
    _isRendering = true;
    if (_glViewAssigned) {
        // Queues that no group command leads to are sorted and emptied as well, but not drawn.
        for (RenderQueue& queue : _renderGroups) {
            queue.sort();
        }
        visitRenderQueue(0);
    }
    clean();
    _isRendering = false;
}

void Renderer::clean()
{
    for (RenderQueue& queue : _renderGroups) {
        queue.clear();
    }
    // Normally empty by now, as each visited group ends in a flush; clearing again keeps pointers
    // to this frame's commands from reaching the next one.
    _queuedTriangleCommands.clear();
    _filledVertex = 0;
    _filledIndex = 0;
    _lastBatchedMeshCommand = nullptr;
}

void Renderer::setup2DState()
{
    // 2D content writes depth exactly when it tests depth; it is blended, and both faces are
    // drawn.
    applyGroupState(_isDepthTestFor2D, _isDepthTestFor2D, true, false);
}

void Renderer::visitGroup(int queueIndex, RenderQueue::QUEUE_GROUP group)
{
    // By index, re-reading the queue each time: a command may add a render queue while it runs.
    for (size_t i = 0; i < _renderGroups[static_cast<size_t>(queueIndex)].getSubQueue(group).size(); ++i) {
        processRenderCommand(_renderGroups[static_cast<size_t>(queueIndex)].getSubQueue(group)[i]);
    }
    // Held-back triangles have to be drawn while this group's GL state is still set.
    flush();
}

void Renderer::visitRenderQueue(int queueIndex)
{
    if (queueIndex < 0 || static_cast<size_t>(queueIndex) >= _renderGroups.size()) {
        return;
    }
    // A queue that leads back to itself, directly or through others, would recurse without end.
    if (std::find(_visitingQueues.begin(), _visitingQueues.end(), queueIndex) != _visitingQueues.end()) {
        log("Renderer: render queue %d is already being drawn; its group command is skipped", queueIndex);
        return;
    }
    _visitingQueues.push_back(queueIndex);
    _renderGroups[static_cast<size_t>(queueIndex)].saveRenderState();
    // Looks the queue up by number at each call, since a command that ran in between may have
    // caused the queues to move.
    auto has = [this, queueIndex](RenderQueue::QUEUE_GROUP group) {
        return !_renderGroups[static_cast<size_t>(queueIndex)].getSubQueue(group).empty();
    };

    if (has(RenderQueue::GLOBALZ_NEG)) {
        setup2DState();
        visitGroup(queueIndex, RenderQueue::GLOBALZ_NEG);
    }
    if (has(RenderQueue::OPAQUE_3D)) {
        // Opaque geometry goes first and writes depth, so that transparent geometry behind it is
        // rejected later.
        applyGroupState(true, true, false, true);
        visitGroup(queueIndex, RenderQueue::OPAQUE_3D);
    }
    if (has(RenderQueue::TRANSPARENT_3D)) {
        // Depth is tested but not written: transparent surfaces are hidden by opaque ones yet do
        // not hide one another, and the farthest-first sort makes them blend in order.
        applyGroupState(true, false, true, true);
        visitGroup(queueIndex, RenderQueue::TRANSPARENT_3D);
    }
    if (has(RenderQueue::GLOBALZ_ZERO)) {
        setup2DState();
        visitGroup(queueIndex, RenderQueue::GLOBALZ_ZERO);
    }
    if (has(RenderQueue::GLOBALZ_POS)) {
        setup2DState();
        visitGroup(queueIndex, RenderQueue::GLOBALZ_POS);
    }

    // Puts back what the surrounding queue had set, as its remaining commands count on it.
    _renderGroups[static_cast<size_t>(queueIndex)].restoreRenderState();
    _visitingQueues.pop_back();
}

void Renderer::processRenderCommand(RenderCommand* command)
{
    switch (command->getType()) {
    case RenderCommand::Type::TRIANGLES_COMMAND:
        // An open mesh batch is closed first, so its closing work comes before the triangles that
        // follow it.
        closeMeshBatch();
        queueTriangles(static_cast<TrianglesCommand*>(command));
        break;
    case RenderCommand::Type::MESH_COMMAND:
        processMeshCommand(static_cast<MeshCommand*>(command));
        break;
    case RenderCommand::Type::GROUP_COMMAND:
        // What is pending was queued earlier and must reach GL before the nested queue draws. The
        // cases below flush for the same reason.
        flush();
        visitRenderQueue(static_cast<GroupCommand*>(command)->getRenderQueueID());
        break;
    case RenderCommand::Type::CUSTOM_COMMAND:
        flush();
        static_cast<CustomCommand*>(command)->execute();
        break;
    case RenderCommand::Type::BATCH_COMMAND:
        flush();
        static_cast<BatchCommand*>(command)->execute();
        break;
    case RenderCommand::Type::PRIMITIVE_COMMAND:
        flush();
        static_cast<PrimitiveCommand*>(command)->execute();
        break;
    default:
        log("Renderer: render command kind %d is not drawn", static_cast<int>(command->getType()));
        break;
    }
}

void Renderer::queueTriangles(TrianglesCommand* command)
{
    const int vertices = command->getVertexCount();
    const int indices = command->getIndexCount();
    // The shared arrays are all the room there is; a command that cannot fit even alone is
    // dropped rather than copied past them.
    if (vertices < 0 || indices < 0 || vertices > VBO_SIZE || indices > INDEX_VBO_SIZE ||
        (vertices > 0 && !command->getVertices()) || (indices > 0 && !command->getIndices())) {
        log("Renderer: a triangles command of %d vertices and %d indices does not fit the batch arrays (%d, %d) "
            "and is skipped",
            vertices, indices, VBO_SIZE, INDEX_VBO_SIZE);
        return;
    }
    // The new command would overflow, so what is queued is drawn first. With 65000 vertices
    // waiting, another 1000 make 66000, above 65536; the draw resets the counts and the command
    // starts a new load at 1000. An exact fit is accepted.
    if (_filledVertex + vertices > VBO_SIZE || _filledIndex + indices > INDEX_VBO_SIZE) {
        drawBatchedTriangles();
    }
    // Only the pointer is kept and the vertices are copied at the draw, so the command's data must
    // stay unchanged until then. The two counts merely reserve room for now.
    _queuedTriangleCommands.push_back(command);
    _filledVertex += vertices;
    _filledIndex += indices;
}

void Renderer::processMeshCommand(MeshCommand* command)
{
    // Triangles queued earlier have to appear before this mesh.
    drawBatchedTriangles();
    // Same material as the open batch: the state set by preBatchDraw still holds, so drawing is
    // enough.
    if (!command->isSkipBatching() && _lastBatchedMeshCommand &&
        _lastBatchedMeshCommand->getMaterialID() == command->getMaterialID()) {
        command->batchDraw();
        return;
    }
    closeMeshBatch();
    if (command->isSkipBatching()) {
        command->execute();
    } else {
        command->preBatchDraw();
        command->batchDraw();
        // The batch's first command stays here while others join, so postBatchDraw is called on
        // the command that did preBatchDraw.
        _lastBatchedMeshCommand = command;
    }
}

void Renderer::closeMeshBatch()
{
    if (_lastBatchedMeshCommand) {
        _lastBatchedMeshCommand->postBatchDraw();
        _lastBatchedMeshCommand = nullptr;
    }
}

void Renderer::flush()
{
    // The order of these two does not matter, because queuing one kind ends the other.
    drawBatchedTriangles();
    closeMeshBatch();
}

uint32_t Renderer::fillVerticesAndIndices(const TrianglesCommand* command)
{
    const int vertexCount = command->getVertexCount();
    V3F_C4B_T2F* out = _verts + _filledVertex;
    if (vertexCount > 0) {
        std::memcpy(static_cast<void*>(out), command->getVertices(), sizeof(V3F_C4B_T2F) * static_cast<size_t>(vertexCount));
    }
    const float* m = command->getModelView().m;
    // Starts with all bits set, the neutral value of AND, so a command without vertices does not
    // spoil its batch. One vertex of half alpha clears bits for good.
    uint32_t colours = ~0u;
    for (int i = 0; i < vertexCount; ++i) {
        uint32_t colour;
        // Copied as bytes, since reading the colour through an integer pointer would break the
        // aliasing rules.
        std::memcpy(&colour, &out[i].colors, sizeof(colour));
        colours &= colour;
        Vec3& p = out[i].vertices;
        // Saved first, as each component of the result needs the old x, y and z.
        const float x = p.x;
        const float y = p.y;
        const float z = p.z;
        // Column-major, with the translation in m[12] to m[14]: moved by (10, 20, 0), the point
        // (1, 2, 0) becomes (11, 22, 0). The bottom row is left out, so the matrix has to be
        // affine.
        p.x = m[0] * x + m[4] * y + m[8] * z + m[12];
        p.y = m[1] * x + m[5] * y + m[9] * z + m[13];
        p.z = m[2] * x + m[6] * y + m[10] * z + m[14];
    }
    const int indexCount = command->getIndexCount();
    const unsigned short* indices = command->getIndices();
    GLushort* outIndices = _indices + _filledIndex;
    // A command's indices count from its own first vertex. With 8 vertices already copied, its
    // index 3 becomes 11.
    const GLushort base = static_cast<GLushort>(_filledVertex);
    unsigned rewritten = 0;
    for (int i = 0; i < indexCount; ++i) {
        const GLushort index = static_cast<GLushort>(base + indices[i]);
        // The XOR is nonzero where the new index differs from the one already there, so the flag
        // stays clear when the same indices are written again.
        rewritten |= outIndices[i] ^ index;
        outIndices[i] = index;
    }
    _indicesRewritten = _indicesRewritten || rewritten != 0;
    _filledVertex += vertexCount;
    _filledIndex += indexCount;
    return colours;
}

void Renderer::drawBatchedTriangles()
{
    if (_queuedTriangleCommands.empty()) {
        return;
    }
    // Counted again from zero: queueTriangles used these to reserve room, and now they are the
    // positions copied to.
    _filledVertex = 0;
    _filledIndex = 0;
    _triBatchesToDraw[0] = TriBatchToDraw{};
    int batchesTotal = 0;
    // Wider than any material id, so that -1 matches none.
    int64_t prevMaterialID = -1;
    bool first = true;
    for (TrianglesCommand* command : _queuedTriangleCommands) {
        const uint32_t colours = fillVerticesAndIndices(command);
        const bool batchable = !command->isSkipBatching();
        const int64_t materialID = command->getMaterialID();
        TriBatchToDraw* batch = &_triBatchesToDraw[static_cast<size_t>(batchesTotal)];
        // Three commands with materials A, A, B and 6, 12 and 6 indices give two batches: offset 0
        // with 18 indices, then offset 18 with 6.
        if (batchable && (first || materialID == prevMaterialID)) {
            batch->indicesToDraw += command->getIndexCount();
            // The material is applied through the last command of the batch, which can stand for
            // the rest because their ids are equal.
            batch->cmd = command;
            batch->colours &= colours;
        } else {
            // The very first command uses entry 0 as it is, which was reset above and so has
            // offset 0.
            if (!first) {
                ++batchesTotal;
                TriBatchToDraw* previous = batch;
                batch = &_triBatchesToDraw[static_cast<size_t>(batchesTotal)];
                batch->offset = previous->offset + previous->indicesToDraw;
            }
            batch->cmd = command;
            batch->indicesToDraw = command->getIndexCount();
            batch->colours = colours;
        }
        // Keeps a free entry after the current one: at 500 entries the table grows to 700 once
        // entry 499 is in use. Growing moves the entries, so batch is looked up anew for each
        // command.
        if (batchesTotal + 1 >= static_cast<int>(_triBatchesToDraw.size())) {
            _triBatchesToDraw.resize(static_cast<size_t>(_triBatchesToDraw.size() * 1.4));
        }
        // After a command that must stay alone, -1 makes the next one open its own batch as well.
        prevMaterialID = batchable ? materialID : -1;
        first = false;
    }

    // The vertices of every batch go up together, before the first draw reads them.
    uploadBatchedVertices();
    // Colour times texture is the texture itself where every colour is opaque white; the
    // variant leaves the multiply and its varying out, which a software rasteriser pays for at
    // every pixel.
    TextureOnlyVariant textureOnly;
    for (int i = 0; i <= batchesTotal; ++i) {
        const TriBatchToDraw& batch = _triBatchesToDraw[static_cast<size_t>(i)];
        // Null leaves the command's own program state in use.
        batch.cmd->useMaterial(batch.colours == ~0u ? textureOnly.insteadOf(batch.cmd->getGLProgramState()) : nullptr);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch.indicesToDraw), GL_UNSIGNED_SHORT,
                       reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(batch.offset) * sizeof(GLushort)));
        _drawnBatches++;
        _drawnVertices += static_cast<size_t>(batch.indicesToDraw);
    }

    // Unbinding the vertex array takes its element buffer binding along, so the buffers need
    // unbinding only on the other path.
    if (_buffersVAO) {
        GL::bindVAO(0);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    _queuedTriangleCommands.clear();
    _filledVertex = 0;
    _filledIndex = 0;
}

void Renderer::uploadBatchedVertices()
{
    const size_t vertexBytes = sizeof(V3F_C4B_T2F) * static_cast<size_t>(_filledVertex);
    // Every batch hands its vertices over in one call that makes a fresh store, so nothing waits
    // for the draws still reading the last one; an empty store filled through a mapping would
    // have Mesa clear it before the copy.
    if (_buffersVAO) {
        // The vertex array already knows the layout, and refilling a buffer keeps its name, so the
        // attributes need not be described again.
        GL::bindVAO(_buffersVAO);
        glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexBytes), _verts, GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexBytes), _verts, GL_DYNAMIC_DRAW);
        // With no vertex array to remember them, the attributes are enabled and pointed anew,
        // after the vertex buffer is bound.
        GL::enableVertexAttribs(7);
        pointAttributesAtQuadVertices();
    }
    // Comes after the vertex array is bound, since this binding belongs to it; it stays bound for
    // the draws.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    // Quads index alike frame after frame: uploading them again each batch would make the driver
    // wait for the draws still reading the buffer.
    if (_indicesRewritten || _filledIndex > _uploadedIndices) {
        const auto bytes = static_cast<GLsizeiptr>(sizeof(GLushort) * static_cast<size_t>(_filledIndex));
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytes, _indices, GL_STATIC_DRAW);
        _uploadedIndices = _filledIndex;
        _indicesRewritten = false;
    }
}

void Renderer::clear()
{
    // glClear leaves the depth buffer untouched while depth writes are masked off.
    glDepthMask(GL_TRUE);
    glClearColor(_clearColor.r, _clearColor.g, _clearColor.b, _clearColor.a);
    // Stencil too, though nothing keeps it from frame to frame: clearing only the depth half of a
    // packed depth-stencil buffer keeps the stencil half of every pixel, which costs Mesa more
    // than clearing both (over a millisecond a frame at the game's size).
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDepthMask(GL_FALSE);
    if (RenderState::StateBlock* d = defaults()) {
        d->setDepthWrite(false);
    }
}

void Renderer::setDepthTest(bool enable)
{
    if (enable) {
        // 1.0 is the far end of the depth range, so the first fragment at a pixel passes; with
        // GL_LEQUAL, content drawn later at equal depth passes too.
        glClearDepthf(1.0f);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        if (RenderState::StateBlock* d = defaults()) {
            d->setDepthTest(true);
            d->setDepthFunction(GL_LEQUAL);
        }
    } else {
        glDisable(GL_DEPTH_TEST);
        if (RenderState::StateBlock* d = defaults()) {
            d->setDepthTest(false);
        }
    }
    _isDepthTestFor2D = enable;
}

bool Renderer::checkVisibility(const Mat4& transform, const Size& size)
{
    const RenderCamera* camera = RenderCamera::getVisiting();
    // With no visiting camera, or one that does not cull, the node counts as visible.
    if (!camera || !camera->cullsToVisibleArea()) {
        return true;
    }
    Rect visible;
    DirectorHooks& hooks = directorHooks();
    if (GLView* view = hooks.openGLView ? hooks.openGLView() : nullptr) {
        visible = Rect(view->getVisibleOrigin(), view->getVisibleSize());
    }

    // The node's centre in its own space, which is then taken to the screen.
    const float hx = size.width * 0.5f;
    const float hy = size.height * 0.5f;
    Vec3 centre;
    transform.transformVector(hx, hy, 0.0f, 1.0f, &centre);
    const Vec2 onScreen = camera->project(centre);

    const float* m = transform.m;
    // Half the width of the transformed box, from two neighbouring corners; the opposite ones
    // mirror them. A 100 by 50 node turned by 45 degrees gives the larger of 17.7 and 53.0.
    const float w = std::max(std::fabs(m[0] * hx + m[4] * hy), std::fabs(m[0] * hx - m[4] * hy));
    const float h = std::max(std::fabs(m[1] * hx + m[5] * hy), std::fabs(m[1] * hx - m[5] * hy));
    // Growing the area by the half extents on each side turns the test of box against area into
    // one of point against area. It may keep a node just outside, as the box is taken upright.
    visible.origin.x -= w;
    visible.origin.y -= h;
    visible.size.width += w * 2;
    visible.size.height += h * 2;
    return visible.containsPoint(onScreen);
}

} // namespace kite
