// Render commands and the texture atlas's quad bookkeeping, without a GL context (GL calls
// made while no context is current do nothing).

#include "foundation/AutoreleasePool.h"
#include "renderer/GroupCommand.h"
#include "renderer/QuadCommand.h"
#include "renderer/RenderState.h"
#include "renderer/Renderer.h"
#include "renderer/RendererHooks.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TrianglesCommand.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kite;

namespace {

// The result points at no object: fakeState(1) is address 64 and fakeState(2) is address 128. It
// serves only as a distinct, non-null identity, so the code under test must not dereference it.
GLProgramState* fakeState(uintptr_t n)
{
    return reinterpret_cast<GLProgramState*>(n * 64);
}

// The vertices and indices are static, so the pointers in the returned struct stay valid after the
// call and every caller shares the same storage. The argument only sets indexCount; the array
// holds 12 entries, so it must not exceed 12.
TrianglesCommand::Triangles someTriangles(int indices)
{
    static V3F_C4B_T2F verts[4];
    static unsigned short indexArray[12] = {0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 1};
    TrianglesCommand::Triangles triangles;
    triangles.verts = verts;
    triangles.indices = indexArray;
    triangles.vertCount = 4;
    triangles.indexCount = indices;
    return triangles;
}

// Builds a unit square whose left edge is at x, so a test can recognise a quad later by reading
// tl.vertices.x. Only the positions are set here.
V3F_C4B_T2F_Quad quadAt(float x)
{
    V3F_C4B_T2F_Quad quad;
    quad.tl.vertices = Vec3(x, 1, 0);
    quad.bl.vertices = Vec3(x, 0, 0);
    quad.tr.vertices = Vec3(x + 1, 1, 0);
    quad.br.vertices = Vec3(x + 1, 0, 0);
    return quad;
}

} // namespace

TEST(TrianglesCommandTest, MaterialIdsFollowProgramStateTextureAndBlend)
{
    const BlendFunc alpha = BlendFunc::ALPHA_PREMULTIPLIED;
    TrianglesCommand a;
    TrianglesCommand b;
    a.init(0, 7, fakeState(1), alpha, someTriangles(6), Mat4::IDENTITY, 0);
    b.init(0, 7, fakeState(1), alpha, someTriangles(6), Mat4::IDENTITY, 0);
    EXPECT_EQ(a.getMaterialID(), b.getMaterialID());

    const uint32_t shared = a.getMaterialID();
    // Each row differs from the baseline (texture 7, state 1, premultiplied alpha) in exactly one
    // input, so a failure names the input that the id ignores. The two halves of the blend
    // function have a row each, since a digest could take in one and miss the other.
    const struct {
        const char* change;
        GLuint texture;
        GLProgramState* state;
        BlendFunc blend;
    } changes[] = {
        {"texture", 8, fakeState(1), alpha},
        {"program state", 7, fakeState(2), alpha},
        {"blend source", 7, fakeState(1), BlendFunc{GL_SRC_ALPHA, alpha.dst}},
        {"blend destination", 7, fakeState(1), BlendFunc{alpha.src, GL_ONE}},
    };
    for (const auto& c : changes) {
        b.init(0, c.texture, c.state, c.blend, someTriangles(6), Mat4::IDENTITY, 0);
        EXPECT_NE(b.getMaterialID(), shared) << c.change;
    }
    // By now b has held other ids. Going back to the first inputs must give the first id again,
    // which is what lets separate commands with equal material be recognised as equal.
    b.init(0, 7, fakeState(1), alpha, someTriangles(6), Mat4::IDENTITY, 0);
    EXPECT_EQ(b.getMaterialID(), shared) << "the id is a digest, not a counter";
}

