// The gameplay screen without GL (so the sanitizer build runs it too): the keys and slots, the
// node tree of each device class, the answer rows, and level-list data beyond the screen's
// limits.
#include "game/GameplaySpriteTest.h"

#include "game/AnswerKey.h"
#include "game/Backdrop.h"
#include "game/GameScene.h"
#include "renderer/Texture2D.h"
#include "game/Key.h"
#include "platform/FileUtils.h"
#include "renderer/TextureCache.h"
#include "scene/director/Director.h"
#include "scene/nodes/LayerColor.h"
#include "scene/sprites/SpriteFrame.h"
#include "scene/sprites/SpriteFrameCache.h"

#include <filesystem>
#include <functional>
#include <map>
#include <set>

using namespace kite;
using gameplay_test::FixtureLevels;
using gameplay_test::Start;

#ifndef KITE_RESOURCE_BUNDLE

// Without KITE_RESOURCE_BUNDLE this is the only test compiled here, so the run reports a skip
// instead of having no tests. It can share its suite name with the TEST_F tests only because the
// two branches are never built together.
TEST(GameSceneTest, NeedsTheGeneratedBundle)
{
    GTEST_SKIP() << "built without the resource generator (run tools/setup.sh)";
}

#else

namespace {

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment and deletes it, so nothing here may.
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new GameHomeEnvironment);

class GameSceneTest : public gameplay_test::GameplaySpriteTest {
protected:
    // The frame is looked up by name at each call, so the sprite is compared with what the cache
    // holds under that name now.
    static bool shows(Sprite* sprite, const char* frame)
    {
        return sprite->isFrameDisplayed(SpriteFrameCache::getInstance()->getSpriteFrameByName(frame));
    }

};

} // namespace

TEST_F(GameSceneTest, KeysShowTheirStyleAndLetterAndSlotsKeepTheirFirstLetter)
{
    // Every style, pressed and released.
    std::set<int> styles;
    // Key::create takes no style, so keys are made until all four have been seen. The limit of 40
    // ends the loop if one never turns up, and the count after it then fails.
    for (int i = 0; i < 40 && styles.size() < 4; ++i) {
        Key* key = Key::create();
        ASSERT_NE(key, nullptr);
        const int style = key->getStyle();
        styles.insert(style);
        // Styles 0 to 3 pick the letter in the frame names: style 2 gives key-c.png and
        // key-c-overstate.png.
        const char letter = "abcd"[style];
        const std::string normal = std::string("key-") + letter + ".png";
        const std::string pressed = std::string("key-") + letter + "-overstate.png";
        EXPECT_TRUE(shows(key, normal.c_str())) << normal;
        key->setPressed(true);
        EXPECT_TRUE(shows(key, pressed.c_str())) << pressed;
        key->setPressed(false);
        EXPECT_TRUE(shows(key, normal.c_str())) << normal;
        // A new key belongs to no slot, which is -1, and carries "^", the same mark an empty
        // answer slot reports below.
        EXPECT_EQ(key->getSlotIndex(), -1);
        EXPECT_EQ(key->getLetter(), "^");
    }
    EXPECT_EQ(styles.size(), 4u);

    // Stored as given, shown upper-case byte by byte; bytes from 0x80 up pass unchanged.
    struct Letter {
        const char* stored;
        const char* shown;
    };
    Key* key = Key::create();
    for (const Letter& l : {Letter{"q", "Q"}, Letter{"z", "Z"}, Letter{"Q", "Q"}, Letter{"\xe9", "\xe9"}}) {
        key->setLetter(l.stored);
        EXPECT_EQ(key->getLetter(), l.stored);
        EXPECT_EQ(key->getLabel()->getString(), l.shown);
    }

    // Filler letters: the 24 letters without i and o, all of them in time.
    std::set<std::string> fillers;
    // 2000 draws are about 83 for each of the 24 letters, so with an even draw a missing one is
    // practically impossible and the exact count can be demanded.
    for (int i = 0; i < 2000; ++i) {
        key->setRandomLetter();
        fillers.insert(key->getLetter());
    }
    EXPECT_EQ(fillers.size(), 24u);
    EXPECT_EQ(fillers.count("i") + fillers.count("o"), 0u);

    // A filled slot keeps its first letter until cleared; correct is byte for byte.
    struct Fill {
        const char* expected;
        std::vector<const char*> offered;
        bool clearedBetween;
        const char* placed;
        bool correct;
    };
    // With x then e offered and a clear between, x is taken, the clear empties the slot, and e is
    // taken and correct. Without the clear the second offer is refused and x stays, so the slot is
    // wrong. The "ee" row shows that the whole offered string is kept and compared, not just its
    // first letter.
    const Fill fills[] = {
        {"e", {"e"}, false, "e", true},      {"e", {"E"}, false, "E", false},
        {"e", {"x", "e"}, false, "x", false}, {"e", {"x", "e"}, true, "e", true},
        {"e", {"ee"}, false, "ee", false},
    };
    for (const Fill& f : fills) {
        SCOPED_TRACE(std::string(f.expected) + " offered " + f.offered.front());
        AnswerKey* slot = AnswerKey::create(f.expected);
        ASSERT_NE(slot, nullptr);
        EXPECT_TRUE(shows(slot, "key-border.png"));
        EXPECT_FALSE(slot->isFilled());
        EXPECT_EQ(slot->getLetter(), "^");
        for (size_t i = 0; i < f.offered.size(); ++i) {
            if (i > 0 && f.clearedBetween) {
                slot->clear();
                EXPECT_EQ(slot->getLetter(), "^");
            }
            // The first offer must be accepted, and a later one only if the slot was cleared just
            // before it.
            EXPECT_EQ(slot->tryFill(f.offered[i]), i == 0 || f.clearedBetween);
        }
        EXPECT_TRUE(slot->isFilled());
        EXPECT_EQ(slot->getLetter(), f.placed);
        EXPECT_EQ(slot->isCorrect(), f.correct);
    }
}

