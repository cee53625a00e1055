/*
 * Carries calls between the game and the installed platform side. Outgoing calls check for a side
 * and turn null text into an empty string; incoming events become notifications, stored values or
 * scene changes. A rewarded video is tracked through the store: its placement is written when the
 * request is taken, copied to the granted key with the reward, and both keys are cleared at
 * completion, after any coins are added.
 */
#include "game/PlatformBridge.h"

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefault.h"
#include "game/Game.h"
#include "game/GameScene.h"
#include "game/LevelHelper.h"
#include "game/PrivacyScene.h"
#include "platform/Application.h"
#include "platform/GLView.h"
#include "scene/director/Director.h"
#include "scene/nodes/LayerColor.h"

#include <cstdint>

namespace PlatformBridge {

namespace {

PlatformSide* s_side = nullptr;

std::string text(const char* value)
{
    return value ? value : "";
}

void postInteger(const char* name, int value)
{
    // The number itself sits in the pointer's bits, and going through intptr_t keeps the sign of
    // -1. Observers must cast it back the same way and never use it as an object.
    kite::__NotificationCenter::getInstance()->postNotification(
        name, reinterpret_cast<kite::Ref*>(static_cast<intptr_t>(value)));
}

bool adsOn()
{
    Game* game = Game::getInstance();
    // Without a Game the answer is no, so no ad is requested before there is a setting to read.
    return game && game->isAdsOn();
}

} // namespace

void setPlatformSide(PlatformSide* side)
{
    // Only the pointer is kept: the side must stay alive until it is replaced or uninstalled with
    // null.
    s_side = side;
}

void showBannerAd()
{
    if (s_side && adsOn()) {
        s_side->showBannerAd();
    }
}

void hideBannerAd()
{
    if (s_side) {
        s_side->hideBannerAd();
    }
    // Outside the check, so a strip installed earlier goes even after the side has been
    // uninstalled.
    updateBannerStrip(0, 0);
}

void showFullscreenAd(const char* placement)
{
    if (s_side && adsOn()) {
        s_side->showFullscreenAd(text(placement));
    }
}

bool showRewardedVideo(const char* placement)
{
    // Stored only once the service took the request: while it refuses, the placement of the
    // video whose payout is still open stays that video's.
    if (!s_side || !s_side->showRewardedVideo(text(placement))) {
        return false;
    }
    kite::UserDefault::getInstance()->setStringForKey("video_placement", text(placement));
    return true;
}

bool isRewardedVideoCapped(const char* placement)
{
    return s_side && s_side->isRewardedVideoCapped(text(placement));
}

void trackEvent(const char* name)
{
    if (s_side) {
        s_side->trackEvent(text(name));
    }
}

void setConsent(int value)
{
    const bool consent = value == 1;
    kite::UserDefault* store = kite::UserDefault::getInstance();
    store->setIntegerForKey(kAdConsentKey, consent ? 1 : 0);
    store->flush();
    if (s_side) {
        s_side->setConsent(consent);
    }
}

void requestUserData()
{
    if (s_side) {
        s_side->requestUserData();
    }
}

void fileDownloadAndUnZip(const char* url, const char* path, const char* id)
{
    if (s_side) {
        s_side->fileDownloadAndUnZip(text(url), text(path), text(id));
    }
}

void haptic(int level)
{
    if (s_side) {
        s_side->haptic(level);
    }
}

void requestReview()
{
    if (s_side) {
        s_side->requestReview();
    }
}

void openDeveloperPage()
{
    const std::string address = s_side ? s_side->developerPageAddress() : std::string();
    kite::Application* application = kite::Application::getInstance();
    if (address.empty() || !application) {
        kite::log("PlatformBridge: no developer page configured");
        return;
    }
    application->openURL(address);
}

std::string contentServerBase(int server)
{
    return s_side ? s_side->contentServerBase(server) : std::string();
}

std::string privacyPageHost()
{
    return s_side ? s_side->privacyPageHost() : std::string();
}

void onDownloadProgress(const std::string& /*id*/, int progress)
{
    postInteger(DOWNLOAD_PROGRESS_NOTIFICATION, progress);
}

int coinsOfVideo(const std::string& placement)
{
    // Call it once per payout: each "ROLL_AGAIN" call draws a prize anew, so a second call may
    // give another amount.
    return placement == "10_MORE_COINS" ? 10 : placement == "ROLL_AGAIN" ? GameScene::drawSpinPrize() : 0;
}

void onVideoRewarded()
{
    kite::UserDefault* store = kite::UserDefault::getInstance();
    const std::string placement = store->getStringForKey("video_placement", "");
    // With no placement there is nothing to pay later, and the granted key keeps what it held.
    if (!placement.empty()) {
        store->setStringForKey(kVideoRewardedKey, placement);
    }
}

void onVideoCompleted()
{
    // The payout and the clearing of its placement and its grant are one batch.
    kite::UserDefault::Batch batch;
    // Post first, read afterwards. Observers run inside this call, so a screen that pays and
    // clears the placement makes the read below come back empty and the coins 0. Reading it
    // earlier would pay the same video twice.
    kite::__NotificationCenter::getInstance()->postNotification(VIDEO_COMPLETED_NOTIFICATION);
    kite::UserDefault* store = kite::UserDefault::getInstance();
    // A screen that paid the video has cleared its placement. The player may have left the
    // screen that offered it while it closed: its coins are paid here.
    const int coins = coinsOfVideo(store->getStringForKey("video_placement", ""));
    Game* game = coins > 0 ? Game::getInstance() : nullptr;
    if (game) {
        game->addCoins(coins, true);
    }
    store->setStringForKey("video_placement", "");
    store->setStringForKey(kVideoRewardedKey, "");
    store->flush();
}

void onVideoFailed()
{
    kite::__NotificationCenter::getInstance()->postNotification(VIDEO_FAILED_NOTIFICATION);
}

void onPromptConsent()
{
    kite::UserDefault* store = kite::UserDefault::getInstance();
    store->setBoolForKey("show_terms", true);
    store->setBoolForKey("consent_dialog_shown", true);
    store->flush();
    Game* game = Game::getInstance();
    if (!game) {
        return;
    }
    if (game->homeReached) {
        // The 0 opens the terms page; any other value would start at the ad consent page.
        if (kite::Scene* privacy = PrivacyScene::createScene(0)) {
            kite::Director::getInstance()->pushScene(privacy);
        }
        return;
    }
    game->consentPromptPending = 1;
}

void updateBannerStrip(int /*width*/, int height)
{
    kite::Director* director = kite::Director::getInstance();
    if (height == 0) {
        if (director->getNotificationNode()) {
            director->setNotificationNode(nullptr);
        }
        return;
    }
    // A strip already in place keeps its height. To resize it, pass a height of 0 first and then
    // the new one.
    if (director->getNotificationNode()) {
        return;
    }
    kite::GLView* view = director->getOpenGLView();
    const float frameHeight = view ? view->getFrameSize().height : 0.0f;
    // The negated test refuses NaN as well as zero, and guards the division below.
    if (!(frameHeight > 0.0f)) {
        // Without a frame the banner's share of the screen is unknown.
        kite::log("PlatformBridge: no GL view frame, banner strip not shown");
        return;
    }
    const kite::Size visible = director->getVisibleSize();
    // Turns pixels into scene units and adds 4 so the strip reaches a little above the banner. A
    // 100 pixel banner on a 2000 pixel frame with 1136 visible units gives 0.05 * 1136 + 4 = 60.8.
    const float stripHeight = static_cast<float>(height) / frameHeight * visible.height + 4.0f;
    kite::LayerColor* strip = kite::LayerColor::create(kite::Color4B(0, 0, 0, 255), visible.width, stripHeight);
    if (!strip) {
        return;
    }
    strip->setPosition(kite::Vec2(0.0f, 0.0f));
    director->setNotificationNode(strip);
}

void onLevelSkip()
{
    // Moves and stores the position only; no notification tells a screen that is still showing the
    // old puzzle.
    if (LevelHelper* levels = LevelHelper::getInstance()) {
        levels->advance();
    }
}

} // namespace PlatformBridge