TEST(TrianglesCommandTest, IndexCountsAreCutToWholeTrianglesAndFlagsDecide3D)
{
    TrianglesCommand command;
    EXPECT_EQ(command.getType(), RenderCommand::Type::TRIANGLES_COMMAND);
    // Before init() the id is 0.
    EXPECT_EQ(command.getMaterialID(), 0u);
    EXPECT_TRUE(command.isTransparent());
    // Seven indices make two whole triangles and one index left over, so the count drops to 6.
    command.init(0, 1, fakeState(1), BlendFunc::DISABLE, someTriangles(7), Mat4::IDENTITY,
                 RenderCommand::FLAGS_RENDER_AS_3D);
    EXPECT_EQ(command.getIndexCount(), 6);
    EXPECT_TRUE(command.is3D());
    // Eleven indices are cut to 9. The same command is used again without the 3D flag, which shows
    // that init() resets is3D() rather than leaving it set from the previous use.
    command.init(0, 1, fakeState(1), BlendFunc::DISABLE, someTriangles(11), Mat4::IDENTITY, 0);
    EXPECT_EQ(command.getIndexCount(), 9);
    EXPECT_FALSE(command.is3D());
    EXPECT_EQ(command.getDepth(), 0.0f);
}

TEST(QuadCommandTest, TheSharedIndexPatternGrowsByAQuarterAndOldBuffersLiveOn)
{
    // The shared index buffer is static state of the class, and -1 means it has not been built
    // yet. This holds only if no earlier test in the same process has initialised a QuadCommand,
    // and the later steps build on each other in the same way.
    EXPECT_EQ(QuadCommand::getSharedIndexCapacity(), -1);
    std::vector<V3F_C4B_T2F_Quad> quads(600);
    for (size_t i = 0; i < quads.size(); ++i) {
        quads[i] = quadAt(static_cast<float>(i));
    }

    // Held by pointer, like the grower below, so that a command's lifetime can be ended explicitly
    // instead of at the end of the scope.
    auto first = std::make_unique<QuadCommand>();
    first->init(0, 1u, fakeState(1), BlendFunc::DISABLE, quads.data(), 1, Mat4::IDENTITY, 0);
    // One quad needs just 6 indices, yet the first buffer has room for 2560. That is 426 quads of
    // 6 with 4 entries left over.
    EXPECT_EQ(QuadCommand::getSharedIndexCapacity(), 2560);
    EXPECT_EQ(first->getIndexSize(), 2560);
    const unsigned short* firstIndices = first->getIndices();
    // 426 whole quads of pattern; quad 425 is the last.
    EXPECT_EQ(firstIndices[425 * 6 + 0], 1700);
    // Each quad has four vertices, so quad 425 starts at vertex 425 * 4 = 1700, and its pattern 0,
    // 1, 2, 3, 2, 1 ends one past that.
    EXPECT_EQ(firstIndices[425 * 6 + 5], 1701);
    const std::vector<unsigned short> pattern = {0, 1, 2, 3, 2, 1};
    EXPECT_EQ(std::vector<unsigned short>(firstIndices, firstIndices + 6), pattern);

    // Already covered: the shared buffer is not replaced.
    QuadCommand covered;
    // 400 quads need 2400 indices, which fits in 2560, so this command must share the very same
    // pointer.
    covered.init(0, 1u, fakeState(1), BlendFunc::DISABLE, quads.data(), 400, Mat4::IDENTITY, 0);
    EXPECT_EQ(covered.getIndices(), firstIndices);

    auto grower = std::make_unique<QuadCommand>();
    // 500 quads need 3000 indices, more than 2560, so a new buffer is made with a quarter to
    // spare: 3000 * 1.25 = 3750.
    grower->init(0, 1u, fakeState(1), BlendFunc::DISABLE, quads.data(), 500, Mat4::IDENTITY, 0);
    EXPECT_EQ(QuadCommand::getSharedIndexCapacity(), 3750);
    // The count to draw follows the quads passed in (500 * 6), not the larger capacity.
    EXPECT_EQ(grower->getIndexCount(), 3000);
    EXPECT_NE(grower->getIndices(), firstIndices);
    // The first command's triangles still point at the buffer the grower now owns (ASan).
    EXPECT_EQ(first->getIndices()[6], 4);
    // The reads through first come before this point, because the old buffer belongs to the grower
    // and must not be read once the grower is gone.
    grower.reset();

    // More quads than 16-bit indices can address are cut down, never drawn past the pattern.
    std::vector<V3F_C4B_T2F_Quad> many(QuadCommand::MAX_QUADS + 10);
    QuadCommand tooMany;
    tooMany.init(0, 1u, fakeState(1), BlendFunc::DISABLE, many.data(), static_cast<ssize_t>(many.size()),
                 Mat4::IDENTITY, 0);
    EXPECT_EQ(tooMany.getIndexCount(), QuadCommand::MAX_QUADS * 6);
    // Whatever the cut, the indices to draw must lie inside the shared buffer.
    EXPECT_LE(tooMany.getIndexCount(), QuadCommand::getSharedIndexCapacity());
}