// The background is the picture made for the class's screen, sampled nearest where that screen
// shows it at its own pixels; it leaves out what the opaque puzzle picture paints over, and only
// while the picture surely does.
TEST_F(GameSceneTest, TheBackgroundLeavesOutWhatThePictureCovers)
{
    struct Case {
        int deviceClass;
        float width, height;
        bool oneToOne;
    };
    // The last case keeps class 3 but shows its 750 x 1334 picture on a 270 x 480 screen. Picture
    // pixels and screen pixels no longer meet one to one there, so smooth sampling is expected.
    for (const Case& c : {Case{4, 1080, 2160, true}, Case{3, 750, 1334, true}, Case{0, 768, 1024, true},
                          Case{3, 270, 480, false}}) {
        SCOPED_TRACE("class " + std::to_string(c.deviceClass) + " at " + std::to_string(int(c.height)));
        driver.useDeviceClass(c.deviceClass, c.width, c.height);
        GameScene* screen = driver.open(Start{}, false);
        auto* backdrop = dynamic_cast<Backdrop*>(screen->nodes().background);
        ASSERT_NE(backdrop, nullptr);
        ASSERT_NE(backdrop->getTexture(), nullptr);
        EXPECT_EQ(backdrop->getTexture()->getPixelsHigh(), c.deviceClass == 0 ? 1024 : c.deviceClass == 3 ? 1334 : 2160);
        EXPECT_EQ(backdrop->getTexture()->isAntiAliased(), !c.oneToOne);
        Rect covered;
        EXPECT_FALSE(backdrop->coveredRect(&covered)) << "loading: the picture is hidden";
        // The screen was opened at its first moment, with the puzzle picture still hidden. This
        // run takes it past loading, so the checks after it see the picture in place.
        driver.run(1.1);
        Sprite* picture = screen->nodes().picture;
        ASSERT_TRUE(picture->isVisible());
        ASSERT_TRUE(backdrop->coveredRect(&covered));
        // The picture and the background hang from different parents and have scales of their own,
        // so both corners go through world space. This works out the expected rectangle separately
        // from coveredRect.
        const Vec2 low = backdrop->convertToNodeSpace(picture->convertToWorldSpace(Vec2(0, 0)));
        const Vec2 high = backdrop->convertToNodeSpace(picture->convertToWorldSpace(
            Vec2(picture->getContentSize().width, picture->getContentSize().height)));
        // Each edge may differ by no more than 0.02, and the left one must also lie strictly
        // inside. A rectangle reaching past the picture would leave a strip that neither the
        // background nor the picture paints.
        EXPECT_NEAR(covered.getMinX(), low.x, 0.02f);
        EXPECT_NEAR(covered.getMinY(), low.y, 0.02f);
        EXPECT_NEAR(covered.getMaxX(), high.x, 0.02f);
        EXPECT_NEAR(covered.getMaxY(), high.y, 0.02f);
        EXPECT_GT(covered.getMinX(), low.x) << "a hair inside, never outside";

        Node* play = screen->nodes().playLayer;
        const BlendFunc blend = picture->getBlendFunc();
        // Each change stops the picture from surely hiding what is behind it: it is not drawn,
        // lets the background through, no longer fills its upright rectangle, or adds its light to
        // what lies below. The layer case shows that an ancestor's visibility counts too.
        const struct {
            const char* name;
            std::function<void(bool)> change;
        } changes[] = {
            {"hidden", [&](bool on) { picture->setVisible(!on); }},
            {"its layer hidden", [&](bool on) { play->setVisible(!on); }},
            {"faded", [&](bool on) { picture->setOpacity(on ? 200 : 255); }},
            {"rotated", [&](bool on) { picture->setRotation(on ? 5.0f : 0.0f); }},
            {"added light", [&](bool on) { picture->setBlendFunc(on ? BlendFunc::ADDITIVE : blend); }},
        };
        // Changes are applied one at a time and undone. The second check shows that the answer
        // follows the picture's present state and that no change leaks into the next case.
        for (const auto& change : changes) {
            change.change(true);
            EXPECT_FALSE(backdrop->coveredRect(&covered)) << change.name;
            change.change(false);
            EXPECT_TRUE(backdrop->coveredRect(&covered)) << change.name << ", undone";
        }
    }
}

