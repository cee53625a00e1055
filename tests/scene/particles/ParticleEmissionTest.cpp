// Emission, ageing and the variance draw, stepped by hand with a fixed 1/60 s.

#include "scene/SheetFixtures.h"
#include "scene/particles/ParticleTestSupport.h"
#include "scene/SpriteTestSupport.h"

#include "scene/nodes/Scene.h"
#include "scene/particles/ParticleSystemQuad.h"

#include <cstdlib>

using namespace kite;
using namespace kite_test;

namespace {

// Loads emitters from property lists written to a scratch directory, advances them and compares
// particle counts, the emit counter and the raw particle arrays with values worked out beforehand.
// Apart from one test that puts a system on stage under director frames, update() is called
// directly, so time passes only as the test says. Where random draws matter, rand() is seeded
// first, so that a result can be recomputed or two systems given the same draws.
constexpr float kStep = 1.0f / 60;

class ParticleEmissionTest : public SpriteTest {
protected:
    ParticleSystemQuad* load(const std::vector<Key>& keys)
    {
        // Each load writes the same file name. The one test that loads repeatedly passes the same
        // keys each time, so replacing the file changes nothing.
        ParticleSystemQuad* system = ParticleSystemQuad::create(dir.write("emitter.plist", definition(keys)));
        // ASSERT_NE would not compile in a function that returns a value, so a failed load is
        // reported but null still reaches the caller.
        EXPECT_NE(system, nullptr);
        return system;
    }
    static void steps(ParticleSystem* system, int count)
    {
        for (int i = 0; i < count; ++i) {
            system->update(kStep);
        }
    }

    ScratchDir dir;
};

} // namespace

TEST_F(ParticleEmissionTest, TheEmitterKeepsItsRateAndNeverBurstsAfterBeingFull)
{
    ParticleSystemQuad* system = load(steadyGravity(10, 0.5, 0, 0));
    // One particle is due every 0.01 s. The first step of 1/60 s emits one and leaves 1/60 - 1/100
    // = 1/150 s in the counter.
    system->setEmissionRate(100);
    system->update(kStep);
    EXPECT_EQ(system->getParticleCount(), 1u);
    EXPECT_NEAR(system->getEmitCounter(), 1.0f / 150, 1e-6);
    system->update(kStep);
    EXPECT_EQ(system->getParticleCount(), 3u) << "two more, from 7/300 s";

    // Seven steps make about 0.117 s, enough for 11 particles, so the limit of 10 is reached; none
    // has yet lived its 0.5 s.
    steps(system, 5);
    ASSERT_EQ(system->getParticleCount(), 10u) << "full";
    unsigned int previous = 10;
    for (int i = 0; i < 60; ++i) {
        const float counter = system->getEmitCounter();
        system->update(kStep);
        ASSERT_LE(system->getParticleCount(), 10u);
        // The count before this step decides: a system that starts the step full must not add to
        // its counter, even if particles die later in the step.
        if (previous == 10) {
            EXPECT_EQ(system->getEmitCounter(), counter) << "no growth while full, frame " << i;
        } else {
            // A step is worth 1.67 particles and the remainder carried over is below one, so at
            // most two can be new.
            EXPECT_LE(system->getParticleCount(), previous + 2) << "no burst, frame " << i;
        }
        previous = system->getParticleCount();
    }
    // Dying particles are replaced at the rate, 100/s, not all at once.
    const unsigned int after = system->getParticleCount();
    EXPECT_GE(after, 7u);
}

TEST_F(ParticleEmissionTest, ADurationStopsTheEmitterAndItsParticlesLiveOut)
{
    ParticleSystemQuad* system = load(steadyGravity(50, 1, 10, 90) + std::vector<Key>{real("duration", 2)});
    steps(system, 119);
    EXPECT_TRUE(system->isActive());
    // 119 steps are 1.98 s, just short of the duration. Two more, not one, pass 2 s whatever the
    // rounding of the summed steps.
    steps(system, 2);
    EXPECT_FALSE(system->isActive());
    // 121 steps add up to more than 2 s, yet the elapsed time must read exactly the duration.
    EXPECT_EQ(system->getElapsed(), 2.0f);
    EXPECT_GT(system->getParticleCount(), 0u);
    steps(system, 61);
    EXPECT_EQ(system->getParticleCount(), 0u) << "each died by its time to live";

    system->resetSystem();
    EXPECT_TRUE(system->isActive());
    steps(system, 2);
    EXPECT_GT(system->getParticleCount(), 0u) << "emitting again";
}

TEST_F(ParticleEmissionTest, PausedEmissionsConsumeTheCounterSoResumingGivesNoBurst)
{
    ParticleSystemQuad* system = load(steadyGravity(100, 10, 0, 0));
    system->setEmissionRate(60);
    steps(system, 3);
    EXPECT_EQ(system->getParticleCount(), 3u);
    system->pauseEmissions();
    EXPECT_TRUE(system->isPaused());
    // Half a second at 60/s would be 30 particles. The limit of 100 leaves room for them, so a
    // burst on resuming would show in the count.
    steps(system, 30);
    EXPECT_EQ(system->getParticleCount(), 3u);
    system->resumeEmissions();
    steps(system, 1);
    EXPECT_LE(system->getParticleCount(), 5u);
}

