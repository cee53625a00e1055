/*
 * Runs the coin shop from its building to its purchases. init lays out the parts for the device
 * class in their ordinary look, and onEnter then starts the tap listener, the coin observer, the
 * back key and a one-second timer, which onExit takes down again. The timer compares the game's
 * sale state with the look on show and swaps the art when they differ. A tap goes to the back
 * button or to a row, whose number from 1 picks both the coins and the art.
 */
#include "game/ShopScene.h"

#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerTouch.h"
#include "game/Game.h"
#include "game/PlatformBridge.h"
#include "game/ScreenParts.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/Sprite.h"
#include "scene/text/Label.h"

#include <cstdio>
#include <new>
#include <string>

using namespace kite;

namespace {

constexpr const char* kOwner = "ShopScene";
// A timer is found by its key and target together, so onExit must pass the very key onEnter
// scheduled with.
constexpr const char* kUpdateSaleKey = "ShopScene::updateSale";
constexpr const char* kOpenSoundKey = "ShopScene::openSound";

// Positions for one device class, with rowY[0] belonging to row 1. rowScale sizes the title, the
// rows and the ad-free badges, while the pack images follow the backdrop's scale instead.
struct Layout {
    float titleY;
    float rowY[ShopScene::kRows];
    float rowScale;
    float badgeX;
    Vec2 countdown;
};

// By device class, in design units.
const Layout kLayouts[] = {
    {710, {610, 530, 450, 370, 290}, 0.75f, 118, Vec2(435, 674)},
    {800, {680, 590, 500, 410, 320}, 0.9f, 76, Vec2(446, 758)},
    {880, {745, 645, 545, 445, 345}, 1.0f, 56, Vec2(456, 836)},
    {920, {755, 655, 555, 455, 355}, 1.0f, 56, Vec2(460, 874)},
    {1020, {850, 750, 650, 550, 450}, 1.0f, 56, Vec2(460, 874)},
};

constexpr float kPackX = 270;
constexpr float kSalePackX = 320;
// Every pack's price, at the right end of its row: in the row's own points (560 x 90), outlined
// as the packs' amounts are.
constexpr const char* kPrice = "FREE";
constexpr const char* kPriceFont = "fonts/gooddog.ttf";
constexpr float kPriceSize = 40;
// The label's centre. As a child of the row it scales with it: at a rowScale of 0.75 the 40-point
// price shows as 30.
const Vec2 kPriceAt(486, 47);
const Color3B kPriceColour(0x3c, 0xc2, 0x5a);
const Color4B kPriceOutline(0x3a, 0x24, 0x18, 255);
constexpr int kPriceOutlineSize = 2;

// Rows count from 1 here: packFrame(true, 3) is "sale-sku3.png".
std::string packFrame(bool sale, int row)
{
    return (sale ? "sale-sku" : "coins-sku") + std::to_string(row) + ".png";
}

// "0%d" cut to its last two characters: 5 -> "05", 123 -> "23".
std::string lastTwoDigits(int value)
{
    const std::string text = "0" + std::to_string(value);
    return text.substr(text.size() - 2);
}

} // namespace

Scene* ShopScene::createScene()
{
    return screen::madeScreen(new (std::nothrow) ShopScene(), "ShopScene");
}

// Members are initialised in the order the class declares them, so _game must stay declared before
// _deviceClass, which reads it.
ShopScene::ShopScene() : _game(Game::getInstance()), _layer(this), _deviceClass(_game->getDeviceClass()) {}

bool ShopScene::init()
{
    float s = 1.0f;
    if (!screen::initBackdrop(this, kOwner, &s)) {
        return false;
    }
    // The table has five entries, so the device class must be 0 to 4.
    const Layout& layout = kLayouts[_deviceClass];
    const screen::TopBar bar = screen::addTopBar(this, kOwner, _deviceClass == 4 ? 110 : 60);
    _backButton = bar.back;
    _coinsIcon = bar.coins;
    _coinsLabel = bar.coinLabel;

    _title = screen::addFrameSprite(this, kOwner, "buy-coins-title.png", Vec2(320, layout.titleY), layout.rowScale);
    _countdownLabel = screen::addLabel(this, kOwner, "", "fonts/gotham.ttf", 28 * s, layout.countdown, Color3B(255, 0, 0));
    if (_countdownLabel) {
        _countdownLabel->setVisible(false);
    }
    for (int n = 1; n <= kRows; ++n) {
        const float y = layout.rowY[n - 1];
        _rows[n - 1] = screen::addFrameSprite(this, kOwner, "iap.png", Vec2(320, y), layout.rowScale);
        // Without its row a pack has no price and cannot be tapped, since onTap tests the rows and
        // not the pack images.
        if (_rows[n - 1]) {
            Label* price = screen::addLabel(_rows[n - 1], kOwner, kPrice, kPriceFont, kPriceSize, kPriceAt, kPriceColour);
            if (price) {
                price->enableOutline(kPriceOutline, kPriceOutlineSize);
            }
        }
        _packImages[n - 1] = screen::addFrameSprite(this, kOwner, packFrame(false, n), Vec2(kPackX, y), 0.9f * s);
        // The same rows for which grantPack removes the ads; change both together.
        if (n >= 2) {
            screen::addFrameSprite(this, kOwner, "adfree.png", Vec2(layout.badgeX, y), layout.rowScale);
        }
    }
    // _saleModeShown starts false, matching the look just built, so this changes something only
    // when a sale is on.
    setSaleMode(_game->isSaleActive());
    return true;
}