// The background is "game-bg.jpg" where the search path finds it first, as on every other
// screen; a class's picture stands in for it only from beside the picture found. The pictures
// here sit in a search path ahead of the bundle, each its own width.
TEST_F(GameSceneTest, TheBackgroundIsThePictureTheSearchPathFinds)
{
    struct Picture {
        const char* name;
        int width;
    };
    struct Case {
        const char* name;
        std::vector<Picture> pictures;
        int shownWidth; // 0: the bundle's class 3 picture
    };
    // The widths tell which file was chosen: 12 is the plain picture, 15 the class one. In the
    // fifth case the plain picture is found under w1600, which has no class3 folder of its own, so
    // the class picture elsewhere is ignored and 12 shows. In the last case the scratch directory
    // has no plain picture, so the bundle's is found and the lone class picture must not replace
    // it.
    const Case cases[] = {
        {"under the resolution directory", {{"w1600/game-bg.jpg", 12}}, 12},
        {"in the search path", {{"game-bg.jpg", 12}}, 12},
        {"with its class picture", {{"game-bg.jpg", 12}, {"class3/game-bg.jpg", 15}}, 15},
        {"under the resolution directory with its class picture",
         {{"w1600/game-bg.jpg", 12}, {"w1600/class3/game-bg.jpg", 15}}, 15},
        {"under the resolution directory, a class picture beside the search path's",
         {{"w1600/game-bg.jpg", 12}, {"class3/game-bg.jpg", 15}}, 12},
        {"a class picture alone", {{"class3/game-bg.jpg", 15}}, 0},
    };
    FileUtils* files = FileUtils::getInstance();
    const std::vector<std::string> searchPaths = files->getSearchPaths();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps one case's pictures from being found in the next.
        kite_test::ScratchDir dir;
        for (const Picture& p : c.pictures) {
            std::filesystem::create_directories(std::filesystem::path(dir.file(p.name)).parent_path());
            // The decoder goes by the bytes, whatever the name says.
            ASSERT_TRUE(kite_test::writePng(dir.file(p.name), kite_test::Picture(p.width, 16, {200, 190, 150, 255})));
        }
        // The scratch directory goes first and the usual paths stay behind it, so whatever a case
        // leaves out still comes from the bundle.
        std::vector<std::string> paths = {dir.path()};
        paths.insert(paths.end(), searchPaths.begin(), searchPaths.end());
        files->setSearchPaths(paths);
        GameScene* screen = driver.open(Start{}, false);
        // Put back before the next assertion, which may leave the test, so later tests never
        // search the scratch directory. The comparison below also needs the usual paths to find
        // the bundle's class picture.
        files->setSearchPaths(searchPaths);
        ASSERT_NE(screen->nodes().background->getTexture(), nullptr);
        const int shown = screen->nodes().background->getTexture()->getPixelsWide();
        if (c.shownWidth > 0) {
            EXPECT_EQ(shown, c.shownWidth);
        } else {
            EXPECT_EQ(shown, Director::getInstance()->getTextureCache()->addImage("class3/game-bg.jpg")->getPixelsWide());
            // The comparison above would also pass if both sides had picked up a picture made by
            // this test, so the width must exceed both 12 and 15.
            EXPECT_GT(shown, 15);
        }
    }
}

