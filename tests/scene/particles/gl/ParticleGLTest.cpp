// Particle systems drawn by the director on Mesa at fixed virtual-clock times: steady emitters
// against squares placed by the motion rules, seeded ones against checked-in pictures, the
// commands they queue, and the game's three definitions.

#include "scene/gl/GoldenImage.h"
#include "scene/SheetFixtures.h"
#include "scene/particles/ParticleTestSupport.h"

#include "scene/particles/ParticleSystemQuad.h"
#include "renderer/Renderer.h"
#include "scene/nodes/Scene.h"

#include <cmath>
#include <cstdlib>

using namespace kite;
using namespace kite_test;

namespace {

// One frame of the virtual clock in seconds. The motion model steps by it, and stepTo turns
// elapsed time back into steps with the matching factor of 60.
constexpr float kStep = 1.0f / 60;
const Rgba kParticleColour{255, 127, 63, 255};

// Where each particle of a steady emitter is after a number of steps, by the emission and
// motion rules with every variance 0 (float arithmetic, as the emitter does it).
struct SteadyEmitter {
    bool radius = false;
    float rate = 2; // particles per second
    // Gravity mode.
    float angle = 80, speed = 50, gravityY = -30;
    // Radius mode.
    float startRadius = 20, endRadius = 5, degreesPerSecond = 90, life = 3;

    // Repeats the emission and motion step by step, because a closed formula would round
    // differently. At a rate of 2 a particle is due every 0.5 seconds, right at step 30, where
    // rounding decides the step it appears in. Particles are never removed, so the result only
    // holds while steps / 60 stays below life: the longest use is 120 steps, 2 seconds of 3.
    std::vector<Vec2> after(int steps) const
    {
        struct P {
            float x, y, dx, dy, angle, radius, deltaRadius;
        };
        std::vector<P> live;
        float counter = 0;
        const float interval = 1.0f / rate;
        for (int s = 0; s < steps; ++s) {
            counter = std::max(counter + kStep, 0.0f);
            // Takes the whole particles that are due; the remainder stays in the counter for later
            // steps.
            const int n = int(counter / interval);
            counter -= interval * float(n);
            for (int i = 0; i < n; ++i) {
                const float a = angle * 0.017453292f;
                // The radius changes evenly over the life: from 20 to 5 in 3 seconds is -5 a
                // second.
                live.push_back(P{0, 0, std::cos(a) * speed, std::sin(a) * speed, a, startRadius,
                                 (endRadius - startRadius) / life});
            }
            // Runs after the emission, so a new particle already moves in the step that creates
            // it.
            for (P& p : live) {
                if (radius) {
                    p.angle += degreesPerSecond * 0.017453292f * kStep;
                    p.radius += p.deltaRadius * kStep;
                    // Both signs are negative, so angle 0 lies to the left of the centre and not
                    // to the right.
                    p.x = -std::cos(p.angle) * p.radius;
                    p.y = -std::sin(p.angle) * p.radius;
                } else {
                    // The velocity changes before the position uses it. In the other order a
                    // particle would be half a unit off after 60 steps, since 30 * 60 / 3600 =
                    // 0.5.
                    p.dy += gravityY * kStep;
                    p.x += p.dx * kStep;
                    p.y += p.dy * kStep;
                }
            }
        }
        std::vector<Vec2> out;
        for (const P& p : live) {
            out.emplace_back(p.x, p.y);
        }
        return out;
    }

