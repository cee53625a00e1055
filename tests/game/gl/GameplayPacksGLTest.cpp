// The gameplay screen's hand-overs and level packs: the download and game-completed screens,
// reward coins that must land when the screen goes, and damaged packs.
#include "game/gl/GameplayGL.h"

#include "game/HomeScene.h"
#include "platform/FileUtils.h"
#include "scene/nodes/TransitionSlideIn.h"
#include "renderer/TextureCache.h"
#include "scene/sprites/SpriteFrameCache.h"

#include <filesystem>
#include <set>

using namespace kite;
using gameplay_test::FixtureLevels;
using gameplay_test::Start;

#ifdef KITE_RESOURCE_BUNDLE

namespace {

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new GameHomeEnvironment);

class GameplayPacksGLTest : public gameplay_test::GameplayGLTest<180, 320, 3> {
protected:
    std::string running() const
    {
        Scene* scene = director->getRunningScene();
        return scene ? scene->getName() : "";
    }
    std::string writable() const { return FileUtils::getInstance()->getWritablePath(); }

    // Empty stand-ins for a bundled-list puzzle's first and last sheet in the writable directory.
    void layPackSheets(int position)
    {
        LevelHelper* levels = LevelHelper::getInstance();
        const std::string dir = writable() + levels->getString(position, "folder");
        std::filesystem::create_directories(dir);
        for (int i : {0, levels->getInt(position, "sheets") - 1}) {
            kite_test::writePng(dir + "/sheet" + std::to_string(i) + ".png", kite_test::Picture(4, 4));
        }
    }

    // Solve, optionally watch the video for ten more coins, continue.
    void solveAndContinue(bool video)
    {
        driver.solve();
        if (video) {
            driver.tapNode(driver.screen->nodes().watchButton);
            gameplay_test::FakePlatform::completeVideo();
        } else {
            driver.tapContinue();
        }
    }
};

// A pack puzzle's sheets as the packs have them: two 32 x 18 frames side by side per sheet,
// "<folder>/NNNN" in a format-2 property list.
struct PackSheet {
    std::vector<std::string> frames; // names; empty: the sheet's files are missing
    bool brokenList = false;         // the property list is not one
};

void writePack(const std::string& dir, const std::vector<PackSheet>& sheets)
{
    std::filesystem::create_directories(dir);
    for (size_t s = 0; s < sheets.size(); ++s) {
        const PackSheet& sheet = sheets[s];
        if (sheet.frames.empty()) {
            continue;
        }
        const std::string base = dir + "/sheet" + std::to_string(s);
        kite_test::Picture picture(64, 18);
        picture.fill(0, 0, 32, 18, kite_test::Rgba{uint8_t(40 * s), 200, 60, 255});
        picture.fill(32, 0, 32, 18, kite_test::Rgba{200, uint8_t(40 * s), 60, 255});
        kite_test::writePng(base + ".png", picture);
        std::string frames;
        for (size_t f = 0; f < sheet.frames.size(); ++f) {
            const std::string rect = "{{" + std::to_string(32 * (f % 2)) + ",0},{32,18}}";
            frames += "<key>" + sheet.frames[f] + "</key><dict><key>frame</key><string>" + rect
                      + "</string><key>offset</key><string>{0,0}</string><key>rotated</key><false/>"
                        "<key>sourceColorRect</key><string>{{0,0},{32,18}}</string>"
                        "<key>sourceSize</key><string>{32,18}</string></dict>";
        }
        const std::string list = sheet.brokenList
                                     ? std::string("sheet of frames, not a list")
                                     : kite_test::plistDocument("<key>frames</key><dict>" + frames
                                                                + "</dict><key>metadata</key><dict><key>format</key>"
                                                                  "<integer>2</integer><key>size</key><string>{64,18}"
                                                                  "</string></dict>");
        FILE* out = std::fopen((base + ".plist").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(list.data(), 1, list.size(), out);
        std::fclose(out);
    }
}

} // namespace