// The key letters are drawn after all the tiles, so that the tiles go in one draw call, only
// while no key's tile overlaps the letter of a key drawn before it.
TEST_F(GameSceneTest, KeyLettersWaitForTheTilesOnlyWhereNoTileCoversAnEarlierLetter)
{
    GameScene* screen = driver.open(Start{});
    // Keys stand ten to a row, so 3 is in the upper row and 15 in the lower one, well apart at
    // rest. The place in the list decides which is drawn first, so key 15's tile can cover key 3's
    // letter but not the other way round.
    Key* early = screen->getKeys().at(3);
    Key* late = screen->getKeys().at(15);
    KeyLetters* letters = early->getLetters();
    ASSERT_NE(letters, nullptr);
    EXPECT_EQ(late->getLetters(), letters);
    EXPECT_EQ(letters->getParent(), screen->nodes().playLayer);
    EXPECT_EQ(letters->getLocalZOrder(), 30);
    const Vec2 earlyHome = early->getPosition();
    const Vec2 lateHome = late->getPosition();
    // Where a later tile lies over an earlier letter, the tile should hide it; a letter held back
    // until after all tiles would show on top instead. Which key was moved does not matter: with
    // the early key placed over the late one, the late tile still covers the early letter. A
    // hidden tile covers nothing, so letters may wait again.
    const struct {
        const char* name;
        std::function<void()> set;
        bool defers;
    } cases[] = {
        {"the grid at rest", [] {}, true},
        {"a later key in an answer slot", [&] { late->setPosition(screen->getSlots().at(0)->getPosition()); }, true},
        {"a later tile over an earlier letter", [&] { late->setPosition(earlyHome + Vec2(6, 4)); }, false},
        {"the same tile hidden", [&] { late->setPosition(earlyHome); late->setVisible(false); }, true},
        {"an earlier key over a later one", [&] { early->setPosition(lateHome + Vec2(6, 4)); }, false},
        {"bouncing in, tiles reaching the neighbours' letters",
         [&] { for (Key* key : screen->getKeys()) key->setScale(1.15f); }, false},
    };
    for (const auto& c : cases) {
        // The cases move, hide and scale keys, so each starts again from the grid at rest. Without
        // this the late key hidden by the fourth case would stay hidden, and the fifth would find
        // no overlap.
        for (Key* key : screen->getKeys()) {
            key->setPosition(key->getHomePosition());
            key->setScale(1.0f);
            key->setVisible(true);
        }
        c.set();
        EXPECT_EQ(letters->mayDefer(), c.defers) << c.name;
    }
}

namespace {

// The pixels a sprite's quad covers on the screen, corner to corner.
Size shownPixels(const Sprite* sprite)
{
    // Corners go from the sprite's space to world units and then to pixels by the view's scale on
    // each axis. A quad 64 units wide at a scale of 750 / 640 covers 75 pixels. The distance
    // between two opposite corners is the size only while the sprite is not rotated.
    const V3F_C4B_T2F_Quad& q = sprite->getQuad();
    const Vec2 low = sprite->convertToWorldSpace(Vec2(q.bl.vertices.x, q.bl.vertices.y));
    const Vec2 high = sprite->convertToWorldSpace(Vec2(q.tr.vertices.x, q.tr.vertices.y));
    const GLView* view = Director::getInstance()->getOpenGLView();
    return Size(std::fabs(high.x - low.x) * view->getScaleX(), std::fabs(high.y - low.y) * view->getScaleY());
}

// The texels of the texture it draws them from.
Size drawnTexels(const Sprite* sprite)
{
    // The texture rectangle is in points, so the content scale factor turns it into texels: at a
    // factor of 2.5 a width of 64 is 160 texels.
    const float contentScale = Director::getInstance()->getContentScaleFactor();
    const Size& rect = sprite->getTextureRect().size;
    return Size(rect.width * contentScale, rect.height * contentScale);
}

} // namespace

