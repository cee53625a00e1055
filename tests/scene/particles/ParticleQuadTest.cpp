// The quads of a particle system without a GL context: corners, colours and texture
// coordinates of one particle, resizing, and the batch branches over a small atlas holder.

#include "scene/SheetFixtures.h"
#include "scene/particles/ParticleTestSupport.h"
#include "scene/SpriteTestSupport.h"

#include "scene/particles/ParticleSystemQuad.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"

using namespace kite;
using namespace kite_test;

namespace {

// The batch the systems' batch branches write into: only an atlas.
class AtlasHolder : public ParticleBatch {
public:
    explicit AtlasHolder(Texture2D* texture, int capacity)
    {
        // The holder owns the reference that comes with new, and its destructor gives it up.
        _atlas = new TextureAtlas();
        _atlas->initWithTexture(texture, capacity);
    }
    // The holder lives on a test's stack while a system keeps a pointer to it, so the tests call
    // setBatchNode(nullptr) before it goes out of scope.
    ~AtlasHolder() override { _atlas->release(); }
    TextureAtlas* getTextureAtlas() const override { return _atlas; }

private:
    TextureAtlas* _atlas = nullptr;
};

// Tests of the quad arrays that work on one motionless particle in a system with four slots. Its
// corners can be worked out by hand: centre (100, 50) and size 10 give 95 to 105 across and 45 to
// 55 up.
class ParticleQuadTest : public SpriteTest {
protected:
    // One steady particle: size 10, no motion, grouped so that its centre is its position.
    ParticleSystemQuad* oneParticle(float rotation, const Color4F& colour)
    {
        // Start and end rotation are equal, so age does not turn the particle, and the finish size
        // of -1 keeps the start size. Four particles over a life of 10 leave three spare slots and
        // a rate of 0.4.
        const std::vector<Key> keys = std::vector<Key>{integer("maxParticles", 4), real("particleLifespan", 10),
                                                       real("startParticleSize", 10), real("finishParticleSize", -1),
                                                       real("rotationStart", rotation), real("rotationEnd", rotation)}
                                      + colour_keys(colour);
        ParticleSystemQuad* system = ParticleSystemQuad::create(dir.write("one.plist", definition(keys)));
        // Not an ASSERT, because those return without a value and this method has to return the
        // system.
        EXPECT_NE(system, nullptr);
        system->setPositionType(ParticleSystem::PositionType::GROUPED);
        system->setSourcePosition(Vec2(100, 50));
        // Emission is stopped before the particle is added by hand, so later updates add no
        // others. The source position is set earlier still, because a particle takes it when it is
        // added.
        system->stopSystem();
        system->addParticles(1);
        // A step of zero length writes the quad without ageing the particle.
        system->update(0);
        return system;
    }
    static std::vector<Key> colour_keys(const Color4F& c)
    {
        return colour("startColor", c.r, c.g, c.b, c.a) + colour("finishColor", c.r, c.g, c.b, c.a);
    }

    ScratchDir dir;
};

::testing::AssertionResult at(const V3F_C4B_T2F& v, float x, float y)
{
    if (std::fabs(v.vertices.x - x) < 1e-4f && std::fabs(v.vertices.y - y) < 1e-4f) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << v.vertices.x << ", " << v.vertices.y << ") is not (" << x << ", "
                                         << y << ")";
}

} // namespace

