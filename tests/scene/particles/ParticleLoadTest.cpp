// Particle definitions loaded without a GL context: what absent keys mean, the texture's
// folder and embedded picture, and refused or clamped input with the log line that says so.

#include "scene/SheetFixtures.h"
#include "scene/particles/ParticleTestSupport.h"
#include "scene/SpriteTestSupport.h"

#include "platform/FileUtils.h"
#include "scene/particles/ParticleSystemQuad.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

using namespace kite;
using namespace kite_test;

namespace {

// Writes small property lists into a scratch folder, builds particle systems from them and checks
// the values read, the texture found and the lines logged. The tests mostly run as tables: one
// pass writes a definition, creates the system, compares it and, where textures were loaded,
// empties the cache for the next pass. The search paths and the texture cache are shared state
// outside the fixture, so TearDown puts the first back and empties the second. Refusals are told
// apart from successes by a null system, an unchanged cache and the log captured around the create
// call.
class ParticleLoadTest : public SpriteTest {
protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        files = FileUtils::getInstance();
        // Kept because one test replaces the paths on the shared FileUtils instance, and the
        // change would otherwise reach whatever test runs next.
        savedSearchPaths = files->getSearchPaths();
    }
    void TearDown() override
    {
        files->setSearchPaths(savedSearchPaths);
        director->getTextureCache()->removeAllTextures();
        SpriteTest::TearDown();
    }

    std::string write(const std::string& name, const std::vector<Key>& keys)
    {
        // Names may carry a folder, as "x/y.plist" does, and that folder has to exist before the
        // file is written. A folder that is already there is not an error, so several files can
        // share one.
        std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
        return dir.write(name, definition(keys));
    }
    std::string writeBytes(const std::string& name, const fixtures::Bytes& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
        // Built from the iterator pair and not from a C string, so the zero bytes that a PNG
        // contains are kept.
        return dir.write(name, std::string(bytes.begin(), bytes.end()));
    }
    // Counts the lines of the cache's debug dump. The number is only good for comparing two
    // moments, not as an exact count of textures, since the dump may hold lines that belong to no
    // texture.
    size_t cachedTextures() const
    {
        const std::string info = director->getTextureCache()->dumpDebugInfo();
        return size_t(std::count(info.begin(), info.end(), '\n'));
    }

    FileUtils* files = nullptr;
    std::vector<std::string> savedSearchPaths;
    ScratchDir dir;
};

} // namespace