// On its class's own screen each picture of the gameplay screen is made at the whole pixels it
// takes there and drawn over exactly those pixels, sampled nearest (the keys once they rest): the
// background (what the screen shows of it, covering the visible area on any screen of its class),
// the key tiles and the other frames; each label's glyphs are made at the pixels it shows at, on
// any screen. Elsewhere the frames are the game sheet's, and the picture is sampled nearest only
// where it shows at its own pixels.
TEST_F(GameSceneTest, OnItsClassScreenEachPictureShowsAtItsOwnPixels)
{
    struct Case {
        int deviceClass;
        float width, height;
        bool ownScreen, pictureOneToOne;
    };
    // Indexed by device class. The background keeps this pixel size on any screen of its class, so
    // class 3 loads the 750 x 1334 picture at 640 x 1136 too.
    const Size classScreens[5] = {{768, 1024}, {640, 960}, {800, 1280}, {750, 1334}, {1080, 2160}};
    // The puzzle picture follows a different rule from the frames. At 640 x 1136 one design unit
    // is one pixel, and class 3's node scale of 2.5 undoes the content scale of 2.5, so each texel
    // meets one pixel. On the class's own 750-wide screen the same picture is stretched by about
    // 1.17 and has to be smoothed.
    for (const Case& c : {Case{4, 1080, 2160, true, false}, Case{3, 750, 1334, true, false},
                          Case{0, 768, 1024, true, false}, Case{3, 640, 1136, false, true},
                          Case{3, 270, 480, false, false}}) {
        SCOPED_TRACE("class " + std::to_string(c.deviceClass) + " at " + std::to_string(int(c.height)));
        driver.useDeviceClass(c.deviceClass, c.width, c.height);
        GameScene* screen = driver.open(Start{}, false);
        const GameScene::Nodes& n = screen->nodes();
        // On the class's own screen a frame carries its directory in its name, such as
        // class3/back.png. Elsewhere the prefix is empty and the same piece must show back.png.
        const std::string prefix = c.ownScreen ? "class" + std::to_string(c.deviceClass) + "/" : "";
        const float designHeight = Director::getInstance()->getVisibleSize().height;

        Sprite* background = n.background;
        EXPECT_EQ(background->getTexture()->getContentSizeInPixels(), classScreens[c.deviceClass]);
        // Checked in design units, because the background must fill the visible area whether or
        // not the screen has the picture's own size. The width is 640 on each screen here, while
        // the height is taken from the director.
        const Rect covered = background->getBoundingBox();
        EXPECT_NEAR(covered.getMinX(), 0, 0.01f);
        EXPECT_NEAR(covered.getMaxX(), 640, 0.01f);
        EXPECT_NEAR(covered.getMinY(), 0, 0.01f);
        EXPECT_NEAR(covered.getMaxY(), designHeight, 0.01f);
        EXPECT_EQ(background->getTexture()->isAntiAliased(), !c.ownScreen);

        const struct {
            Sprite* sprite;
            const char* frame;
        } pieces[] = {{n.backButton, "back.png"},        {n.coinIcon, "coins.png"},
                      {n.menuButton, "menu.png"},        {n.hintButtons[0], "hint1.png"},
                      {n.hintButtons[1], "hint2.png"},   {n.hintButtons[2], "hint3.png"},
                      {n.continueButton, "yac_continue.png"}, {n.watchButton, "yac_watch.png"},
                      {screen->getSlots().at(0), "key-border.png"}};
        for (const auto& piece : pieces) {
            SCOPED_TRACE(piece.frame);
            EXPECT_TRUE(shows(piece.sprite, (prefix + piece.frame).c_str()));
            if (c.ownScreen) {
                EXPECT_NEAR(shownPixels(piece.sprite).width, drawnTexels(piece.sprite).width, 0.01f);
                EXPECT_NEAR(shownPixels(piece.sprite).height, drawnTexels(piece.sprite).height, 0.01f);
                EXPECT_FALSE(piece.sprite->getTexture()->isAntiAliased());
            }
        }

        // The frame without a prefix is the reference for a key's box even where the tile comes
        // from a class's own frames, so changing the tiles cannot change the grid.
        const Size own = SpriteFrameCache::getInstance()->getSpriteFrameByName("key-a.png")->getOriginalSize();
        ASSERT_EQ(screen->getKeys().size(), 20u);
        for (Key* key : screen->getKeys()) {
            EXPECT_EQ(key->getTilePrefix(), prefix);
            // Pressed comes first, so each key is left released for the checks that follow.
            for (bool pressed : {true, false}) {
                key->setPressed(pressed);
                const int style = key->getStyle();
                const std::string frame = prefix + (pressed ? Key::pressedFrame(style) : Key::normalFrame(style));
                EXPECT_TRUE(shows(key, frame.c_str())) << frame;
                // The key's box: its own frame's, or within a pixel of it the pixels of the tiles
                // made for the screen.
                const Size box = key->getContentSize();
                const GLView* view = Director::getInstance()->getOpenGLView();
                // One pixel is 1 / scale design units, so on the 750-wide screen the box may
                // differ by 640 / 750, about 0.85, to land on whole pixels. Elsewhere no
                // difference is allowed.
                EXPECT_NEAR(box.width, own.width, c.ownScreen ? 1 / view->getScaleX() : 0.0f) << frame;
                EXPECT_NEAR(box.height, own.height, c.ownScreen ? 1 / view->getScaleY() : 0.0f) << frame;
                // The tile inside it, centred.
                const V3F_C4B_T2F_Quad& quad = key->getQuad();
                // The left and right edges add up to the box's width only when the margins are
                // equal: in a box 64 wide, edges at 5 and 59 give 64. The next two checks require
                // the tile to be narrower than the box.
                EXPECT_NEAR(quad.bl.vertices.x + quad.tr.vertices.x, box.width, 0.01f);
                EXPECT_GT(quad.bl.vertices.x, 0.0f);
                EXPECT_LT(quad.tr.vertices.x, box.width);
                if (c.ownScreen) {
                    // The keys have not bounced in yet, and at scale 0 a tile would measure no
                    // pixels. It is set to full size for the measurement and then back to 0, so
                    // the bounce checked later is undisturbed.
                    key->setScale(1);
                    EXPECT_NEAR(shownPixels(key).width, drawnTexels(key).width, 0.01f) << frame;
                    EXPECT_NEAR(shownPixels(key).height, drawnTexels(key).height, 0.01f) << frame;
                    key->setScale(0);
                }
            }
        }
        // Held for two checks: while the keys grow their tiles match no whole pixels and are
        // smoothed, and once the keys rest on the class's own screen the same texture must be
        // sampled nearest.
        Texture2D* tiles = screen->getKeys().at(0)->getTexture();
        if (c.ownScreen) {
            EXPECT_TRUE(tiles->isAntiAliased()) << "bouncing in";
        }

        // Each label shows at its size, its glyphs made at the larger of the screen's two scales.
        const GLView* view = Director::getInstance()->getOpenGLView();
        const float pixels = std::max(view->getScaleX(), view->getScaleY());
        const struct {
            const Label* label;
            float size;
        } labels[] = {{n.coinLabel, 30},
                      {n.categoryLabel, 64 * GameScene::layoutFor(c.deviceClass).pictureScale},
                      {n.rewardLabel, 40},
                      {screen->getKeys().at(0)->getLabel(), 44}};
        for (const auto& shown : labels) {
            SCOPED_TRACE(shown.size);
            const float fontSize = shown.label->getTTFConfig().fontSize;
            // Font size times the content scale is the glyph height in pixels, and the label's own
            // scale then brings it back to design units. For the coin label at a view scale of
            // 1.6875, 30 units are 50.625 pixels, so the font size is 20.25 at a content scale of
            // 2.5 and the label is scaled by about 1.48.
            EXPECT_NEAR(fontSize * Director::getInstance()->getContentScaleFactor(), shown.size * pixels, 0.01f);
            EXPECT_NEAR(fontSize * shown.label->getScale(), shown.size, 0.01f);
        }

        // Long enough for the keys to finish bouncing in and the picture to replace the spinner.
        // Both final checks depend on that.
        driver.run(1.1);
        EXPECT_EQ(tiles->isAntiAliased(), !c.ownScreen) << "at rest";
        Sprite* picture = n.picture;
        ASSERT_TRUE(picture->isVisible());
        EXPECT_EQ(picture->getTexture()->isAntiAliased(), !c.pictureOneToOne);
    }
}