    std::vector<Key> keys() const
    {
        // The emitter works out its rate as count over life, so the count is chosen to give back
        // the wanted rate: 2 * 3 = 6 particles over 3 seconds are 2 a second. The finish size of
        // -1 keeps the squares at 4.
        std::vector<Key> k = {integer("maxParticles", int(rate * life)), real("particleLifespan", life),
                              real("startParticleSize", 4), real("finishParticleSize", -1), real("duration", -1),
                              integer("blendFuncSource", 770), integer("blendFuncDestination", 771),
                              text("textureFileName", "white.png"), real("angle", angle)};
        k = k + colour("startColor", 1, 0.5f, 0.25f, 1) + colour("finishColor", 1, 0.5f, 0.25f, 1);
        if (radius) {
            return k + std::vector<Key>{integer("emitterType", 1), real("maxRadius", startRadius),
                                        real("minRadius", endRadius), real("rotatePerSecond", degreesPerSecond)};
        }
        return k + std::vector<Key>{integer("emitterType", 0), real("speed", speed), real("gravityy", gravityY)};
    }
};

// Fixture for systems that are really drawn. Definitions and textures go into one scratch folder,
// so a plain texture name is found beside its list. A test loads a system, puts it on stage with
// show, then moves time with frames or stepTo.
class ParticleGLTest : public GoldenTest {
protected:
    void SetUp() override
    {
        GoldenTest::SetUp();
        opaqueCapture = true;
        // A white picture leaves the particle's colour unchanged, so the squares can be compared
        // with kParticleColour directly.
        writePng(dir.file("white.png"), Picture(8, 8, Rgba{255, 255, 255, 255}));
    }

    ParticleSystemQuad* load(const std::vector<Key>& keys, const std::string& name = "emitter.plist")
    {
        ParticleSystemQuad* system = ParticleSystemQuad::create(dir.write(name, definition(keys)));
        EXPECT_NE(system, nullptr);
        return system;
    }

    // On stage in a scene of its own; the frame that enters it does not step it yet.
    void show(Node* node)
    {
        present(node);
        frames(1);
    }

    // Steps until the system has been updated `steps` times in all.
    Picture stepTo(ParticleSystem* system, int steps)
    {
        // The elapsed time is a float sum of sixtieths, so it is rounded: cutting it could read
        // one step too few. The count runs from the start, so going from 30 to 60 takes 30 more
        // frames. The system has to be on stage, or its time would not advance and the loop would
        // not end.
        while (int(std::lround(system->getElapsed() * 60)) < steps) {
            frames(1);
        }
        return capture();
    }

    // Squares of `size` around the points (in target pixels from the bottom left).
    Picture squares(const std::vector<Vec2>& centres, float size) const
    {
        Picture p(W, H, Rgba{0, 0, 0, 255});
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                // Tests the pixel's centre, and turns the row over because row 0 is the top of the
                // picture while the points count from the bottom: row H - 1 has its centre at 0.5.
                const float px = x + 0.5f, py = (H - 1 - y) + 0.5f;
                for (const Vec2& c : centres) {
                    if (std::fabs(px - c.x) < size / 2 && std::fabs(py - c.y) < size / 2) {
                        p.at(x, y) = kParticleColour;
                    }
                }
            }
        }
        return p;
    }

    ScratchDir dir;
};

std::vector<Vec2> shifted(std::vector<Vec2> points, const Vec2& by)
{
    for (Vec2& p : points) {
        p = Vec2(p.x + by.x, p.y + by.y);
    }
    return points;
}

// A seeded emitter with a variance on nearly everything.
std::vector<Key> variedKeys()
{
    return std::vector<Key>{integer("maxParticles", 40), real("particleLifespan", 1.5),
                            real("particleLifespanVariance", 0.5), real("angle", 90), real("angleVariance", 50),
                            real("speed", 30), real("speedVariance", 15), real("gravityy", -20),
                            real("startParticleSize", 5), real("startParticleSizeVariance", 2),
                            real("finishParticleSize", 2), real("sourcePositionVariancex", 6),
                            real("rotationStart", 0), real("rotationStartVariance", 90), real("rotationEnd", 180),
                            integer("blendFuncSource", 770), integer("blendFuncDestination", 1),
                            text("textureFileName", "white.png"), real("duration", -1)}
           + colour("startColor", 0.8f, 0.4f, 0.2f, 1) + colour("startColorVariance", 0.2f, 0.3f, 0.2f, 0)
           + colour("finishColor", 0.2f, 0.3f, 1, 0.5f);
}

} // namespace

