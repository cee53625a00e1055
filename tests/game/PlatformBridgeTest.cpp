#include "game/GameTestSupport.h"
#include "game/PlatformBridge.h"
#include "scene/SceneTestSupport.h"

#include "scene/nodes/LayerColor.h"

using namespace kite;

namespace {

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new GameHomeEnvironment);

class RecordingSide : public PlatformBridge::PlatformSide {
public:
    void hideBannerAd() override { ++hides; }
    int hides = 0;
};

class PlatformBridgeTest : public kite_test::DirectorTest {
protected:
    void SetUp() override
    {
        DirectorTest::SetUp();
        GameHomeEnvironment::closeGame();
        // A 1000 x 2000 pixel screen showing 500 x 1000 design units.
        view->setFrameSize(1000, 2000);
        view->setDesignResolutionSize(500, 1000, ResolutionPolicy::STRETCH);
        PlatformBridge::setPlatformSide(&side);
    }
    void TearDown() override
    {
        PlatformBridge::setPlatformSide(nullptr);
        director->setNotificationNode(nullptr);
        GameHomeEnvironment::closeGame();
        view->setFrameSize(640, 960);
        view->setDesignResolutionSize(640, 960, ResolutionPolicy::STRETCH);
        DirectorTest::TearDown();
    }

    RecordingSide side;
};

TEST_F(PlatformBridgeTest, StripCoversTheBannerPlusFourUnitsAndIsBuiltOnce)
{
    PlatformBridge::updateBannerStrip(320, 100);
    auto* strip = dynamic_cast<LayerColor*>(director->getNotificationNode());
    ASSERT_NE(strip, nullptr);
    EXPECT_FLOAT_EQ(strip->getContentSize().width, 500);
    EXPECT_FLOAT_EQ(strip->getContentSize().height, 100.0f / 2000 * 1000 + 4);
    EXPECT_EQ(strip->getPosition(), Vec2(0, 0));
    EXPECT_EQ(strip->getColor(), Color3B(0, 0, 0));
    EXPECT_EQ(strip->getOpacity(), 255);

    PlatformBridge::updateBannerStrip(320, 250);
    EXPECT_EQ(director->getNotificationNode(), strip) << "a second banner keeps the strip it has";

    PlatformBridge::updateBannerStrip(320, 0);
    EXPECT_EQ(director->getNotificationNode(), nullptr);
    PlatformBridge::updateBannerStrip(320, 0);
    EXPECT_EQ(director->getNotificationNode(), nullptr);
}

TEST_F(PlatformBridgeTest, ZeroFrameShowsNoStrip)
{
    view->setFrameSize(0, 0);
    PlatformBridge::updateBannerStrip(320, 100);
    EXPECT_EQ(director->getNotificationNode(), nullptr);
}

TEST_F(PlatformBridgeTest, RemovingAdsStoresTheFlagHidesTheBannerAndDropsTheStrip)
{
    PlatformBridge::updateBannerStrip(320, 100);
    ASSERT_NE(director->getNotificationNode(), nullptr);

    Game::getInstance()->removeAds();
    EXPECT_EQ(side.hides, 1);
    EXPECT_EQ(director->getNotificationNode(), nullptr);
    EXPECT_FALSE(UserDefault::getInstance()->getBoolForKey("ad", true));

    // Without a platform side the game half still happens.
    PlatformBridge::setPlatformSide(nullptr);
    PlatformBridge::updateBannerStrip(320, 100);
    PlatformBridge::hideBannerAd();
    EXPECT_EQ(director->getNotificationNode(), nullptr);
    EXPECT_EQ(side.hides, 1);
}

} // namespace