// The node tree of each device class, with the numbers of the layout table.
TEST_F(GameSceneTest, NodeTreeOfEachDeviceClass)
{
    // Heights are in design units from the bottom, except inset, which is measured down from the
    // top: class 4 has its top bar at 1280 - 110 = 1170. singleRowY applies here because the
    // answer "kiwi" fits in one row of slots.
    struct Row {
        int deviceClass;
        float height, pictureY, pictureScale, categoryY, hintY, singleRowY, keyRow1Y, keyRow2Y, continueY, rewardY,
            inset;
    };
    const Row rows[] = {
        {0, 854, 610, 0.71f, 764, 288, 402, 208, 130, 122, 302, 40},
        {1, 960, 652, 0.825f, 844, 300, 412, 218, 140, 140, 311, 50},
        {2, 1048, 718, 0.9f, 925, 345, 465, 260, 180, 130, 326, 56},
        {3, 1136, 760, 1.0f, 994, 350, 475, 260, 180, 140, 350, 60},
        {4, 1280, 800, 1.0f, 1050, 370, 510, 260, 180, 200, 390, 110},
    };
    FixtureLevels levels({{"none", 0, 0, "Fruit", "kiwi"}});
    for (const Row& r : rows) {
        SCOPED_TRACE("class " + std::to_string(r.deviceClass));
        driver.useDeviceClass(r.deviceClass, 640, r.height);
        GameScene* screen = driver.open(Start{});
        const GameScene::Nodes& n = screen->nodes();
        const float top = r.height - r.inset;
        // Labels are made at their size times the glyph scale and scaled by its inverse.
        const float labelScale = 2.5f / std::max(view->getScaleX(), view->getScaleY());
        struct Placed {
            const char* name;
            const Node* node;
            const Node* parent;
            Vec2 position;
            float scale;
            int z;
        };
        // Positions are relative to the parent named in the row. The play layer sits at the origin
        // with scale 1, so its children's numbers are screen positions as well. The z values set
        // what covers what: slots at 20, keys at 30, the reward coin at 31 just above them, and
        // the overlay at 100 over the whole play layer, since both hang from the screen.
        const Placed placed[] = {
            {"background", n.background, screen, {320, r.height / 2}, r.height / n.background->getContentSize().height, 0},
            {"play layer", n.playLayer, screen, {0, 0}, 1, 0},
            {"back", n.backButton, screen, {80, top}, 1, 0},
            {"coin icon", n.coinIcon, screen, {320, top}, 1, 0},
            {"coin label", n.coinLabel, screen, {330, top}, labelScale, 0},
            {"menu", n.menuButton, screen, {580, top}, 1, 0},
            {"category", n.categoryLabel, n.playLayer, {320, r.categoryY}, labelScale, 0},
            {"picture", n.picture, n.playLayer, {320, r.pictureY}, 2.5f * r.pictureScale, 0},
            {"spinner", n.spinner, n.playLayer, {320, r.pictureY}, 0.5f, 0},
            {"hint 1", n.hintButtons[0], n.playLayer, {110, r.hintY}, 1.15f, 0},
            {"hint 2", n.hintButtons[1], n.playLayer, {320, r.hintY}, 1.15f, 0},
            {"hint 3", n.hintButtons[2], n.playLayer, {530, r.hintY}, 1.15f, 0},
            {"reward coin", n.rewardCoin, n.playLayer, {283, r.rewardY}, 1, 31},
            {"reward label", n.rewardLabel, n.playLayer, {357, r.rewardY}, labelScale, 0},
            {"continue", n.continueButton, n.playLayer, {320, r.continueY}, 0.8f, 0},
            {"watch", n.watchButton, n.playLayer, {320, r.continueY + 68}, 0.8f, 0},
            {"overlay", n.overlay, screen, {0, 0}, 1, 100},
        };
        for (const Placed& p : placed) {
            SCOPED_TRACE(p.name);
            ASSERT_NE(p.node, nullptr);
            EXPECT_EQ(p.node->getParent(), p.parent);
            EXPECT_FLOAT_EQ(p.node->getPosition().x, p.position.x);
            EXPECT_FLOAT_EQ(p.node->getPosition().y, p.position.y);
            EXPECT_FLOAT_EQ(p.node->getScale(), p.scale);
            EXPECT_EQ(p.node->getLocalZOrder(), p.z);
        }
        // These are created and placed with the rest of the screen but stay hidden while the
        // puzzle is unsolved, so their positions can be checked above all the same.
        for (const Node* hidden : {static_cast<const Node*>(n.rewardCoin), static_cast<const Node*>(n.rewardLabel),
                                   static_cast<const Node*>(n.continueButton), static_cast<const Node*>(n.watchButton)}) {
            EXPECT_FALSE(hidden->isVisible());
        }
        EXPECT_EQ(n.coinLabel->getAnchorPoint(), Vec2(0.5f, 0.65f));
        EXPECT_EQ(n.rewardLabel->getAnchorPoint(), Vec2(0.5f, 0.65f));
        EXPECT_EQ(n.coinLabel->getString(), "50");
        EXPECT_EQ(n.rewardLabel->getString(), "+ 3");
        EXPECT_NEAR(n.categoryLabel->getTTFConfig().fontSize * n.categoryLabel->getScale(), 64 * r.pictureScale, 0.01f);
        EXPECT_EQ(n.categoryLabel->getString(), "Fruit");
        EXPECT_EQ(n.overlay->getContentSize(), Size(640, r.height));
        EXPECT_EQ(n.watchButton->getChildrenCount(), 1) << "its caption";

        ASSERT_EQ(screen->getKeys().size(), 20);
        for (int i = 0; i < 20; ++i) {
            const Key* key = screen->getKeys().at(i);
            // Ten keys 64 apart fill the width of 640 exactly, the first centred at 32. Key 13 is
            // the fourth of the second row: 32 + 64 * 3 = 224.
            const Vec2 home(32.0f + 64.0f * static_cast<float>(i % 10), i < 10 ? r.keyRow1Y : r.keyRow2Y);
            EXPECT_EQ(key->getHomePosition(), home) << "key " << i;
            EXPECT_EQ(key->getPosition(), home) << "key " << i;
            EXPECT_EQ(key->getLocalZOrder(), 30);
            EXPECT_FLOAT_EQ(key->getScale(), 1.0f) << "bounced in";
        }
        ASSERT_EQ(screen->getSlots().size(), 4);
        for (ssize_t i = 0; i < 4; ++i) {
            // Four slots 64 apart are centred on 320, so the first is at 320 - 1.5 * 64 = 224 and
            // the last at 416.
            EXPECT_EQ(screen->getSlots().at(i)->getPosition(), Vec2(224.0f + 64.0f * static_cast<float>(i), r.singleRowY));
            EXPECT_EQ(screen->getSlots().at(i)->getLocalZOrder(), 20);
        }
    }
}