TEST_F(ParticleGLTest, SteadyEmittersDrawSquaresWhereTheMotionRulesPutThem)
{
    for (bool radius : {false, true}) {
        SteadyEmitter emitter;
        emitter.radius = radius;
        // The radius emitter circles its origin at up to 20 units, so it sits in the middle. The
        // gravity one shoots up and slightly right, about 40 units within 1.5 seconds, so it
        // starts low on the left.
        const Vec2 origin = radius ? Vec2(32, 32) : Vec2(20, 10);
        ParticleSystemQuad* system = load(emitter.keys());
        system->setPosition(origin);
        show(system);
        // The stops belong to one continuing run and therefore have to rise.
        for (int steps : {30, 60, 120}) {
            const std::string name = std::string(radius ? "radius-" : "gravity-") + std::to_string(steps);
            SCOPED_TRACE(name);
            const Picture actual = stepTo(system, steps);
            const std::vector<Vec2> where = shifted(emitter.after(steps), origin);
            // Checked before the pictures: with a different number of particles the squares could
            // not agree, and this failure says why.
            ASSERT_EQ(system->getParticleCount(), where.size());
            EXPECT_TRUE(matchesAwayFromEdges(actual, squares(where, 4), 2, "particles-" + name));
        }
    }
}

TEST_F(ParticleGLTest, SeededEmittersRepeatAndMatchTheirReferences)
{
    const auto run = [&](unsigned seed, const std::vector<int>& stops) {
        // The emitter shown before must not draw from the seed.
        show(Node::create());
        // Seeded before loading as well as before the first step, so whatever either of them draws
        // from the sequence is the same in each run with this seed.
        std::srand(seed);
        ParticleSystemQuad* system = load(variedKeys());
        system->setPosition(32, 16);
        show(system);
        std::vector<Picture> pictures;
        for (int steps : stops) {
            pictures.push_back(stepTo(system, steps));
        }
        return pictures;
    };
    const std::vector<Picture> first = run(20, {30, 60, 120});
    // Tolerance 2 per channel and 8 pixels: the GL may round blended channels apart.
    EXPECT_TRUE(matchesReference(first[0], "seeded-30", 2, 8));
    EXPECT_TRUE(matchesReference(first[1], "seeded-60", 2, 8));
    EXPECT_TRUE(matchesReference(first[2], "seeded-120", 2, 8));

    // Stops only at 60, while the first run also captured at 30. Equal pixels with tolerance 0
    // show that taking a picture on the way does not disturb the sequence.
    const std::vector<Picture> again = run(20, {60});
    EXPECT_TRUE(matches(again[0], first[1], 0, "seeded-again")) << "the same seed, the same pixels";
    const std::vector<Picture> other = run(21, {60});
    // Counts pixels whose colour differs and leaves alpha out. More than 20 are asked for, so a
    // few stray pixels do not pass as another picture.
    int differing = 0;
    for (size_t i = 0; i < other[0].pixels.size(); ++i) {
        const Rgba& a = other[0].pixels[i];
        const Rgba& b = first[1].pixels[i];
        differing += (a.r != b.r || a.g != b.g || a.b != b.b) ? 1 : 0;
    }
    EXPECT_GT(differing, 20) << "another seed, another picture";
}