// Continue at 99 hands over to the download screen and at 799 to the game-completed one; the
// reward coins still in flight when the old screen goes land all the same, and the banner the
// screen asked for goes with it: the screen that comes shows none.
TEST_F(GameplayPacksGLTest, HandOversAtTheEndOfTheBundleAndOfTheGamePayEveryCoinAndTakeTheBannerAlong)
{
    struct Case {
        int position;
        bool video;
        const char* next;
        int coins;
    };
    for (const Case& c : {Case{99, false, "DownloadLevelsScene", 53}, Case{99, true, "DownloadLevelsScene", 63},
                          Case{799, false, "GameCompletedScene", 53}}) {
        SCOPED_TRACE(std::to_string(c.position) + (c.video ? " with the video" : ""));
        driver.prepare(Start{c.position});
        if (c.position > 99) {
            layPackSheets(c.position);
        }
        driver.open(Start{c.position});
        solveAndContinue(c.video);
        driver.run(0.1);
        EXPECT_NE(dynamic_cast<TransitionSlideInR*>(director->getRunningScene()), nullptr);
        driver.run(1.5);
        EXPECT_EQ(running(), c.next);
        EXPECT_EQ(driver.storedCoins(), c.coins);
        EXPECT_EQ(driver.storedPosition(), c.position + 1);
        std::vector<std::string> banner;
        for (const std::string& call : driver.platform.calls) {
            if (call == "banner" || call == "hideBanner") {
                banner.push_back(call);
            }
        }
        ASSERT_FALSE(banner.empty());
        EXPECT_EQ(banner.back(), "hideBanner");
    }
}

// Back while the last of 13 coins fly, and the shop opened and closed while they fly: every
// coin lands exactly once.
TEST_F(GameplayPacksGLTest, CoinsInFlightLandOnceWhenTheScreenIsLeftOrCovered)
{
    for (const char* way : {"back", "shop"}) {
        SCOPED_TRACE(way);
        GameScene* screen = driver.open(Start{});
        solveAndContinue(true);
        // As soon as the next puzzle shows, the last coins are still on their way.
        for (int frame = 0; frame < 90 && screen->nodes().spinner->isVisible(); ++frame) {
            driver.run(1.0 / 60);
        }
        ASSERT_FALSE(screen->nodes().spinner->isVisible());
        ASSERT_GT(screen->getCoinsInFlight(), 0);
        if (std::string(way) == "back") {
            const Vec2 back = driver.centre(screen->nodes().backButton);
            driver.down(back);
            driver.up(back);
            driver.run(0.5);
            EXPECT_EQ(running(), "HomeScene");
        } else {
            driver.tapNode(screen->nodes().coinIcon);
            driver.run(0.5);
            EXPECT_EQ(running(), "ShopScene");
            director->popScene();
            driver.run(1);
            EXPECT_EQ(director->getRunningScene(), screen->getParent());
            EXPECT_EQ(driver.coinLabel(), "63");
        }
        EXPECT_EQ(driver.storedCoins(), 63);
        driver.run(1);
        EXPECT_EQ(driver.storedCoins(), 63);
    }
}