// Slot positions by answer and class; every answer letter sits on a key of its own.
TEST_F(GameSceneTest, AnswerRowsCentreTheirSlotsAndPutEachLetterOnAKey)
{
    struct Case {
        const char* answer;
        std::vector<Vec2> slots; // at class 3: rows 515 and 435, single row 475
        std::vector<int> rows;   // the row y of each slot at class 0
    };
    // A space splits the answer into rows and gets no slot: three letters start at 320 - 64 = 256
    // and four at 224. A "^" gets no slot either but keeps its column, so "ab^cd" spans five
    // columns from 192, and c stands at 384 with 320 left empty. Capitals do not change the
    // places.
    const Case cases[] = {
        {"new york", {{256, 515}, {320, 515}, {384, 515}, {224, 435}, {288, 435}, {352, 435}, {416, 435}},
         {440, 440, 440, 364, 364, 364, 364}},
        {"ab^cd", {{192, 475}, {256, 475}, {384, 475}, {448, 475}}, {402, 402, 402, 402}},
        {"a", {{320, 475}}, {402}},
        {"New York", {{256, 515}, {320, 515}, {384, 515}, {224, 435}, {288, 435}, {352, 435}, {416, 435}},
         {440, 440, 440, 364, 364, 364, 364}},
    };
    std::vector<FixtureLevels::Entry> entries;
    for (const Case& c : cases) {
        // One level for each case, in the same order, so the index of a case is also the level
        // position to open.
        entries.push_back({"none", 0, 0, "Places", c.answer});
    }
    FixtureLevels levels(entries);
    for (int deviceClass : {3, 0}) {
        driver.useDeviceClass(deviceClass, 640, gameplay_test::kDesignHeights[deviceClass]);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(c.answer) + " at class " + std::to_string(deviceClass));
            GameScene* screen = driver.open(Start{static_cast<int>(i)}, false);
            const auto& slots = screen->getSlots();
            ASSERT_EQ(slots.size(), static_cast<ssize_t>(c.slots.size()));
            // Counted rather than only collected, so that a letter needed by two slots also needs
            // two keys.
            std::map<std::string, int> wanted;
            for (ssize_t s = 0; s < slots.size(); ++s) {
                // The columns are the same for both classes, so only the row heights are listed
                // separately for class 0.
                const Vec2 expected(c.slots[size_t(s)].x, deviceClass == 3 ? c.slots[size_t(s)].y : c.rows[size_t(s)]);
                EXPECT_EQ(slots.at(s)->getPosition(), expected) << "slot " << s;
                EXPECT_EQ(slots.at(s)->getSlotIndex(), s);
                ++wanted[slots.at(s)->getExpectedLetter()];
            }
            std::map<std::string, int> onKeys;
            for (Key* key : screen->getKeys()) {
                ++onKeys[key->getLetter()];
                EXPECT_EQ(key->getSlotIndex(), -1);
            }
            for (const auto& [letter, count] : wanted) {
                // At least, not exactly: a filler may happen to repeat a letter of the answer. A
                // letter missing from the keys reads as 0 here and fails the check.
                EXPECT_GE(onKeys[letter], count) << letter;
            }
            // Quick solve takes the first key of each slot's letter: it fills every slot.
            screen->quickSolve();
            // Correct means equal byte for byte, so "New York" passes only if its keys hold a
            // capital N and a capital Y.
            for (AnswerKey* slot : slots) {
                EXPECT_TRUE(slot->isCorrect()) << slot->getExpectedLetter();
            }
        }
    }
}

