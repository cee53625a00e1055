/*
 * Builds the home screen and leads from it to the game or the shop, or switches the sound. The
 * constructor works out from the level position and the files on disk where the play button will
 * go; init() lays out the sprites, and onTap() tests them in turn. The touch and back key
 * listeners are added in onEnter() and taken away in onExit(), so they last only while the scene
 * is on stage.
 */
#include "game/HomeScene.h"

#include "foundation/UserDefault.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerTouch.h"
#include "game/DownloadLevelsScene.h"
#include "game/Game.h"
#include "game/GameCompletedScene.h"
#include "game/GameScene.h"
#include "game/LevelHelper.h"
#include "game/PlatformBridge.h"
#include "game/ScreenParts.h"
#include "game/ShopScene.h"
#include "platform/FileUtils.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/Sprite.h"

#include <cstdio>
#include <new>

using namespace kite;

namespace {

constexpr const char* kOwner = "HomeScene";
// Indexed by getDeviceClass(), which must stay within 0 to 4.
constexpr float kElementScale[] = {0.85f, 1.0f, 1.1f, 1.2f, 1.0f};

const char* soundFrame(bool on)
{
    return on ? "sound.png" : "sound-off.png";
}

} // namespace

Scene* HomeScene::createScene()
{
    return screen::madeScreen(new (std::nothrow) HomeScene(), "HomeScene", kSceneTag);
}

HomeScene::HomeScene() : _game(Game::getInstance()), _layer(this)
{
    const LevelHelper* levels = LevelHelper::getInstance();
    const int position = levels ? levels->getPosition() : 0;
    _completed = position > 799;
    // Positions 100 to 799 need a level folder under the writable path, and its sheet0.plist
    // stands for the whole folder. Without a LevelHelper the position is 0, so the null pointer is
    // not used here.
    if (!_completed && position > 99) {
        FileUtils* files = FileUtils::getInstance();
        const std::string folder = levels->getString(position, "folder");
        char path[1024];
        std::snprintf(path, sizeof path, "%s%s/sheet0.plist", files->getWritablePath().c_str(), folder.c_str());
        _packMissing = !files->isFileExist(path);
    }
}

bool HomeScene::init()
{
    if (!screen::initBackdrop(this, kOwner)) {
        return false;
    }
    const Size visible = Director::getInstance()->getVisibleSize();
    const float scale = kElementScale[_game->getDeviceClass()];
    const float x = visible.width / 2;
    screen::addFrameSprite(this, kOwner, "logo.png", Vec2(x, 0.77f * visible.height), scale);
    _playButton = screen::addFrameSprite(this, kOwner, "play.png", Vec2(x, 0.53f * visible.height), scale);
    _coinsButton = screen::addFrameSprite(this, kOwner, "buy-coins.png", Vec2(x, 0.4f * visible.height), scale);
    _soundButton =
        screen::addFrameSprite(this, kOwner, soundFrame(_game->isSoundOn()), Vec2(x, 0.2f * visible.height), scale);
    return true;
}

void HomeScene::onEnter()
{
    LayerColor::onEnter();
    _touchListener = screen::addTapListener(this, 30, [this](const Vec2& location) { onTap(location); });
    PlatformBridge::hideBannerAd();
    UserDefault* store = UserDefault::getInstance();
    // The flag is cleared and flushed before the shop opens, so the next entry stays on the home
    // screen. The early return skips the back key listener, which that next entry adds.
    if (store->getBoolForKey("start-with-sale", false)) {
        store->setBoolForKey("start-with-sale", false);
        store->flush();
        screen::pushForward(ShopScene::createScene());
        _game->playSound(screen::kForwardSound);
        return;
    }
    screen::addBackKeyListener(_layer, [] {
        LevelHelper::destroyInstance();
        Game::destroyInstance();
        Director::getInstance()->end();
    });
}

void HomeScene::onExit()
{
    LayerColor::onExit();
    if (_touchListener) {
        _eventDispatcher->removeEventListener(_touchListener);
        _touchListener = nullptr;
    }
    // The back key listener has no pointer of its own and is removed through its target; otherwise
    // every new entry would add another.
    _eventDispatcher->removeEventListenersForTarget(_layer);
}

void HomeScene::onTap(const Vec2& location)
{
    if (screen::hits(_playButton, location)) {
        play();
    } else if (screen::hits(_coinsButton, location)) {
        screen::pushForward(ShopScene::createScene());
        _game->playSound(screen::kForwardSound);
    } else if (screen::hits(_soundButton, location)) {
        toggleSound();
    }
}

void HomeScene::play()
{
    // Completion comes first: from position 800 on the constructor does not even look for a
    // folder.
    Scene* next = _completed     ? GameCompletedScene::createScene()
                  : _packMissing ? DownloadLevelsScene::createScene()
                                 : GameScene::createScene();
    screen::replaceForward(next);
    _game->playSound(screen::kForwardSound);
    PlatformBridge::haptic(1);
}

void HomeScene::toggleSound()
{
    const bool on = !_game->isSoundOn();
    _game->setSoundOn(on);
    _soundButton->setSpriteFrame(soundFrame(on));
    // The click comes after setSoundOn(), so it is heard as the sound returns; switching off stays
    // silent.
    if (on) {
        _game->playSound(screen::kClickSound);
    }
}