// The renderer counts each draw and 6 indices per quad it was handed: two systems of two
// textures draw twice, the empty one not at all.
TEST_F(ParticleGLTest, EachSystemQueuesOneCommandForItsLiveParticlesOnly)
{
    writePng(dir.file("grey.png"), Picture(8, 8, Rgba{90, 90, 90, 255}));
    SteadyEmitter emitter;
    // Thirty a second over a life of 3 makes a total of 90, while ten frames emit only about five.
    // That gap separates drawing the live particles from drawing every slot.
    emitter.rate = 30;
    ParticleSystemQuad* white = load(emitter.keys(), "white.plist");
    std::vector<Key> greyKeys = emitter.keys();
    greyKeys.push_back(text("textureFileName", "grey.png"));
    // The search stops at the first match, which is the white.png entry from keys(), because the
    // grey one was appended at the end. What remains is a single texture key, naming grey.png.
    greyKeys.erase(std::find_if(greyKeys.begin(), greyKeys.end(), [](const Key& k) {
        return k.name == "textureFileName";
    }));
    ParticleSystemQuad* grey = load(greyKeys, "grey.plist");
    ParticleSystemQuad* idle = load(emitter.keys(), "idle.plist");
    // Stopped before it goes on stage, so it never emits and should not add a draw.
    idle->stopSystem();
    Node* root = Node::create();
    for (ParticleSystemQuad* s : {white, grey, idle}) {
        s->setPosition(32, 10);
        root->addChild(s);
    }
    show(root);
    frames(10);
    // The expected two draws rest on the textures being different, so this is settled before the
    // counts are read.
    ASSERT_NE(white->getTexture(), grey->getTexture());
    Renderer* renderer = director->getRenderer();
    EXPECT_EQ(renderer->getDrawnBatches(), 2u);
    EXPECT_EQ(renderer->getDrawnVertices(), 6u * (white->getParticleCount() + grey->getParticleCount()));
    EXPECT_LT(white->getParticleCount(), unsigned(white->getTotalParticles())) << "only the live ones";

    white->stopSystem();
    grey->stopSystem();
    // The reset drops the live particles but also sets the system emitting again, so each reset is
    // followed by another stop.
    white->resetSystem();
    white->stopSystem();
    grey->resetSystem();
    grey->stopSystem();
    // The counters describe a drawn frame, so they are read only after frames that follow the
    // change.
    frames(2);
    EXPECT_EQ(renderer->getDrawnBatches(), 0u) << "no live particle, no command";
}

#ifdef KITE_RESOURCE_BUNDLE
// Each definition, shrunk to fit the target, draws only inside the box that its spread, speed,
// gravity and sizes allow after one second.
TEST_F(ParticleGLTest, TheGamesDefinitionsDrawInsideTheAreaTheirValuesGive)
{
    for (const char* name : {"Level Up Confetti.plist", "Slot Select Confetti.plist", "Watch Ad Sparkle.plist"}) {
        SCOPED_TRACE(name);
        ParticleSystemQuad* system = ParticleSystemQuad::create(std::string(KITE_RESOURCE_BUNDLE) + "/particles/" + name);
        ASSERT_NE(system, nullptr);
        ASSERT_NE(system->getTexture(), nullptr);
        const float t = 1.0f;
        // The farthest a particle can get in t seconds: its highest speed all the way plus half of
        // gravity times t squared. The same reach is used for both axes, which allows for any
        // emission angle.
        const float reach = (system->getSpeed() + system->getSpeedVar()) * t
                            + 0.5f * std::fabs(system->getGravity().y) * t * t;
        // Half the diagonal of a square is about 0.71 of its side, so 0.75 covers a particle at
        // any rotation.
        const float half = (system->getStartSize() + system->getStartSizeVar()) * 0.75f;
        const float spreadX = system->getPosVar().x + reach + half;
        const float spreadY = system->getPosVar().y + reach + half;
        // Brings the larger spread to 28 pixels around the centre at 32, which leaves 4 pixels up
        // to the left and bottom edges where a stray particle would still be seen and counted.
        const float scale = 28.0f / std::max(spreadX, spreadY);
        system->setScale(scale);
        system->setPosition(32, 32);
        show(system);
        // Sixty steps are the one second that t stands for; the frame drawn by show has not moved
        // the system yet.
        frames(60);
        const Picture p = capture();
        int inside = 0, outside = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const Rgba& c = p.at(x, y);
                // Black is the background, so only pixels that a particle has touched are sorted
                // into inside and outside.
                if (c.r + c.g + c.b == 0) {
                    continue;
                }
                const float dx = std::fabs(x + 0.5f - 32), dy = std::fabs((H - 1 - y) + 0.5f - 32);
                (dx <= spreadX * scale + 1 && dy <= spreadY * scale + 1 ? inside : outside)++;
            }
        }
        // Without this an empty picture would pass, since it has nothing outside the box either.
        EXPECT_GT(inside, 0);
        EXPECT_EQ(outside, 0);
    }
}
#endif