// Data the level generator refuses, shipped all the same: the screen stays whole and playable.
TEST_F(GameSceneTest, LevelDataBeyondTheLimitsDoesNotBreakTheScreen)
{
    const std::string longFolder(120, 'f');
    FixtureLevels levels({
        {"q0000", 2, 10, "Letters", "abcdefghijklmnopqrstu"}, // 21 letters, one row of 21
        {longFolder, 1, 12, "Long", "pear"},
        {"q0001", 1, 3, "Bytes", "caf\xc3\xa9"},
        {"q0002", 1, 3, "Bytes", "\xc3\xbc x"},
    });
    struct Case {
        int position;
        int slots;
        int slotsWithAKey;
    };
    // Slots are counted in bytes: the accented word is c, a, f and two more bytes, which makes 5,
    // and the last answer has two bytes, a space without a slot, and x, which makes 3. The first
    // answer needs 21 slots, but there are only 20 keys, so one slot can never be filled.
    for (const Case& c : {Case{0, 21, 20}, Case{1, 4, 4}, Case{2, 5, 5}, Case{3, 3, 3}}) {
        SCOPED_TRACE("position " + std::to_string(c.position));
        GameScene* screen = driver.open(Start{c.position, 100});
        ASSERT_EQ(screen->getSlots().size(), c.slots);
        EXPECT_FALSE(screen->nodes().spinner->isVisible());
        EXPECT_TRUE(screen->nodes().picture->isVisible()) << "the placeholder, answerable";
        screen->quickSolve();
        int filled = 0;
        for (AnswerKey* slot : screen->getSlots()) {
            filled += slot->isFilled() ? 1 : 0;
        }
        EXPECT_EQ(filled, c.slotsWithAKey) << "slots past the last key stay empty";
        // Quick solve must count the level as solved even in the first case, where one slot is
        // still empty. Otherwise a player could not get past it.
        EXPECT_TRUE(screen->isSolved());
        // Progress is stored by solving, before Continue is handled: solving position 0 already
        // leaves 1 behind.
        EXPECT_EQ(driver.storedPosition(), c.position + 1);
        // Continuing has to work from this state too, also after the last level of the list, where
        // position 3 is followed by nothing. Nothing is compared afterwards; the run gives the
        // move time to happen before the next case opens its screen.
        screen->handleContinue();
        driver.run(1.1);
    }
}

#endif
