// Touches on the gameplay screen: keys into slots and home, the input lock, the answer check,
// the solved state, continue with its coins and interstitial, and the top bar.
#include "game/gl/GameplayGL.h"

#include "foundation/AffineTransform.h"
#include "game/HomeScene.h"
#include "game/ScreenParts.h"
#include "game/SideMenu.h"
#include "ui/ImageView.h"
#include "scene/nodes/TransitionSlideIn.h"
#include "scene/sprites/SpriteFrameCache.h"

#include <algorithm>
#include <cmath>
#include <functional>

using namespace kite;
using gameplay_test::Start;

#ifdef KITE_RESOURCE_BUNDLE

namespace {

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new GameHomeEnvironment);

class GameplayInputGLTest : public gameplay_test::GameplayGLTest<180, 320, 3> {
protected:
    const Vector<Key*>& keys() const { return driver.screen->getKeys(); }
    int placedKeys() const
    {
        int placed = 0;
        for (Key* key : keys()) {
            placed += key->getSlotIndex() != -1 ? 1 : 0;
        }
        return placed;
    }
    // The first key in grid order, other than `other`, that is unplaced and visible.
    int anotherKey(int other) const
    {
        for (ssize_t i = 0; i < keys().size(); ++i) {
            if (i != other && keys().at(i)->getSlotIndex() == -1 && keys().at(i)->isVisible()) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    // The side menu, slid in over the open puzzle.
    SideMenu* openSideMenu(GameScene* screen)
    {
        driver.tapNode(screen->nodes().menuButton);
        driver.run(0.3);
        SideMenu* menu = screen->nodes().sideMenu;
        return menu && menu->isShown() ? menu : nullptr;
    }
    static Rect worldBox(const Node* node)
    {
        const Size size = node->getContentSize();
        return RectApplyAffineTransform(Rect(0, 0, size.width, size.height), node->getNodeToWorldAffineTransform());
    }
    static Vec2 middle(const Node* node)
    {
        const Rect box = worldBox(node);
        return Vec2(box.getMinX() + box.size.width / 2, box.getMinY() + box.size.height / 2);
    }
};

} // namespace

// A placed key goes home and frees its slot; the next key takes the first free slot in list
// order, before slots that are still filled.
TEST_F(GameplayInputGLTest, KeysJumpToTheFirstFreeSlotAndBackHome)
{
    GameScene* screen = driver.open(Start{3});
    const std::string letters = driver.answerLetters();
    ASSERT_GE(letters.size(), 3u);
    const int first = driver.keyWith(letters[0]);
    driver.tapKey(first);
    EXPECT_TRUE(screen->isInputLocked()) << "while it jumps";
    driver.run(0.25);
    EXPECT_EQ(keys().at(first)->getSlotIndex(), 0);
    EXPECT_EQ(keys().at(first)->getPosition(), screen->getSlots().at(0)->getPosition());
    EXPECT_FALSE(screen->isInputLocked());
    const int second = driver.keyWith(letters[1]);
    driver.tapKey(second);
    driver.run(0.25);
    EXPECT_EQ(keys().at(second)->getSlotIndex(), 1);

    driver.platform.calls.clear();
    driver.tapKey(first);
    driver.run(0.25);
    EXPECT_EQ(keys().at(first)->getSlotIndex(), -1);
    EXPECT_EQ(keys().at(first)->getPosition(), keys().at(first)->getHomePosition());
    EXPECT_FALSE(screen->getSlots().at(0)->isFilled());
    EXPECT_EQ(driver.platform.with("haptic"), std::vector<std::string>{"haptic 1"});

    const int third = anotherKey(first);
    driver.tapKey(third);
    driver.run(0.25);
    EXPECT_EQ(keys().at(third)->getSlotIndex(), 0) << "the first free slot";
    EXPECT_EQ(screen->getSlots().at(0)->getLetter(), keys().at(third)->getLetter());
    EXPECT_EQ(keys().at(second)->getSlotIndex(), 1);
}

// Pressed over one key and released over another: the second one moves, the first shows
// released again.
TEST_F(GameplayInputGLTest, ReleasingOverAnotherKeyMovesThatKey)
{
    GameScene* screen = driver.open(Start{});
    Key* pressed = keys().at(0);
    Key* released = keys().at(5);
    driver.down(driver.centre(pressed));
    driver.run(0.05);
    EXPECT_TRUE(pressed->isFrameDisplayed(SpriteFrameCache::getInstance()->getSpriteFrameByName(
        Key::pressedFrame(pressed->getStyle()))));
    driver.up(driver.centre(released));
    driver.run(0.25);
    EXPECT_EQ(pressed->getSlotIndex(), -1);
    EXPECT_EQ(released->getSlotIndex(), 0);
    EXPECT_TRUE(pressed->isFrameDisplayed(SpriteFrameCache::getInstance()->getSpriteFrameByName(
        Key::normalFrame(pressed->getStyle()))));

    // Released over no key, or over a key that remove letters has hidden: nothing moves and
    // the lock goes.
    driver.down(driver.centre(keys().at(1)));
    driver.up(Vec2(320, 700));
    EXPECT_FALSE(screen->isInputLocked());
    screen->removeLetters(true);
    int hidden = -1;
    for (ssize_t i = 0; i < keys().size() && hidden < 0; ++i) {
        hidden = keys().at(i)->isVisible() ? -1 : static_cast<int>(i);
    }
    ASSERT_GE(hidden, 0);
    driver.down(driver.centre(keys().at(anotherKey(hidden))));
    driver.up(driver.centre(keys().at(hidden)));
    EXPECT_FALSE(screen->isInputLocked());
    driver.run(0.25);
    EXPECT_EQ(placedKeys(), 1);
    EXPECT_EQ(keys().at(hidden)->getSlotIndex(), -1);
}

// An interstitial or an alert cancels the touch: the key shows released, the lock goes, and the
// next tap works.
TEST_F(GameplayInputGLTest, ACancelledKeyTouchLetsGoOfTheKeyAndTheLock)
{
    GameScene* screen = driver.open(Start{});
    Key* key = keys().at(2);
    driver.down(driver.centre(key));
    driver.run(0.05);
    ASSERT_TRUE(screen->isInputLocked());
    driver.cancel(driver.centre(key));
    EXPECT_FALSE(screen->isInputLocked());
    EXPECT_TRUE(key->isFrameDisplayed(SpriteFrameCache::getInstance()->getSpriteFrameByName(Key::normalFrame(key->getStyle()))));
    driver.run(0.25);
    EXPECT_EQ(key->getSlotIndex(), -1) << "nothing moved";
    driver.tapKey(3);
    driver.run(0.25);
    EXPECT_EQ(keys().at(3)->getSlotIndex(), 0);
}

// Taps that the screen refuses: none of them moves a key or leaves the lock set.
TEST_F(GameplayInputGLTest, TapsTheScreenRefuses)
{
    struct Case {
        const char* name;
        std::function<int(GameScene*)> prepare; // the key to tap
        bool lockedAfter;
    };
    const Case cases[] = {
        {"while another key is in flight",
         [this](GameScene*) {
             driver.tapKey(0);
             driver.run(1.0 / 60);
             return 1;
         },
         true},
        {"a key hidden by remove letters",
         [this](GameScene* screen) {
             screen->removeLetters(true);
             for (ssize_t i = 0; i < keys().size(); ++i) {
                 if (!keys().at(i)->isVisible()) {
                     return static_cast<int>(i);
                 }
             }
             return -1;
         },
         false},
        {"during the wrong answer's flash",
         [this](GameScene*) {
             driver.typeWrong();
             for (ssize_t i = 0; i < keys().size(); ++i) {
                 if (keys().at(i)->getSlotIndex() == 0) {
                     return static_cast<int>(i);
                 }
             }
             return -1;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameScene* screen = driver.open(Start{4, 50, 7});
        const int key = c.prepare(screen);
        ASSERT_GE(key, 0);
        const int slotBefore = keys().at(key)->getSlotIndex();
        const int placedBefore = placedKeys();
        driver.tapKey(key);
        EXPECT_EQ(screen->isInputLocked(), c.lockedAfter);
        driver.run(0.15);
        EXPECT_EQ(keys().at(key)->getSlotIndex(), slotBefore);
        driver.run(0.6);
        EXPECT_EQ(placedKeys(), placedBefore) << "the tap was not queued";
        EXPECT_FALSE(screen->isInputLocked());
    }
}

// While the spinner shows, neither the keys nor the hints respond; the top bar does.
TEST_F(GameplayInputGLTest, ThePuzzlesOwnButtonsWaitWhileItLoads)
{
    GameScene* screen = driver.open(Start{}, false);
    driver.run(0.5);
    Scene* running = director->getRunningScene();
    for (const Node* target : {static_cast<const Node*>(keys().at(0)), static_cast<const Node*>(screen->nodes().hintButtons[0])}) {
        driver.tapNode(target);
    }
    EXPECT_TRUE(screen->nodes().spinner->isVisible()) << "still loading";
    driver.run(0.6);
    EXPECT_FALSE(screen->nodes().spinner->isVisible()) << "the sheets have loaded meanwhile";
    EXPECT_EQ(placedKeys(), 0);
    EXPECT_EQ(screen->nodes().dialogLayer, nullptr);
    driver.run(0.3);
    EXPECT_EQ(director->getRunningScene(), running);

    screen = driver.open(Start{}, false);
    driver.run(0.5);
    ASSERT_TRUE(screen->nodes().spinner->isVisible());
    driver.tapNode(screen->nodes().coinIcon);
    EXPECT_EQ(director->getSceneStackSize(), 2) << "the shop";
}

// Back goes home at every moment after Continue: the top bar is back at once, while the next
// puzzle loads and the reward's coins fly.
TEST_F(GameplayInputGLTest, BackAnswersAtEveryMomentAfterContinue)
{
    for (int frame = 0; frame <= 72; frame += 3) {
        SCOPED_TRACE(testing::Message() << frame << " frames after continue");
        GameScene* screen = driver.open(Start{});
        driver.solve();
        driver.tapContinue();
        driver.run(frame / 60.0);
        ASSERT_TRUE(screen->nodes().backButton->isVisible());
        driver.tapNode(screen->nodes().backButton);
        EXPECT_EQ(driver.platform.count("interstitial PUZZLE_EXIT"), 1);
        driver.run(0.4);
        ASSERT_NE(director->getRunningScene(), nullptr);
        EXPECT_EQ(director->getRunningScene()->getTag(), HomeScene::kSceneTag);
        EXPECT_EQ(driver.storedCoins(), 53) << "the reward lands all the same";
    }
}

// A key pressed as soon as the next puzzle shows, while the last of 13 reward coins still fly,
// keeps its lock until it is let go: the landing coins leave it alone.
TEST_F(GameplayInputGLTest, LandingCoinsLeaveAPressedKeysLock)
{
    GameScene* screen = driver.open(Start{});
    driver.solve();
    driver.tapNode(screen->nodes().watchButton);
    gameplay_test::FakePlatform::completeVideo();
    ASSERT_EQ(screen->getRewardCoinCount(), 13);
    for (int frame = 0; frame < 120 && screen->nodes().spinner->isVisible(); ++frame) {
        driver.run(1.0 / 60);
    }
    ASSERT_FALSE(screen->nodes().spinner->isVisible());
    ASSERT_GT(screen->getCoinsInFlight(), 0);
    const Vec2 at = driver.centre(keys().at(anotherKey(-1)));
    driver.down(at);
    for (int frame = 0; frame < 60 && screen->getCoinsInFlight() > 0; ++frame) {
        driver.run(1.0 / 60);
        ASSERT_TRUE(screen->isInputLocked()) << screen->getCoinsInFlight() << " coins to land";
    }
    EXPECT_EQ(screen->getCoinsInFlight(), 0);
    driver.up(at);
    driver.run(0.3);
    EXPECT_EQ(placedKeys(), 1);
    EXPECT_EQ(driver.storedCoins(), 63);
}

// All slots filled with a wrong letter: the placed letters turn red for half a second with a
// medium haptic, then black again with the keys still in their slots.
TEST_F(GameplayInputGLTest, AWrongAnswerFlashesTheLettersRed)
{
    GameScene* screen = driver.open(Start{});
    driver.typeWrong();
    EXPECT_EQ(driver.platform.count("haptic 2"), 1);
    const int placed = placedKeys();
    EXPECT_EQ(placed, screen->getSlots().size());
    for (Key* key : keys()) {
        if (key->getSlotIndex() != -1) {
            EXPECT_EQ(key->getLabel()->getColor(), Color3B(255, 0, 0));
        }
    }
    EXPECT_TRUE(screen->isInputLocked());
    EXPECT_FALSE(screen->isSolved());
    driver.run(0.55);
    for (Key* key : keys()) {
        EXPECT_EQ(key->getLabel()->getColor(), Color3B(0, 0, 0));
    }
    EXPECT_FALSE(screen->isInputLocked());
    EXPECT_EQ(placedKeys(), placed);
}

// Solved: continue, the watch button unless capped, "+ 3", the event, the position stored; on
// continue the three coins land one by one at about 0.32, 0.40 and 0.48 s.
TEST_F(GameplayInputGLTest, SolvingShowsTheSolvedStateAndContinuePaysThreeCoins)
{
    for (bool capped : {false, true}) {
        SCOPED_TRACE(capped ? "watch capped" : "watch offered");
        if (capped) {
            driver.platform.capped.insert("10_MORE_COINS");
        }
        GameScene* screen = driver.open(Start{});
        driver.solve();
        const GameScene::Nodes& n = screen->nodes();
        EXPECT_TRUE(screen->isSolved());
        EXPECT_TRUE(n.continueButton->isVisible());
        EXPECT_EQ(n.watchButton->isVisible(), !capped);
        EXPECT_TRUE(n.rewardLabel->isVisible());
        EXPECT_TRUE(n.rewardCoin->isVisible());
        for (const Node* hidden : {static_cast<const Node*>(n.backButton), static_cast<const Node*>(n.menuButton),
                                   static_cast<const Node*>(n.hintButtons[0]), static_cast<const Node*>(n.hintButtons[2])}) {
            EXPECT_FALSE(hidden->isVisible());
        }
        EXPECT_EQ(driver.platform.count("haptic 3"), 1);
        EXPECT_EQ(driver.platform.count("event puzzle_complete"), 1);
        EXPECT_EQ(driver.platform.count("hideBanner"), 1);
        EXPECT_EQ(driver.storedPosition(), 1);
        EXPECT_EQ(driver.levels()->getPosition(), 1);

        driver.tapContinue();
        std::vector<int> landed;
        for (int frame = 1; frame <= 36; ++frame) {
            driver.run(1.0 / 60);
            if (driver.storedCoins() != (landed.empty() ? 50 : 50 + static_cast<int>(landed.size()))) {
                landed.push_back(frame);
            }
        }
        // From the release of the tap: 0.32, 0.40 and 0.48 s, give or take the frames an action
        // takes to start.
        ASSERT_EQ(landed.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(landed[i] / 60.0, 0.32 + 0.08 * static_cast<double>(i), 2.01 / 60) << "coin " << i;
        }
        EXPECT_EQ(driver.storedCoins(), 53);
        EXPECT_EQ(driver.coinLabel(), "53");
        EXPECT_FALSE(screen->isInputLocked());
        EXPECT_TRUE(n.spinner->isVisible()) << "the next puzzle loads in place";
        EXPECT_TRUE(n.hintButtons[1]->isVisible());
        EXPECT_EQ(driver.platform.with("banner").size(), 2u) << "on opening and on continue";
        EXPECT_TRUE(driver.platform.with("interstitial").empty());
    }
}

// The reward shown on solving waits in the store as pending coins until its coins land, so a kill
// before they do does not lose it; the label shows only what has landed. Each way on pays it once.
TEST_F(GameplayInputGLTest, TheShownRewardWaitsInTheStoreUntilItsCoinsLand)
{
    struct Case {
        const char* way;
        int coins;
    };
    for (const Case& c : {Case{"continue", 53}, Case{"the video", 63}, Case{"the screen goes", 53}}) {
        SCOPED_TRACE(c.way);
        GameScene* screen = driver.open(Start{});
        driver.solve();
        EXPECT_EQ(driver.game()->getPendingCoins(), 3);
        EXPECT_EQ(driver.storedCoins(), 50);
        EXPECT_EQ(driver.coinLabel(), "50");
        EXPECT_EQ(screen->nodes().rewardLabel->getString(), "+ 3");
        const std::string way = c.way;
        if (way == "continue") {
            driver.tapContinue();
        } else if (way == "the video") {
            driver.tapNode(screen->nodes().watchButton);
            gameplay_test::FakePlatform::completeVideo();
            EXPECT_EQ(driver.game()->getPendingCoins(), 13);
        } else {
            director->replaceScene(Scene::create());
        }
        driver.run(1.5);
        EXPECT_EQ(driver.storedCoins(), c.coins);
        EXPECT_EQ(driver.game()->getPendingCoins(), 0);
    }
}

// Continue asks for an interstitial once the advanced position is past 4.
TEST_F(GameplayInputGLTest, ContinuePastPositionFourAsksForAnInterstitial)
{
    for (int position : {3, 4}) {
        SCOPED_TRACE(position);
        driver.open(Start{position});
        driver.solve();
        driver.tapContinue();
        driver.run(0.1);
        EXPECT_EQ(driver.platform.with("interstitial"),
                  position == 4 ? std::vector<std::string>{"interstitial PUZZLE_COMPLETE"} : std::vector<std::string>{});
    }
}

// Back: the home screen slides in from the left, the banner goes, "PUZZLE_EXIT" is asked for.
TEST_F(GameplayInputGLTest, BackGoesHome)
{
    GameScene* screen = driver.open(Start{});
    driver.tapNode(screen->nodes().backButton);
    EXPECT_EQ(driver.platform.with("hideBanner").size(), 1u);
    EXPECT_EQ(driver.platform.with("interstitial"), std::vector<std::string>{"interstitial PUZZLE_EXIT"});
    driver.run(0.1);
    EXPECT_NE(dynamic_cast<TransitionSlideInL*>(director->getRunningScene()), nullptr);
    driver.run(0.3);
    ASSERT_NE(director->getRunningScene(), nullptr);
    EXPECT_EQ(director->getRunningScene()->getTag(), HomeScene::kSceneTag);
}

// Two fingers lifted in the same frame on a top-bar button are two taps; the screen leaves
// once: one home screen with one interstitial, or one shop.
TEST_F(GameplayInputGLTest, TwoFingersOnTheTopBarLeaveOnce)
{
    struct Case {
        const char* name;
        Sprite* GameScene::Nodes::*button;
        const char* next;
        ssize_t depth;
        int interstitials;
    };
    for (const Case& c : {Case{"back", &GameScene::Nodes::backButton, "HomeScene", 1, 1},
                          Case{"coin icon", &GameScene::Nodes::coinIcon, "ShopScene", 2, 0}}) {
        SCOPED_TRACE(c.name);
        GameScene* screen = driver.open(Start{});
        const Vec2 at = driver.centre(screen->nodes().*c.button);
        driver.down(at, 1);
        driver.down(at, 2);
        driver.run(0.05);
        driver.up(at, 1);
        driver.up(at, 2);
        driver.run(0.5);
        ASSERT_NE(director->getRunningScene(), nullptr);
        EXPECT_EQ(director->getRunningScene()->getName(), c.next);
        EXPECT_EQ(director->getSceneStackSize(), c.depth);
        EXPECT_EQ(driver.platform.with("interstitial").size(), static_cast<size_t>(c.interstitials));
    }
}

// A seven-digit total is set smaller to stay right of the coin on the top bar; once the total
// fits again it has the label's own size back.
TEST_F(GameplayInputGLTest, TheCoinTotalIsSetSmallerOnlyWhileItIsTooWide)
{
    GameScene* screen = driver.open(Start{0, 1234567});
    Label* total = screen->nodes().coinLabel;
    EXPECT_EQ(total->getString(), "1,234,567");
    // Its glyphs are made at the pixels it shows at: its font size times its scale is the size
    // it shows at.
    auto shownSize = [total] { return total->getTTFConfig().fontSize * total->getScale(); };
    EXPECT_LE(worldBox(total).size.width, screen::kCoinTotalWidth + 0.5f);
    EXPECT_LT(shownSize(), 29);
    gameplay_test::GameplayDriver::game()->addCoins(-1234000, true);
    EXPECT_EQ(total->getString(), "567");
    EXPECT_NEAR(shownSize(), 30, 0.01f);
    EXPECT_LT(worldBox(total).size.width, screen::kCoinTotalWidth / 2);
}

// While the side menu is in, a tap that begins on its panel away from its buttons reaches
// nothing beneath: no hint dialog, no letter, no shop, the coins kept.
TEST_F(GameplayInputGLTest, TheSideMenuKeepsTheTapsOnItsPanel)
{
    struct Case {
        const char* over;
        std::function<Vec2(GameScene*)> point;
    };
    const Case cases[] = {
        {"the quick-solve button", [](GameScene* s) { return middle(s->nodes().hintButtons[2]); }},
        {"a key", [](GameScene* s) { return middle(s->getKeys().at(9)); }},
        // The close button lies on the icon's left part.
        {"the coin icon", [](GameScene* s) { return Vec2(worldBox(s->nodes().coinIcon).getMaxX() - 20, s->nodes().coinIcon->getPositionY()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.over);
        GameScene* screen = driver.open(Start{0, 50});
        SideMenu* menu = openSideMenu(screen);
        ASSERT_NE(menu, nullptr);
        const Vec2 at = c.point(screen);
        ASSERT_TRUE(worldBox(menu).containsPoint(at));
        driver.tap(at);
        driver.run(0.6);
        EXPECT_EQ(screen->nodes().dialogLayer, nullptr);
        EXPECT_EQ(placedKeys(), 0);
        EXPECT_FALSE(screen->isInputLocked());
        EXPECT_EQ(director->getSceneStackSize(), 1);
        EXPECT_EQ(driver.storedCoins(), 50);
        EXPECT_TRUE(menu->isShown());
    }
}

// From the tap that opens the side menu until its panel has left, a touch that begins where the
// panel is, or where its slide is taking it, reaches nothing beneath, and the menu's own buttons
// act only once it is in; beside the panel the screen answers at every moment. A finger goes
// down at each frame of the slide in and of the slide out.
TEST_F(GameplayInputGLTest, TapsWhileTheSideMenuSlides)
{
    enum class Over { QuickSolve, Close, BuyCoins, Beside };
    struct Case {
        const char* name;
        Over over;
    };
    const Case cases[] = {{"the quick-solve button", Over::QuickSolve},
                          {"the close button", Over::Close},
                          {"the buy-coins entry", Over::BuyCoins},
                          {"beside the panel", Over::Beside}};
    auto point = [](Over over, GameScene* s, SideMenu* menu) {
        switch (over) {
        case Over::QuickSolve: return middle(s->nodes().hintButtons[2]);
        case Over::Close: return middle(menu->entry("close"));
        case Over::BuyCoins: return middle(menu->entry("buy_coins"));
        case Over::Beside: break;
        }
        // The expose hint's left end: left of the slid-in panel.
        const Rect hint = worldBox(s->nodes().hintButtons[0]);
        return Vec2(hint.getMinX() + 10, hint.getMinY() + hint.size.height / 2);
    };
    for (const bool out : {false, true}) {
        // 0.25 s in, 0.2 s out, at 60 frames a second.
        const int slideFrames = out ? 12 : 15;
        for (const Case& c : cases) {
            GameScene* screen = driver.open(Start{0, 50});
            for (int frame = 0; frame < slideFrames; ++frame) {
                SCOPED_TRACE(testing::Message() << (out ? "out" : "in") << ", " << c.name << ", frame " << frame);
                driver.tapNode(screen->nodes().menuButton);
                SideMenu* menu = screen->nodes().sideMenu;
                ASSERT_NE(menu, nullptr);
                if (out) {
                    driver.run(0.3);
                    ASSERT_TRUE(menu->isShown());
                    driver.tapNode(menu->entry("close"));
                }
                driver.run(std::max(frame - 1, 0) / 60.0);
                const Rect before = worldBox(menu);
                driver.run(frame > 0 ? 1 / 60.0 : 0);
                const Vec2 at = point(c.over, screen, menu);
                // Where the frame before showed the panel is the panel's too.
                const bool onPanel = worldBox(menu).containsPoint(at) || before.containsPoint(at);
                driver.tap(at);
                driver.run(0.3);

                const bool reaches = c.over == Over::Beside || (out && !onPanel && c.over == Over::QuickSolve);
                EXPECT_EQ(screen->nodes().dialogLayer != nullptr, reaches);
                if (reaches && screen->nodes().dialogLayer) {
                    EXPECT_EQ(screen->getDialogHint(), c.over == Over::Beside ? 1 : 3);
                }
                const bool shop = director->getSceneStackSize() != 1;
                EXPECT_FALSE(shop) << "a shop";
                EXPECT_EQ(driver.storedCoins(), 50);
                EXPECT_EQ(menu->isShown(), !out);
                EXPECT_FLOAT_EQ(menu->getPositionX(), out ? 640 : 100);
                screen->hideDialog();
                menu->hide("");
                driver.run(0.3);
                if (shop) {
                    director->popScene();
                    driver.run(0.5);
                }
            }
        }
    }
}

// A tap is handled once the frame that was being made as it came is done, so it is aimed at the
// frame before. Where the panel showed over Solve in that frame, the tap is the panel's, though
// the frame it waited for moved the closing panel on: at 60 frames a second and at a busy
// machine's 10, in every frame of the slide-out, and where the close tap and the tap on Solve
// come between the same two frames. Beside the panel a tap reaches the screen at every frame.
TEST_F(GameplayInputGLTest, TheClosingSideMenuHoldsTheTapsMadeWhileItShowed)
{
    enum class Over { QuickSolve, Beside };
    for (const int rate : {60, 10}) {
        const float step = 1.0f / static_cast<float>(rate);
        // The 0.2 s slide and a frame at rest after it.
        const int slideFrames = static_cast<int>(std::ceil(0.2f / step)) + 2;
        for (const Over over : {Over::QuickSolve, Over::Beside}) {
            GameScene* screen = driver.open(Start{0, 50});
            const Rect hint = worldBox(screen->nodes().hintButtons[0]);
            const Vec2 at = over == Over::QuickSolve ? middle(screen->nodes().hintButtons[2])
                                                     : Vec2(hint.getMinX() + 10, hint.getMinY() + hint.size.height / 2);
            // -1: the close tap and this one between the same two frames.
            for (int shown = -1; shown < slideFrames; ++shown) {
                SCOPED_TRACE(testing::Message() << rate << " frames a second, "
                                                << (over == Over::QuickSolve ? "quick solve" : "beside the panel")
                                                << ", tapped while frame " << shown << " of the slide showed");
                SideMenu* menu = openSideMenu(screen);
                ASSERT_NE(menu, nullptr);
                ASSERT_EQ(worldBox(menu).containsPoint(at), over == Over::QuickSolve);
                const Vec2 close = middle(menu->entry("close"));
                bool covered = worldBox(menu).containsPoint(at);
                if (shown < 0) {
                    driver.down(close);
                    driver.up(close);
                } else {
                    driver.tapNode(menu->entry("close"));
                    frames(shown, step);
                    covered = worldBox(menu).containsPoint(at);
                    frames(1, step);
                }
                driver.down(at);
                driver.up(at);
                driver.run(0.5);

                const bool reaches = !covered;
                EXPECT_EQ(screen->nodes().dialogLayer != nullptr, reaches);
                if (reaches && screen->nodes().dialogLayer) {
                    EXPECT_EQ(screen->getDialogHint(), over == Over::QuickSolve ? 3 : 1);
                }
                EXPECT_EQ(driver.storedCoins(), 50);
                EXPECT_FALSE(menu->isShown());
                EXPECT_FLOAT_EQ(menu->getPositionX(), 640);
                screen->hideDialog();
                driver.run(0.6);
            }
        }
    }
}

// Beside the panel a tap reaches the screen as before: the expose hint's left end opens its
// dialog above the menu, which then takes the taps on it. A tap on a menu entry under the dialog
// does nothing; the dialog's own buttons work.
TEST_F(GameplayInputGLTest, ADialogAboveTheSideMenuTakesItsTaps)
{
    GameScene* screen = driver.open(Start{0, 50});
    SideMenu* menu = openSideMenu(screen);
    ASSERT_NE(menu, nullptr);
    const Rect hint = worldBox(screen->nodes().hintButtons[0]);
    const float panelLeft = worldBox(menu).getMinX();
    ASSERT_LT(hint.getMinX(), panelLeft);
    driver.tap(Vec2((hint.getMinX() + panelLeft) / 2, screen->nodes().hintButtons[0]->getPositionY()));
    driver.run(0.6);
    ASSERT_NE(screen->nodes().dialogLayer, nullptr);
    EXPECT_EQ(screen->getDialogHint(), 1);

    driver.tap(middle(menu->entry("buy_coins")));
    driver.run(0.6);
    EXPECT_TRUE(menu->isShown());
    EXPECT_EQ(director->getSceneStackSize(), 1) << "no shop";

    driver.tapDialog("dialog_coins");
    driver.run(0.5);
    EXPECT_EQ(driver.storedCoins(), 35);
    EXPECT_EQ(placedKeys(), 1);
}

#endif