TEST_F(ParticleLoadTest, DefinitionsReadTheirKeysAndMeanTheUsualByAbsentOnes)
{
    const fixtures::Bytes picture = pngOf(4, 4, 200, 10, 10);
    // Each case brings its own check. The lambdas capture nothing, so everything they compare has
    // to be reachable from the system they are given.
    const struct {
        const char* name;
        std::vector<Key> keys;
        std::function<void(ParticleSystemQuad*)> check;
    } cases[] = {
        {"absent keys",
         {integer("maxParticles", 5)},
         [](ParticleSystemQuad* p) {
             EXPECT_EQ(p->getTotalParticles(), 5);
             EXPECT_EQ(p->getEmitterMode(), ParticleSystem::Mode::GRAVITY);
             EXPECT_EQ(p->getDuration(), 0.0f);
             EXPECT_EQ(p->getSpeed(), 0.0f);
             EXPECT_FALSE(p->getRotationIsDir());
             EXPECT_EQ(p->getConfigName(), "");
             EXPECT_EQ(p->getStartColor(), Color4F(0, 0, 0, 0));
             EXPECT_EQ(p->getBlendFunc().src, 0u);
             EXPECT_EQ(p->getTexture(), nullptr) << "neither a file nor embedded data";
             EXPECT_EQ(p->getYCoordFlipped(), 1) << "absent moves as 1";
         }},
        {"gravity mode",
         {integer("maxParticles", 3), real("gravityx", 1.5), real("gravityy", -2), real("speed", 7),
          real("tangentialAcceleration", 4), integer("yCoordFlipped", -1), real("sourcePositionx", 12),
          real("particleLifespan", 2), integer("blendFuncSource", 770), integer("blendFuncDestination", 1)},
         [](ParticleSystemQuad* p) {
             EXPECT_EQ(p->getGravity(), Vec2(1.5f, -2));
             EXPECT_EQ(p->getSpeed(), 7.0f);
             EXPECT_EQ(p->getTangentialAccel(), 4.0f);
             EXPECT_EQ(p->getYCoordFlipped(), -1);
             EXPECT_EQ(p->getPosition(), Vec2(12, 0)) << "the source position moves the node";
             // The rate is not a key of its own: 3 particles over a lifespan of 2 give 1.5 a
             // second.
             EXPECT_EQ(p->getEmissionRate(), 1.5f) << "particles over life";
             EXPECT_TRUE(p->isBlendAdditive());
         }},
        {"radius mode",
         {integer("maxParticles", 3), integer("emitterType", 1), real("maxRadius", 12.7), real("minRadius", -1),
          real("rotatePerSecond", 30.5), real("speed", 99)},
         [](ParticleSystemQuad* p) {
             EXPECT_EQ(p->getEmitterMode(), ParticleSystem::Mode::RADIUS);
             EXPECT_EQ(p->getStartRadius(), 12.7f);
             // A minRadius of -1 is taken as a plain value and does not fall back to the start
             // radius.
             EXPECT_EQ(p->getEndRadius(), -1.0f);
             EXPECT_EQ(p->getEndRadiusVar(), 0.0f);
             EXPECT_EQ(p->getRotatePerSecond(), 30.5f);
             EXPECT_EQ(p->getSpeed(), 0.0f) << "the other mode's keys are not read";
         }},
        {"named config",
         {integer("maxParticles", 3), text("configName", "swirl"), integer("emitterType", 1),
          real("maxRadius", 12.7), real("minRadius", -3.9), real("rotatePerSecond", 30.5)},
         [](ParticleSystemQuad* p) {
             EXPECT_EQ(p->getConfigName(), "swirl");
             // With a configName the radii and the rotation lose their fraction, while the unnamed
             // case above keeps 12.7 and 30.5. The cut is towards zero: -3.9 becomes -3, where
             // rounding down would give -4.
             EXPECT_EQ(p->getStartRadius(), 12.0f);
             EXPECT_EQ(p->getEndRadius(), -3.0f);
             EXPECT_EQ(p->getRotatePerSecond(), 30.0f);
         }},
        {"embedded zlib picture",
         {integer("maxParticles", 2), text("textureFileName", "missing.png"),
          text("textureImageData", base64(zlibOf(picture)))},
         [](ParticleSystemQuad* p) {
             // The named file does not exist, so a texture here can only come from the embedded
             // data. The assertion leaves just this lambda, which is enough to keep the next line
             // from using a null texture.
             ASSERT_NE(p->getTexture(), nullptr);
             EXPECT_EQ(p->getTexture()->getPixelsWide(), 4);
         }},
        {"embedded gzip picture",
         {integer("maxParticles", 2), text("textureImageData", base64(fixtures::gzip(picture)))},
         [](ParticleSystemQuad* p) { EXPECT_NE(p->getTexture(), nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("case.plist", c.keys);
        ParticleSystemQuad* system = ParticleSystemQuad::create(path);
        ASSERT_NE(system, nullptr);
        c.check(system);
        // All cases reuse one list path, and embedded pictures are cached under a key built from
        // that path. Without emptying the cache a case could be handed a picture that an earlier
        // one loaded.
        director->getTextureCache()->removeAllTextures();
    }
}

TEST_F(ParticleLoadTest, EmbeddedPicturesAreCachedUnderTheListsPathAndTheName)
{
    const std::string path = write("embedded.plist", {integer("maxParticles", 1), text("textureFileName", "gone.png"),
                                                      text("textureImageData", base64(zlibOf(pngOf(2, 2, 1, 2, 3))))});
    ParticleSystemQuad* system = ParticleSystemQuad::create(path);
    ASSERT_NE(system, nullptr);
    // The key is the list's full path followed directly by the picture's path in the list's
    // folder. With /d as the scratch folder, it reads "/d/embedded.plist/d/gone.png".
    const std::string key = files->fullPathForFilename(path) + dir.path() + "/gone.png";
    EXPECT_EQ(director->getTextureCache()->getTextureForKey(key), system->getTexture());
}

// The texture name's folder gives way to the list's own; a plain name is looked up beside it.
TEST_F(ParticleLoadTest, TextureNamesAreLookedUpInTheListsFolder)
{
    // The lists are created by relative name below, so both they and their textures have to be
    // found through this one search path.
    files->setSearchPaths({dir.path() + "/"});
    writeBytes("x/b.png", pngOf(2, 2, 255, 0, 0));
    writeBytes("a/b.png", pngOf(3, 3, 0, 255, 0));
    // For "x/y.plist" naming "a/b.png" the folder a is replaced by x, although a/b.png exists too.
    // "y.plist" has no folder to put in its place, so there the name keeps its own a.
    const struct {
        const char* list;
        const char* textureName;
        const char* foundAs;
    } cases[] = {
        {"x/y.plist", "a/b.png", "x/b.png"},
        {"a/y.plist", "a/b.png", "a/b.png"},
        {"y.plist", "a/b.png", "a/b.png"},
        {"x/y.plist", "b.png", "x/b.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list + std::string(" naming ") + c.textureName);
        write(c.list, {integer("maxParticles", 1), text("textureFileName", c.textureName)});
        ParticleSystemQuad* system = ParticleSystemQuad::create(c.list);
        ASSERT_NE(system, nullptr);
        ASSERT_NE(system->getTexture(), nullptr);
        EXPECT_EQ(director->getTextureCache()->getTextureFilePath(system->getTexture()),
                  files->fullPathForFilename(c.foundAs));
        // Makes the next case look its file up and load it again, since several cases end at the
        // same picture.
        director->getTextureCache()->removeAllTextures();
    }
}

TEST_F(ParticleLoadTest, BadInputIsRefusedWithALineNamingTheFileAndNothingIsCached)
{
    // Valid base64 around a valid zlib stream, so decoding and inflating both succeed and only the
    // last stage, reading a picture, can refuse it.
    const std::string notAPicture = base64(zlibOf(bytesOf("no picture in here")));
    const struct {
        const char* name;
        // Whole file text instead of keys, because the last case is not a property list at all.
        std::string content;
        const char* logged;
    } cases[] = {
        {"not base64", definition({integer("maxParticles", 1), text("textureImageData", "!!!*")}), "not base64"},
        {"not compressed", definition({integer("maxParticles", 1), text("textureImageData", base64(bytesOf("plain")))}),
         "neither gzip nor zlib"},
        {"not a picture", definition({integer("maxParticles", 1), text("textureImageData", notAPicture)}),
         "does not hold a picture"},
        {"emitter type 2", definition({integer("maxParticles", 1), integer("emitterType", 2)}), "emitterType 2"},
        {"not a property list", "this is not a property list", "not a particle definition"},
    };
    // Taken once for all cases: none of them may add a texture, so the count has to stay at this
    // value from the first pass to the last.
    const size_t before = cachedTextures();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("bad.plist", c.content);
        // A new capture for each case, so a line logged by an earlier one cannot satisfy the
        // checks below.
        LogCapture log;
        EXPECT_EQ(ParticleSystemQuad::create(path), nullptr);
        EXPECT_TRUE(log.contains(path)) << "the line names the file";
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_EQ(cachedTextures(), before);
    }
    // Outside the table because the loop writes its file first, and this case needs one that was
    // never written.
    LogCapture log;
    EXPECT_EQ(ParticleSystemQuad::create(dir.file("absent.plist")), nullptr);
    EXPECT_TRUE(log.contains("absent.plist"));
    EXPECT_TRUE(log.contains("missing"));
}

TEST_F(ParticleLoadTest, ParticleCountsAreClampedToWhatOneDrawHolds)
{
    // The limit is tested from both sides: 10922 passes without a log line, while 10923 is cut to
    // 10922 and logged. The largest 32-bit integer shows that the cut also holds far beyond the
    // limit.
    const struct {
        std::vector<Key> keys;
        int total;
        const char* logged; // null: nothing about the count
    } cases[] = {
        {{}, 0, "has no particles"},
        {{integer("maxParticles", 0)}, 0, "has no particles"},
        {{integer("maxParticles", -4)}, 0, "negative"},
        {{integer("maxParticles", 10922)}, 10922, nullptr},
        {{integer("maxParticles", 10923)}, 10922, "limited to 10922"},
        {{integer("maxParticles", 2147483647)}, 10922, "limited to 10922"},
        {{realText("maxParticles", "nan")}, 0, "not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        // The lifespan keeps the warning about missing ones out of the log and lets particles
        // live. The operator takes its left side by value, so the table's own keys stay as they
        // are.
        const std::string path = write("count.plist", c.keys + std::vector<Key>{real("particleLifespan", 1)});
        LogCapture log;
        ParticleSystemQuad* system = ParticleSystemQuad::create(path);
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->getTotalParticles(), c.total);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
            EXPECT_TRUE(log.contains(path));
        } else {
            // Stricter than looking for the count messages: an accepted count must produce no line
            // with this prefix at all.
            EXPECT_FALSE(log.contains("ParticleSystem:"));
        }
        // At 10922 particles over a lifespan of 1, a single step of 1/60 is already worth about
        // 182 particles, so three steps are plenty to see some.
        for (int i = 0; i < 3; ++i) {
            system->update(1.0f / 60);
        }
        EXPECT_LE(int(system->getParticleCount()), c.total);
        // Compares two truths, so it works both ways: a total of 0 must show nothing, and a
        // positive total must show something.
        EXPECT_EQ(system->getParticleCount() > 0, c.total > 0);
    }
}

// A lifespan that is absent, 0 or negative gives no live particle unless its variance does;
// whatever the rate becomes (not a number, infinite, negative), nothing breaks.
TEST_F(ParticleLoadTest, LifespansThatAreNotPositiveShowNothingAndAreLoggedOnce)
{
    // The rate is the total over the lifespan, so the cases reach 10 / 0, which is infinite, 10 /
    // -2 = -5, and 0 / 0, which is not a number. In the last case the base life is 0 and the
    // variance of 1 lets some particles draw a positive life.
    const struct {
        const char* name;
        std::vector<Key> keys;
        bool showsSome;
    } cases[] = {
        {"absent", {integer("maxParticles", 10)}, false},
        {"zero", {integer("maxParticles", 10), real("particleLifespan", 0)}, false},
        {"negative", {integer("maxParticles", 10), real("particleLifespan", -2)}, false},
        {"zero without particles", {real("particleLifespan", 0)}, false},
        {"negative without particles", {real("particleLifespan", -1)}, false},
        {"zero with variance", {integer("maxParticles", 10), real("particleLifespanVariance", 1)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("life.plist", c.keys);
        LogCapture log;
        ParticleSystemQuad* system = ParticleSystemQuad::create(path);
        ASSERT_NE(system, nullptr);
        // The peak over all steps and not the final count, so particles that appear and die again
        // before the loop ends are still noticed.
        unsigned int most = 0;
        for (int i = 0; i < 20; ++i) {
            system->update(1.0f / 60);
            most = std::max(most, system->getParticleCount());
            ASSERT_LE(int(system->getParticleCount()), system->getTotalParticles());
        }
        EXPECT_EQ(most > 0, c.showsSome);
        // Exactly one line for the load and twenty updates together, so the warning must not
        // repeat each frame. It is also expected in the case where the variance makes particles
        // visible. The search is by substring, so a line naming the variance key would count too.
        EXPECT_EQ(std::count_if(log.lines().begin(), log.lines().end(),
                                [](const std::string& l) { return l.find("particleLifespan") != std::string::npos; }),
                  1);
    }
}

TEST_F(ParticleLoadTest, NumbersThatAreNotFiniteReadAsZero)
{
    // The values are written as raw text, since the point is how these spellings are read. The
    // count and the lifespan are ordinary, which leaves the odd numbers as the only thing to
    // complain about.
    const std::string path =
        write("odd.plist", {integer("maxParticles", 4), realText("speed", "nan"), realText("angle", "inf"),
                            realText("gravityy", "-inf"), real("particleLifespan", 1), realText("duration", "nan")});
    LogCapture log;
    ParticleSystemQuad* system = ParticleSystemQuad::create(path);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->getSpeed(), 0.0f);
    EXPECT_EQ(system->getAngle(), 0.0f);
    EXPECT_EQ(system->getGravity(), Vec2(0, 0));
    EXPECT_EQ(system->getDuration(), 0.0f);
    // The quotes are part of the search, so "speed" is matched as a whole key and not as the
    // beginning of a longer one.
    for (const char* key : {"\"speed\"", "\"angle\"", "\"gravityy\"", "\"duration\""}) {
        EXPECT_TRUE(log.contains(key)) << key;
    }
}