TEST(GroupCommandTest, ReleasedIdsAreHandedOutAgainLastFirst)
{
    Renderer renderer;
    // GroupCommand is constructed without a renderer and reaches one through this hook. The lambda
    // refers to a local, so the hook has to be reset before the test returns.
    rendererHooks().renderer = [&renderer] { return &renderer; };
    GroupCommandManager* manager = renderer.getGroupCommandManager();
    const int a = manager->getGroupID();
    const int b = manager->getGroupID();
    const int c = manager->getGroupID();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(c, 3);
    // Ids 1 and 3 go back in that order and come out as 3, then 1: released ids behave as a stack
    // and are used before any new number.
    manager->releaseGroupID(a);
    manager->releaseGroupID(c);
    EXPECT_EQ(manager->getGroupID(), c);
    EXPECT_EQ(manager->getGroupID(), a);
    (void)b;

    // A group command re-initialised every frame keeps its queue.
    GroupCommand group;
    // The id already exists before init() is called. If init() took another one, each frame's
    // re-initialisation would use up one more render queue.
    const int id = group.getRenderQueueID();
    group.init(1.0f);
    EXPECT_EQ(group.getRenderQueueID(), id);
    EXPECT_EQ(group.getType(), RenderCommand::Type::GROUP_COMMAND);
    EXPECT_EQ(group.getGlobalOrder(), 1.0f);
    rendererHooks() = RendererHooks();
}

TEST(TextureAtlasTest, QuadsAreEditedInMemoryAndMarkTheAtlasDirty)
{
    // A null texture is accepted, which lets the quad array be tested without any image.
    TextureAtlas* atlas = TextureAtlas::createWithTexture(nullptr, 8);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getCapacity(), 8);
    EXPECT_EQ(atlas->getTotalQuads(), 0);

    const V3F_C4B_T2F_Quad five = quadAt(5);
    // Writing at index 5 of an empty atlas raises the total to index + 1 = 6, so the slots below
    // it count as quads although nobody wrote them.
    atlas->updateQuad(&five, 5);
    EXPECT_EQ(atlas->getTotalQuads(), 6);
    atlas->removeAllQuads();
    for (int i = 0; i < 3; ++i) {
        const V3F_C4B_T2F_Quad quad = quadAt(static_cast<float>(i));
        // Here the index equals the current total, so each update appends; the quads end up with x
        // = 0, 1, 2.
        atlas->updateQuad(&quad, i);
    }
    const V3F_C4B_T2F_Quad inserted = quadAt(42);
    // Inserting at the front moves the others up by one: 42, 0, 1, 2.
    atlas->insertQuad(&inserted, 0);
    EXPECT_EQ(atlas->getTotalQuads(), 4);
    EXPECT_EQ(atlas->getQuads()[0].tl.vertices.x, 42);
    EXPECT_EQ(atlas->getQuads()[3].tl.vertices.x, 2);

    atlas->removeQuadAtIndex(3); // the last one: only the total changes
    EXPECT_EQ(atlas->getTotalQuads(), 3);
    // What remains is 42, 0, 1, so the quads before the removed one have not moved.
    EXPECT_EQ(atlas->getQuads()[2].tl.vertices.x, 1);

    // A full atlas refuses an insert instead of writing past its quads.
    for (int i = atlas->getTotalQuads(); i < 8; ++i) {
        // Five inserts take the total from 3 to the capacity of 8.
        atlas->insertQuad(&inserted, 0);
    }
    EXPECT_EQ(atlas->getTotalQuads(), 8);
    atlas->insertQuad(&inserted, 0);
    EXPECT_EQ(atlas->getTotalQuads(), 8);

    // Shrinking below the number of quads in use cuts the total as well, from 8 to 2.
    ASSERT_TRUE(atlas->resizeCapacity(2));
    EXPECT_EQ(atlas->getTotalQuads(), 2);
    EXPECT_EQ(atlas->getCapacity(), 2);
    // Growing again leaves the total at 2 and adds empty slots; index 15 is the last of them.
    ASSERT_TRUE(atlas->resizeCapacity(16));
    EXPECT_EQ(atlas->getQuads()[15].br.vertices.x, 0) << "new slots are zeroed";
    EXPECT_EQ(atlas->getDescription(), "<TextureAtlas | totalQuads = 2>");
    // The atlas is never released by hand, so emptying the pool is what lets it go. It must not be
    // used after this.
    PoolManager::getInstance()->getCurrentPool()->clear();
}