void ShopScene::onEnter()
{
    LayerColor::onEnter();
    _touchListener = screen::addTapListener(this, 1, [this](const Vec2& location) { onTap(location); });
    // The total may have changed while the shop was off stage and not observing, so it is read
    // once on entering.
    updateCoinsLabel();
    __NotificationCenter::getInstance()->addObserver(_layer, KITE_CALLFUNCO_SELECTOR(ShopScene::updateCoinsLabel),
                                                     COINS_CHANGED_NOTIFICATION, nullptr);
    // No repeats and a delay of 0.5: the sound plays once, half a second after entering.
    getScheduler()->schedule([this](float) { _game->playSound("sounds/Qyx_OpenShop.mp3"); }, this, 0, 0, 0.5f, false,
                             kOpenSoundKey);
    PlatformBridge::hideBannerAd();
    getScheduler()->schedule([this](float dt) { updateSale(dt); }, this, 1.0f, kRepeatForever, 0, false, kUpdateSaleKey);
    // The first tick comes a second later; until then a running sale would show an empty
    // countdown.
    updateSale();
    screen::addBackKeyListener(_layer, [this] { back(); });
}

void ShopScene::onExit()
{
    LayerColor::onExit();
    // Removed by hand, because the call for the layer's listeners below reaches only those bound
    // to it, such as the back key's.
    if (_touchListener) {
        _eventDispatcher->removeEventListener(_touchListener);
        _touchListener = nullptr;
    }
    _eventDispatcher->removeEventListenersForTarget(_layer);
    __NotificationCenter::getInstance()->removeObserver(_layer, COINS_CHANGED_NOTIFICATION);
    getScheduler()->unschedule(kUpdateSaleKey, this);
}

void ShopScene::updateCoinsLabel(Ref* /*sender*/)
{
    screen::showCoins(_coinsLabel);
}

void ShopScene::updateSale(float /*dt*/)
{
    if (_game->isSaleActive() && _countdownLabel) {
        const int t = _game->saleSecondsLeft(true);
        // 125 seconds give "02:05". Minutes keep two digits, so 6000 seconds, 100 minutes, would
        // read "00:00". The text is set before setSaleMode, so a countdown appearing now shows the
        // right time at once.
        _countdownLabel->setString(lastTwoDigits(t / 60) + ":" + lastTwoDigits(t % 60));
    }
    setSaleMode(_game->isSaleActive());
}

void ShopScene::setSaleMode(bool sale)
{
    // Called every second, so the art is touched only when the mode changes.
    if (sale == _saleModeShown) {
        return;
    }
    if (_title) {
        _title->setSpriteFrame(sale ? "sale-title.png" : "buy-coins-title.png");
    }
    for (int n = 1; n <= kRows; ++n) {
        if (Sprite* image = _packImages[n - 1]) {
            image->setSpriteFrame(packFrame(sale, n));
            image->setPositionX(sale ? kSalePackX : kPackX);
        }
    }
    if (_countdownLabel) {
        _countdownLabel->setVisible(sale);
    }
    _saleModeShown = sale;
}

// Row 3 gives 750 coins, or 1500 while sale seconds are left. Rows outside 1 to 5 are refused
// before they can index kCoins. The coin label is not set here; it follows the coins-changed
// notification.
void ShopScene::grantPack(int row)
{
    if (row < 1 || row > kRows) {
        return;
    }
    // The last ten minutes of a sale still pay double, though the shop no longer shows it.
    const int coins = kCoins[row - 1] * (_game->saleSecondsLeft(false) > 0 ? 2 : 1);
    _game->addCoins(coins, true);
    if (row >= 2) {
        _game->removeAds();
    }
    _game->playSound("sounds/Wemble_BuyItem.mp3");
}

void ShopScene::onTap(const Vec2& location)
{
    // The back button is asked first and each hit returns, so one tap does one thing.
    if (screen::hits(_backButton, location)) {
        back();
        return;
    }
    for (int n = 1; n <= kRows; ++n) {
        if (screen::hits(_rows[n - 1], location)) {
            grantPack(n);
            _game->playSound(screen::kClickSound);
            return;
        }
    }
}

// Makes no canLeave check, as both ways here, the tap and the back key, pass it in their
// listeners. A new caller must ask it first, or a second pop could take the screen below.
void ShopScene::back()
{
    Director::getInstance()->popScene();
    _game->playSound(screen::kClickSound);
}
