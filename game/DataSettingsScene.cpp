/*
 * Lays out the data settings screen and answers its taps. init places the sprites once and keeps
 * the three that can be tapped; onEnter adds the listener that feeds onTap and onExit removes it,
 * so the screen takes taps only between the two. onTap goes back, asks the platform for the user's
 * data or moves on to the privacy screen.
 */
#include "game/DataSettingsScene.h"

#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerTouch.h"
#include "game/Game.h"
#include "game/PlatformBridge.h"
#include "game/PrivacyScene.h"
#include "game/ScreenParts.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/Sprite.h"

#include <new>

using namespace kite;

namespace {
constexpr const char* kOwner = "DataSettingsScene";
constexpr const char* kFont = "fonts/gooddog.ttf";
} // namespace

Scene* DataSettingsScene::createScene()
{
    return screen::madeScreen(new (std::nothrow) DataSettingsScene(), "DataSettingsScene");
}

bool DataSettingsScene::init()
{
    if (!screen::initBackdrop(this, kOwner)) {
        return false;
    }
    const float h = Director::getInstance()->getVisibleSize().height;
    _backButton = screen::addFrameSprite(this, kOwner, "back.png", Vec2(80, 0.9f * h));
    screen::addLabel(this, kOwner, "Data Settings", kFont, 100, Vec2(320, 0.75f * h), Color3B::BLACK);
    // The label is put at the same point as its row, and only the row is kept, as taps are tested
    // against it. Heights are shares of the visible height: at 1000 the two rows lie at 550 and
    // 400.
    _myDataRow = screen::addFrameSprite(this, kOwner, "iap.png", Vec2(320, 0.55f * h));
    screen::addLabel(this, kOwner, "My Data", kFont, 42, Vec2(320, 0.55f * h), Color3B::BLACK);
    _changeConsentRow = screen::addFrameSprite(this, kOwner, "iap.png", Vec2(320, 0.4f * h));
    screen::addLabel(this, kOwner, "Change Consent", kFont, 42, Vec2(320, 0.4f * h), Color3B::BLACK);
    return true;
}

void DataSettingsScene::onEnter()
{
    LayerColor::onEnter();
    _touchListener = screen::addTapListener(this, 30, [this](const Vec2& location) { onTap(location); });
    PlatformBridge::hideBannerAd();
}

void DataSettingsScene::onExit()
{
    LayerColor::onExit();
    if (_touchListener) {
        _eventDispatcher->removeEventListener(_touchListener);
        // Cleared so that a later exit cannot remove the same listener twice; the next onEnter
        // stores a new one.
        _touchListener = nullptr;
    }
}

void DataSettingsScene::onTap(const Vec2& location)
{
    Game* game = Game::getInstance();
    // The first hit wins, so a tap does at most one thing.
    if (screen::hits(_backButton, location)) {
        game->playSound(screen::kClickSound);
        // Back to the very gameplay screen that pushed this one, not a new one above it.
        Director::getInstance()->popScene();
    } else if (screen::hits(_myDataRow, location)) {
        game->playSound(screen::kClickSound);
        PlatformBridge::requestUserData();
    } else if (screen::hits(_changeConsentRow, location)) {
        game->playSound(screen::kClickSound);
        // The privacy screen gives way to a new home screen, never back: the screens this one
        // covers (the gameplay screen) go now, or they would stay under home for good.
        Director::getInstance()->popToSceneStackLevel(1);
        screen::replaceBack(PrivacyScene::createScene(1));
    }
}
