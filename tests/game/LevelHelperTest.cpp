/*
 * Checks how LevelHelper reads the level list of a bundle and keeps the player's position and
 * shown flags in the store. Each test starts from a small property list written into a scratch
 * directory, which HOST_BUNDLE then names as the bundle; FileUtils is destroyed after that, so
 * that the next instance works with the new path. The helper is fetched through levels() at each
 * use, because tests destroy it or restart between reads.
 */
#include "game/GameTestSupport.h"

#include "host/EnvOverride.h"
#include "platform/FileUtils.h"

#include <climits>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new GameHomeEnvironment);

// The sheets and frames arguments are complete XML elements, so the caller picks the type of the
// value. The other strings go in as they are and must already be escaped.
std::string entry(const std::string& folder, const std::string& sheets, const std::string& frames,
                  const std::string& category, const std::string& answer)
{
    return "<dict><key>folder</key><string>" + folder + "</string><key>sheets</key>" + sheets
        + "<key>frames</key>" + frames + "<key>category</key><string>" + category
        + "</string><key>answer</key><string>" + answer + "</string></dict>";
}

// A bundle with a three-entry level list; the third entry lacks its answer.
class LevelHelperTest : public GameStoreFixture {
protected:
    void SetUp() override
    {
        GameStoreFixture::SetUp();
        writeList(entry("q0000", "<integer>2</integer>", "<integer>10</integer>", "Fruit", "pear")
                  + entry("q0001", "<string>1</string>", "<string>12</string>", "Sky &amp; Weather",
                          "new york")
                  + "<dict><key>folder</key><string>q0002</string></dict>");
        env.set("HOST_BUNDLE", bundle.str());
        kite::FileUtils::destroyInstance();
    }
    void TearDown() override
    {
        GameStoreFixture::TearDown();
        kite::FileUtils::destroyInstance();
    }

    void writeList(const std::string& entries)
    {
        fs::create_directories(bundle.path() / "sounds");
        std::ofstream(bundle.path() / "sounds" / "Wemble_Levels.mp3")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>" << entries
            << "</array></plist>\n";
    }

    LevelHelper* levels() { return LevelHelper::getInstance(); }

    // Members are destroyed in reverse order, so env goes before the directory its variable points
    // to.
    ScratchDir bundle;
    EnvOverride env;
};

} // namespace

TEST_F(LevelHelperTest, FreshStoreStartsAtTheFirstPuzzle)
{
    EXPECT_EQ(levels()->getPosition(), 0);
    EXPECT_EQ(levels()->getString(0, "folder"), "q0000");
    EXPECT_EQ(levels()->getInt(0, "sheets"), 2);
    EXPECT_EQ(levels()->getInt(0, "frames"), 10);
    EXPECT_EQ(levels()->getString(1, "category"), "Sky & Weather");
    EXPECT_EQ(levels()->getString(1, "answer"), "new york");
}

TEST_F(LevelHelperTest, NumbersStoredAsTextReadAsNumbers)
{
    EXPECT_EQ(levels()->getInt(1, "sheets"), 1);
    EXPECT_EQ(levels()->getInt(1, "frames"), 12);
}

TEST_F(LevelHelperTest, MissingEntriesAndKeysReadEmpty)
{
    EXPECT_EQ(levels()->getString(2, "answer"), "");
    EXPECT_EQ(levels()->getInt(2, "frames"), 0);
    EXPECT_EQ(levels()->getString(3, "folder"), "");
    EXPECT_EQ(levels()->getString(-1, "folder"), "");
    EXPECT_EQ(levels()->getInt(INT_MAX, "sheets"), 0);
    EXPECT_EQ(levels()->getString(0, nullptr), "");
}

TEST_F(LevelHelperTest, MissingListLeavesTheCatalogueEmpty)
{
    fs::remove(bundle.path() / "sounds" / "Wemble_Levels.mp3");
    EXPECT_EQ(levels()->getString(0, "folder"), "");
    EXPECT_EQ(levels()->getPosition(), 0);
}

TEST_F(LevelHelperTest, AdvanceStoresThePositionAcrossPackBoundaries)
{
    // Each pair is the stored position and the one expected after advance(). Positions are not
    // bounded by the three-entry list, and INT_MAX stays where it is instead of overflowing.
    for (const auto& [from, to] : {std::pair{0, 1}, {99, 100}, {799, 800}, {INT_MAX, INT_MAX}}) {
        store->setIntegerForKey("pos", from);
        // The store was changed behind the helper's back, so the instance is dropped to make the
        // next one read it.
        LevelHelper::destroyInstance();
        EXPECT_EQ(levels()->getPosition(), from);
        levels()->advance();
        EXPECT_EQ(levels()->getPosition(), to);
        EXPECT_EQ(store->getIntegerForKey("pos", -1), to);
    }
    restart();
    EXPECT_EQ(levels()->getPosition(), INT_MAX);
}

TEST_F(LevelHelperTest, ShownFlagsAreKeptPerPositionAcrossRestarts)
{
    EXPECT_FALSE(levels()->isShown(10));
    levels()->setShown(10);
    EXPECT_TRUE(levels()->isShown(10));
    EXPECT_FALSE(levels()->isShown(20));
    // The text "1" is a prefix of "10", so a flag matched loosely by its key would show here.
    EXPECT_FALSE(levels()->isShown(1));
    EXPECT_TRUE(store->getBoolForKey("shown_10", false));
    restart();
    EXPECT_TRUE(levels()->isShown(10));
}