TEST_F(ParticleQuadTest, AParticlesQuadHasItsCornersColourAndTextureCoordinates)
{
    // The colours are cut and not rounded: 0.5 * 255 = 127.5 becomes 127. Premultiplied, red is 1
    // * 0.5 * 255, again 127, and green is 0.5 * 0.5 * 255 = 63.75, which becomes 63, while alpha
    // stays 127.
    const struct {
        const char* name;
        float rotation;
        bool premultiply;
        Vec2 tl, bl, tr, br;
        Color4B colour;
    } cases[] = {
        {"upright", 0, false, {95, 55}, {95, 45}, {105, 55}, {105, 45}, {255, 127, 0, 127}},
        // Turned clockwise on screen: the bottom-left corner is now at the top left.
        {"turned 90", 90, false, {105, 55}, {95, 55}, {105, 45}, {95, 45}, {255, 127, 0, 127}},
        {"premultiplied", 0, true, {95, 55}, {95, 45}, {105, 55}, {105, 45}, {127, 63, 0, 127}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSystemQuad* system = oneParticle(c.rotation, Color4F(1, 0.5f, 0, 0.5f));
        system->setOpacityModifyRGB(c.premultiply);
        // The helper already wrote the quad with the earlier setting, so it has to be written
        // again before it is read.
        system->update(0);
        const V3F_C4B_T2F_Quad& q = system->getQuads()[0];
        EXPECT_TRUE(at(q.tl, c.tl.x, c.tl.y));
        EXPECT_TRUE(at(q.bl, c.bl.x, c.bl.y));
        EXPECT_TRUE(at(q.tr, c.tr.x, c.tr.y));
        EXPECT_TRUE(at(q.br, c.br.x, c.br.y));
        for (const V3F_C4B_T2F* v : {&q.tl, &q.bl, &q.tr, &q.br}) {
            EXPECT_EQ(v->colors, c.colour);
            EXPECT_EQ(v->vertices.z, 0.0f);
        }
    }

    // 64 x 64 points at content scale 2: the texture's 128 pixels, corner to corner.
    director->setContentScaleFactor(2);
    auto* texture = new Texture2D();
    std::vector<unsigned char> pixels(128 * 128 * 4, 0xff);
    texture->initWithData(pixels.data(), ssize_t(pixels.size()), Texture2D::PixelFormat::RGBA8888, 128, 128,
                          Size(128, 128), false);
    texture->autorelease();
    ParticleSystemQuad* system = oneParticle(0, Color4F(1, 1, 1, 1));
    system->setTexture(texture);
    ASSERT_EQ(system->getTexture()->getContentSize(), Size(64, 64));
    // Runs over every slot and not just the live particle: texture coordinates are set for the
    // whole array, so a slot that comes to life later has them already.
    for (int i = 0; i < system->getTotalParticles(); ++i) {
        const V3F_C4B_T2F_Quad& q = system->getQuads()[i];
        EXPECT_TRUE(texCoordsAre(q.tl.texCoords, 0, 0));
        EXPECT_TRUE(texCoordsAre(q.tr.texCoords, 1, 0));
        EXPECT_TRUE(texCoordsAre(q.bl.texCoords, 0, 1));
        EXPECT_TRUE(texCoordsAre(q.br.texCoords, 1, 1));
    }
    system->setTexture(nullptr);
    EXPECT_EQ(system->getTexture(), texture) << "a null texture is ignored";
}

TEST_F(ParticleQuadTest, ResizingKeepsOrGrowsTheArraysAndRestarts)
{
    // All cases start from four slots. Up to four the arrays stay in place, nine needs new ones,
    // and the two out-of-range requests are first brought to 10922 and 0.
    const struct {
        int to;
        int total;
        bool sameArrays;
        const char* logged;
    } cases[] = {
        {2, 2, true, nullptr},
        {4, 4, true, nullptr},
        {9, 9, false, nullptr},
        {20000, 10922, false, "limited to 10922"},
        {-1, 0, true, "negative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        ParticleSystemQuad* system = oneParticle(0, Color4F(1, 1, 1, 1));
        system->setTexture(texture(8, 8));
        ASSERT_EQ(system->getParticleCount(), 1u);
        // Only compared as an address and never read through, since growing may have freed the old
        // array.
        const V3F_C4B_T2F_Quad* before = system->getQuads();
        LogCapture log;
        system->setTotalParticles(c.to);
        EXPECT_EQ(system->getTotalParticles(), c.total);
        EXPECT_EQ(system->getQuads() == before, c.sameArrays);
        // The lifespan is still 10, so the rate follows the new total: 9 particles give 0.9 a
        // second.
        EXPECT_EQ(system->getEmissionRate(), float(c.total) / 10);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
        // The count is read after an update because that is when the restart drops the live
        // particle.
        system->update(0);
        EXPECT_EQ(system->getParticleCount(), 0u) << "restarted: the live ones are gone";
        // Only growth beyond the first four slots creates new ones, whose indices and texture
        // coordinates have to be filled in. For a total of 9 the last quad is 8, so its six
        // indices start with 32 and end with 33.
        if (c.total > 4) {
            const int last = c.total - 1;
            const GLushort* six = system->getIndices() + 6 * last;
            EXPECT_EQ(six[0], 4 * last);
            EXPECT_EQ(six[5], 4 * last + 1);
            EXPECT_TRUE(texCoordsAre(system->getQuads()[last].br.texCoords, 1, 1));
        }
    }
}

TEST_F(ParticleQuadTest, ABatchedSystemWritesIntoTheBatchAtlasAndGetsItsQuadsBackOnLeaving)
{
    Texture2D* shared = texture(16, 16);
    AtlasHolder batch(shared, 8);
    ParticleSystemQuad* system = oneParticle(0, Color4F(1, 1, 1, 1));
    // Set before the system joins the batch. It is where the system's part of the atlas begins, so
    // its first particle is written to quad 2.
    system->setAtlasIndex(2);
    system->setBatchNode(&batch);
    EXPECT_EQ(system->getQuads(), nullptr) << "the quads moved into the atlas";
    // The particles' own indices count from 0 within the system, so the fourth has 3 and not 5.
    // The start of 2 is not included in them.
    EXPECT_EQ(system->getParticleData().atlasIndex[3], 3u);

    system->setPosition(10, 20);
    system->update(0);
    const V3F_C4B_T2F_Quad& written = batch.getTextureAtlas()->getQuads()[2];
    EXPECT_TRUE(at(written.bl, 95 + 10, 45 + 20)) << "offset by the node's position";

    // Twenty seconds is twice the particle's life, so this one step ends it.
    system->update(20);
    EXPECT_EQ(system->getParticleCount(), 0u);
    EXPECT_TRUE(at(written.tr, 0, 0)) << "a dead particle's quad is hidden";

    system->setBatchNode(nullptr);
    ASSERT_NE(system->getQuads(), nullptr);
    // The system was loaded without a texture, so the one it has after leaving can only be the
    // batch's.
    EXPECT_EQ(system->getTexture(), shared);
}

// A system shrunk below its slots and taken out of a batch gets quads for every slot back, so
// that growing back to them writes and draws only what it owns; while shrunk, no particle
// lives past the total, in its own quads or in its part of a batch's atlas.
TEST_F(ParticleQuadTest, LeavingABatchAfterShrinkingGivesBackQuadsForEverySlot)
{
    Texture2D* shared = texture(16, 16);
    AtlasHolder batch(shared, 8);
    ParticleSystemQuad* system = oneParticle(0, Color4F(1, 1, 1, 1));
    // The total drops to 2 while the four slots stay allocated, and the rest of the test depends
    // on that difference.
    system->setTotalParticles(2);
    system->update(0); // the restart takes the live particle
    system->setAtlasIndex(3);
    system->setBatchNode(&batch);
    system->addParticles(10);
    EXPECT_EQ(system->getParticleCount(), 2u) << "no more than the total in a batch";
    system->update(0);
    const V3F_C4B_T2F_Quad* atlasQuads = batch.getTextureAtlas()->getQuads();
    // Starting at quad 3 with a total of 2, the system owns quads 3 and 4. Anything from 5 up
    // would have been written by its unused slots or by particles beyond the total.
    for (int i = 5; i < 8; ++i) {
        EXPECT_TRUE(at(atlasQuads[i].bl, 0, 0)) << "past the system's part: " << i;
    }
    // Ends both particles while they are still in the batch, so the counts after leaving start
    // from none.
    system->update(20);
    system->setBatchNode(nullptr);
    ASSERT_NE(system->getQuads(), nullptr);

    system->addParticles(10);
    EXPECT_EQ(system->getParticleCount(), 2u) << "no more than the total";
    system->setTotalParticles(4);
    // Carries out the restart caused by the resize. Without it, the particles added next would be
    // cleared by the following update.
    system->update(0);
    system->addParticles(10);
    EXPECT_EQ(system->getParticleCount(), 4u) << "as many as there are slots";
    system->update(0);
    // With no motion and no node offset, all four particles lie on the same spot, so a quad that
    // was never written would stand out.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(at(system->getQuads()[i].bl, 95, 45)) << i;
        EXPECT_TRUE(texCoordsAre(system->getQuads()[i].br.texCoords, 1, 1)) << i;
    }
    const GLushort* six = system->getIndices() + 6 * 3;
    EXPECT_EQ(six[0], 12);
    EXPECT_EQ(six[5], 13);
}