namespace {

// A pass, technique or material: any state of a chain.
class ChainState : public RenderState {
public:
    ChainState() = default;
};

} // namespace

TEST(RenderStateTest, BindingAStateAppliesItsChainFromTheRootDown)
{
    RenderState::initialize();
    RenderState::StateBlock* defaults = RenderState::StateBlock::getDefaultState();
    ChainState material;
    ChainState pass;
    // The material becomes the root of the chain and the pass its leaf, so a bind of the pass has
    // to take in both blocks.
    pass.setParent(&material);
    RenderState::StateBlock* materialBlock = RenderState::StateBlock::create();
    materialBlock->setDepthWrite(true);
    materialBlock->setBlendSrc(GL_SRC_ALPHA);
    materialBlock->setBlendDst(GL_ONE);
    material.setStateBlock(materialBlock);
    RenderState::StateBlock* passBlock = RenderState::StateBlock::create();
    // The pass sets nothing but blending. A depth write found after the bind can therefore only
    // have come from the material.
    passBlock->setBlendSrc(GL_ONE);
    passBlock->setBlendDst(GL_ONE_MINUS_SRC_ALPHA);
    pass.setStateBlock(passBlock);

    pass.bind();
    // The pass comes last, so its blend function wins; the material's depth write stays.
    EXPECT_EQ(defaults->getBlendSrc(), static_cast<GLenum>(GL_ONE));
    EXPECT_EQ(defaults->getBlendDst(), static_cast<GLenum>(GL_ONE_MINUS_SRC_ALPHA));
    EXPECT_TRUE(defaults->isDepthWrite());
    // The mask limits the check to these two bits, so other bits that the bind records do not
    // matter here.
    EXPECT_EQ(defaults->getBits() & (RenderState::StateBlock::RS_BLEND_FUNC | RenderState::StateBlock::RS_DEPTH_WRITE),
              RenderState::StateBlock::RS_BLEND_FUNC | RenderState::StateBlock::RS_DEPTH_WRITE);

    // A chain that overrides nothing puts the GL defaults back.
    ChainState plain;
    // This state has neither a parent nor a block, so binding it must undo what the previous chain
    // left in the default block.
    plain.bind();
    EXPECT_FALSE(defaults->isDepthWrite());
    EXPECT_EQ(defaults->getBlendSrc(), static_cast<GLenum>(GL_ONE));
    EXPECT_EQ(defaults->getBlendDst(), static_cast<GLenum>(GL_ZERO));
    // GL_ONE / GL_ZERO switches blending off, which the default block records as a change.
    EXPECT_EQ(defaults->getBits(), RenderState::StateBlock::RS_BLEND);
    EXPECT_FALSE(defaults->isBlend());

    // Both states are locals that live on past finalize(), so they give up their blocks first; the
    // pool is emptied next, and the shared render state is torn down last.
    material.setStateBlock(nullptr);
    pass.setStateBlock(nullptr);
    PoolManager::getInstance()->getCurrentPool()->clear();
    RenderState::finalize();
}