// The last live particle takes a dead one's slot; a dead particle followed only by dead ones
// takes no live one with it.
TEST_F(ParticleEmissionTest, DyingParticlesLeaveTheLiveOnesInPlace)
{
    ParticleSystemQuad* system = load(steadyGravity(5, 1, 0, 0));
    // Stopped, the system emits nothing by itself, so the counts below come from addParticles
    // alone.
    system->stopSystem();
    system->addParticles(1);
    system->setLife(0.1f);
    system->addParticles(2);
    ASSERT_EQ(system->getParticleCount(), 3u);
    // Slot 0 has 1 - 0.2 = 0.8 s left, while slots 1 and 2, with 0.1 s, both die. The last slot is
    // itself dead when slot 1 is to be filled.
    system->update(0.2f);
    ASSERT_EQ(system->getParticleCount(), 1u);
    EXPECT_NEAR(system->getParticleData().timeToLive[0], 0.8f, 1e-6);

    system->setLife(-1);
    system->addParticles(2);
    system->addParticles(0);
    system->addParticles(-3);
    EXPECT_EQ(system->getParticleCount(), 3u);
    // No time passes, yet the two with no life must go, while the one with 0.8 s stays.
    system->update(0);
    EXPECT_EQ(system->getParticleCount(), 1u) << "a life drawn as 0 ends in the step that made it";
    // One is alive, so only four of the 100 fit. They count despite the life of -1, because ageing
    // takes place in update().
    system->addParticles(100);
    EXPECT_EQ(system->getParticleCount(), 5u) << "no more than the arrays hold";
}

// One seed per batch from rand(): the first draw is the life, the second the position x.
TEST_F(ParticleEmissionTest, TheVarianceDrawFollowsItsRecurrenceFromOneRandSeed)
{
    ParticleSystemQuad* system = load({integer("maxParticles", 4), real("particleLifespan", 2),
                                       real("particleLifespanVariance", 1.5), real("sourcePositionVariancex", 30),
                                       real("speed", 5)});
    for (unsigned seed : {1u, 77u, 123456u}) {
        SCOPED_TRACE(seed);
        std::srand(seed);
        uint32_t drawn = static_cast<uint32_t>(std::rand());
        // The next line continues from the state this draw leaves in drawn, so swapping the two
        // would mix up life and position.
        const float life = 2 + 1.5f * varianceDraw(drawn);
        const float x = 30 * varianceDraw(drawn);

        // The expectation used up the first rand(), so the seed is set again for the system's
        // batch to get the same number.
        std::srand(seed);
        system->resetSystem();
        system->update(0);
        system->addParticles(1);
        // New particles go behind the live ones, so the one just added has the highest index.
        const unsigned int last = system->getParticleCount() - 1;
        EXPECT_EQ(system->getParticleData().timeToLive[last], std::max(life, 0.0f));
        EXPECT_EQ(system->getParticleData().posx[last], x);
    }
}

TEST_F(ParticleEmissionTest, OnStageTheSystemStepsAfterTheActionsAndAutoRemovesWhenDone)
{
    ParticleSystemQuad* system = load(steadyGravity(5, 0.2, 0, 0) + std::vector<Key>{real("duration", 0.1)});
    system->setAutoRemoveOnFinish(true);
    system->setName("burst");
    Scene* scene = Scene::create();
    scene->addChild(system);
    director->runWithScene(scene);
    frames(6);
    EXPECT_GT(system->getParticleCount(), 0u);
    frames(30);
    // Looked up by name, because the pointer may no longer be valid once the scene has let the
    // system go.
    EXPECT_EQ(scene->getChildByName("burst"), nullptr) << "removed with its last particle";
}

// Radial and tangential accelerations are drawn per particle at emission: a system whose
// settings go back to 0 while its particles live moves them exactly as one left alone, and
// particles emitted after that move without them.
TEST_F(ParticleEmissionTest, LiveParticlesKeepTheAccelerationsTheyWereEmittedWith)
{
    const struct {
        const char* name;
        float radial, radialVar, tangential, tangentialVar;
    } cases[] = {
        {"radial", 80, 0, 0, 0},
        {"tangential", 0, 0, 80, 0},
        {"radial variance only", 0, 40, 0, 0},
        {"tangential variance only", 0, 0, 0, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSystemQuad* systems[2];
        for (ParticleSystemQuad*& system : systems) {
            system = load(steadyGravity(6, 10, 30, 90));
            system->setSourcePosition(Vec2(20, 10));
            system->setRadialAccel(c.radial);
            system->setRadialAccelVar(c.radialVar);
            system->setTangentialAccel(c.tangential);
            system->setTangentialAccelVar(c.tangentialVar);
            system->stopSystem();
            // The same seed before each batch gives both systems identical particles, so their
            // positions can be compared exactly.
            std::srand(7);
            system->addParticles(3);
        }
        ParticleSystemQuad* changed = systems[1];
        // Only the second system is changed, and only after its particles were emitted; the first
        // serves as the reference.
        changed->setRadialAccel(0);
        changed->setRadialAccelVar(0);
        changed->setTangentialAccel(0);
        changed->setTangentialAccelVar(0);
        steps(systems[0], 30);
        steps(changed, 30);
        const ParticleData& kept = systems[0]->getParticleData();
        const ParticleData& moved = changed->getParticleData();
        ASSERT_EQ(changed->getParticleCount(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(moved.posx[i], kept.posx[i]) << i;
            EXPECT_EQ(moved.posy[i], kept.posy[i]) << i;
        }

        // A newcomer from the same place goes straight up, as a system without any would move it.
        changed->addParticles(1);
        // moved refers to the system's own arrays, so the newcomer appears in it at index 3,
        // behind the three older particles.
        const float x = moved.posx[3];
        steps(changed, 30);
        EXPECT_NEAR(moved.posx[3], x, 1e-3);
        // 30 steps are half a second: from y = 10 at speed 30 it reaches 10 + 15 = 25.
        EXPECT_NEAR(moved.posy[3], 10 + 30 * 30 * kStep, 1e-3);
    }
}