// Damaged packs: the frames that exist animate, the puzzle can be answered and continued; only
// a missing first or last sheet asks for the pack again.
TEST_F(GameplayPacksGLTest, DamagedPacksStillPlay)
{
    auto names = [](std::vector<int> frames, const char* folder = "p0100") {
        std::vector<std::string> out;
        for (int f : frames) {
            char name[64];
            std::snprintf(name, sizeof name, "%s/%04d", folder, f);
            out.push_back(name);
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<PackSheet> sheets;
        std::set<int> animated; // frame numbers that show
        bool download;
    };
    const Case cases[] = {
        {"whole", {{names({0, 1})}, {names({2, 3})}, {names({4, 5})}}, {0, 1, 2, 3, 4, 5}, false},
        {"middle sheet missing", {{names({0, 1})}, {}, {names({4, 5})}}, {0, 1, 4, 5}, false},
        {"frame 0 missing", {{names({1})}, {names({2, 3})}, {names({4, 5})}}, {1, 2, 3, 4, 5}, false},
        {"none of its frames", {{names({0, 1}, "other")}, {names({2, 3}, "other")}, {names({4, 5}, "other")}}, {}, false},
        {"a list that is not one", {{names({0, 1})}, {names({2, 3}), true}, {names({4, 5})}}, {0, 1, 4, 5}, false},
        {"defines dollar.png", {{{"p0100/0000", "dollar.png"}}, {names({2, 3})}, {names({4, 5})}}, {0, 2, 3, 4, 5},
         false},
        {"first sheet missing", {{}, {names({2, 3})}, {names({4, 5})}}, {}, true},
        {"last sheet missing", {{names({0, 1})}, {names({2, 3})}, {}}, {}, true},
    };
    std::vector<FixtureLevels::Entry> entries(100, FixtureLevels::Entry{"none", 0, 0, "Bundled", "abc"});
    entries.push_back({"p0100", 3, 6, "Pack", "kiwi"});
    entries.push_back({"p0100", 3, 6, "Pack", "kiwi"});
    FixtureLevels levels(entries);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(writable() + "p0100");
        writePack(writable() + "p0100", c.sheets);
        // The screens' own frames again, in case the last pack took "dollar.png" with it.
        SplashScene::loadSharedResources();
        GameScene* screen = driver.open(Start{100});
        if (c.download) {
            driver.run(0.5);
            EXPECT_EQ(running(), "DownloadLevelsScene");
            continue;
        }
        EXPECT_FALSE(screen->nodes().spinner->isVisible());
        EXPECT_TRUE(screen->nodes().picture->isVisible());
        std::set<int> shown;
        for (int frame = 0; frame < 45; ++frame) {
            for (int f = 0; f < 6; ++f) {
                char name[32];
                std::snprintf(name, sizeof name, "p0100/%04d", f);
                SpriteFrame* sprite = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
                if (sprite && screen->nodes().picture->isFrameDisplayed(sprite)) {
                    shown.insert(f);
                }
            }
            driver.run(1.0 / 60);
        }
        EXPECT_EQ(shown, c.animated);
        driver.solve();
        ASSERT_TRUE(screen->isSolved());
        driver.tapContinue();
        driver.run(1.5);
        EXPECT_EQ(driver.storedCoins(), 53);
        EXPECT_EQ(driver.storedPosition(), 101);
        EXPECT_EQ(director->getRunningScene(), screen->getParent());
        // A screen that is left keeps its sheets in the caches; the next case's pack has other
        // contents under the same names.
        for (const std::string& sheet : screen->getLoadedSheets()) {
            SpriteFrameCache::getInstance()->removeSpriteFramesFromFile(sheet.substr(0, sheet.size() - 2) + "list");
            director->getTextureCache()->removeTextureForKey(sheet);
        }
    }
}

// Opened the way the home screen opens it, behind a slide, at a pack position whose last sheet
// is missing: the hand-over waits until the screen has entered, then the download screen runs.
TEST_F(GameplayPacksGLTest, AHandOverDecidedWhileTheScreenIsBuiltIsNotLost)
{
    director->runWithScene(HomeScene::createScene());
    driver.run(0.1);
    FixtureLevels levels(std::vector<FixtureLevels::Entry>(101, FixtureLevels::Entry{"p0100", 3, 6, "Pack", "kiwi"}));
    driver.prepare(Start{100});
    std::filesystem::remove_all(writable() + "p0100");
    writePack(writable() + "p0100", {{{"p0100/0000", "p0100/0001"}}, {}, {}});
    director->replaceScene(TransitionSlideInR::create(0.25f, GameScene::createScene()));
    driver.run(0.5);
    EXPECT_NE(running(), "HomeScene");
    driver.run(0.5);
    EXPECT_EQ(running(), "DownloadLevelsScene");
}

#endif
