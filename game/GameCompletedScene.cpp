/*
 * Builds and runs the closing screen: init lays out a top bar and three labels by device class,
 * while onEnter and onExit connect and disconnect the taps, the back key and the coin
 * notification. The back button and the back key share one way home, and a tap on the coins opens
 * the shop.
 */
#include "game/GameCompletedScene.h"

#include "foundation/NotificationCenter.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerTouch.h"
#include "game/Game.h"
#include "game/ScreenParts.h"
#include "game/ShopScene.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/Sprite.h"
#include "scene/text/Label.h"

#include <new>

using namespace kite;

namespace {

constexpr const char* kOwner = "GameCompletedScene";
constexpr const char* kFont = "fonts/gooddog.ttf";

// Heights are in design units, and scale multiplies the font sizes: class 0 makes the title at 100
// * 0.75 = 75.
struct Layout {
    float titleY;
    float subtitleY;
    float messageY;
    float scale;
};

// By device class; class 4 shares class 3's heights under its deeper top bar.
const Layout kLayouts[] = {
    {700, 620, 460, 0.75f}, {800, 715, 550, 1.0f}, {860, 760, 600, 1.0f}, {940, 840, 680, 1.0f}, {940, 840, 680, 1.0f},
};

} // namespace

Scene* GameCompletedScene::createScene()
{
    return screen::madeScreen(new (std::nothrow) GameCompletedScene(), "GameCompletedScene");
}

GameCompletedScene::GameCompletedScene() : _game(Game::getInstance()), _layer(this), _deviceClass(_game->getDeviceClass())
{
}

bool GameCompletedScene::init()
{
    if (!screen::initBackdrop(this, kOwner)) {
        return false;
    }
    const screen::TopBar bar = screen::addTopBar(this, kOwner, _deviceClass == 4 ? 110 : 60);
    _backButton = bar.back;
    _coinsButton = bar.coins;
    _coinsLabel = bar.coinLabel;

    // Needs no bounds check because Game::setDeviceClass clamps to 0..4, which matches the five
    // rows; a change to either has to keep them in step.
    const Layout& layout = kLayouts[_deviceClass];
    _titleLabel =
        screen::addLabel(this, kOwner, "Congratulations!", kFont, 100 * layout.scale, Vec2(320, layout.titleY), Color3B::BLACK);
    _subtitleLabel = screen::addLabel(this, kOwner, "You've Beat the Game!", kFont, 66 * layout.scale,
                                      Vec2(320, layout.subtitleY), Color3B::BLACK);
    _messageLabel = screen::addLabel(this, kOwner, "More levels will be added via an app update very soon!", kFont,
                                     50 * layout.scale, Vec2(320, layout.messageY), Color3B::BLACK, Size(600, 200),
                                     TextHAlignment::CENTER);
    return true;
}

void GameCompletedScene::onEnter()
{
    LayerColor::onEnter();
    _touchListener = screen::addTapListener(this, 30, [this](const Vec2& location) { onTap(location); });
    __NotificationCenter::getInstance()->addObserver(
        _layer, KITE_CALLFUNCO_SELECTOR(GameCompletedScene::updateCoinsLabel), COINS_CHANGED_NOTIFICATION, nullptr);
    screen::addBackKeyListener(_layer, [this] { back(); });
    // The observer is off while the screen is left, so a total that changed meanwhile is picked up
    // here.
    updateCoinsLabel();
}

void GameCompletedScene::onExit()
{
    LayerColor::onExit();
    if (_touchListener) {
        _eventDispatcher->removeEventListener(_touchListener);
        // Cleared so that another exit cannot remove the same listener twice; onEnter sets a new
        // one.
        _touchListener = nullptr;
    }
    // No pointer to the back-key listener is kept, so it is removed through the node it was added
    // for.
    _eventDispatcher->removeEventListenersForTarget(_layer);
    __NotificationCenter::getInstance()->removeObserver(_layer, COINS_CHANGED_NOTIFICATION);
}

void GameCompletedScene::updateCoinsLabel(Ref* /*sender*/)
{
    // The sender is ignored: it is null when onEnter calls this and a number posing as a pointer
    // when Game posts the change.
    screen::showCoins(_coinsLabel);
}

void GameCompletedScene::onTap(const Vec2& location)
{
    if (screen::hits(_backButton, location)) {
        back();
    } else if (screen::hits(_coinsButton, location)) {
        screen::pushForward(ShopScene::createScene());
        _game->playSound(screen::kForwardSound);
    }
}

void GameCompletedScene::back()
{
    screen::backToHome();
}
