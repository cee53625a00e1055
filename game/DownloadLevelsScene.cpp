/*
 * Offers a pack of levels and downloads it on request. A tap on the download button leads to
 * startDownload, which picks the pack from the level position and hands its address to the
 * platform; progress comes back as notifications through onDownloadProgress to showProgress, which
 * moves the bar, resets the screen after a failure or opens the gameplay screen at 100. The
 * _downloading flag ties the two ends together: once a download starts, taps are ignored unless it
 * fails.
 */
#include "game/DownloadLevelsScene.h"

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerTouch.h"
#include "game/Game.h"
#include "game/GameScene.h"
#include "game/LevelHelper.h"
#include "game/PlatformBridge.h"
#include "game/ScreenParts.h"
#include "game/ShopScene.h"
#include "platform/Device.h"
#include "platform/FileUtils.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/ProgressTimer.h"
#include "scene/sprites/Sprite.h"
#include "scene/text/Label.h"

#include <algorithm>
#include <cstdint>
#include <new>

using namespace kite;

namespace {

constexpr const char* kOwner = "DownloadLevelsScene";
constexpr const char* kFont = "fonts/gooddog.ttf";

struct Layout {
    float messageY;
    float barY;
    float buttonY;
    float scale;
    float topOffset;
};

// By device class, in design units.
const Layout kLayouts[] = {
    {610, 460, 310, 0.9f, 60}, {610, 460, 310, 1.0f, 60}, {650, 500, 350, 1.0f, 60},
    {650, 500, 350, 1.0f, 60}, {750, 580, 420, 1.0f, 110},
};

} // namespace

Scene* DownloadLevelsScene::createScene()
{
    return screen::madeScreen(new (std::nothrow) DownloadLevelsScene(), "DownloadLevelsScene");
}

// Packs run from 1 to 7, and any other number gives an empty name. Pack 1 has a suffix of its own:
// 1 gives pack1_v2.zip, 3 gives pack3_v1.zip.
std::string DownloadLevelsScene::archiveName(int pack)
{
    if (pack < 1 || pack > 7) {
        return "";
    }
    return "pack" + std::to_string(pack) + (pack == 1 ? "_v2.zip" : "_v1.zip");
}

DownloadLevelsScene::DownloadLevelsScene()
    : _game(Game::getInstance()), _layer(this), _deviceClass(_game->getDeviceClass())
{
    // The device class serves as the row number, so it has to lie between 0 and 4.
    const Layout& layout = kLayouts[_deviceClass];
    _messageY = layout.messageY;
    _barY = layout.barY;
    _buttonY = layout.buttonY;
    _elementScale = layout.scale;
    _topOffset = layout.topOffset;
}

bool DownloadLevelsScene::init()
{
    if (!screen::initBackdrop(this, kOwner)) {
        return false;
    }
    const screen::TopBar bar = screen::addTopBar(this, kOwner, _topOffset);
    _backButton = bar.back;
    _coinsButton = bar.coins;
    _coinsLabel = bar.coinLabel;

    _messageLabel = screen::addLabel(this, kOwner, "More questions are available. Download now", kFont,
                                     60 * _elementScale, Vec2(320, _messageY), Color3B::BLACK, Size(600, 200),
                                     TextHAlignment::CENTER);
    _progressBackground =
        screen::addFrameSprite(this, kOwner, "progress-empty.png", Vec2(320, _barY), _elementScale);
    // The bar exists only when its frame does, which is why showProgress checks it before use.
    // With the change rate at (1, 0) it grows in width alone.
    if (Sprite* full = screen::frameSprite(kOwner, "progress-full.png")) {
        _progressBar = ProgressTimer::create(full);
        _progressBar->setType(ProgressTimer::Type::BAR);
        _progressBar->setPosition(Vec2(320, _barY));
        _progressBar->setAnchorPoint(Vec2(0.5f, 0.5f));
        _progressBar->setMidpoint(Vec2(0, 0));
        _progressBar->setScale(_elementScale);
        _progressBar->setBarChangeRate(Vec2(1, 0));
        addChild(_progressBar, 1);
    }
    _downloadButton = screen::addFrameSprite(this, kOwner, "download-more.png", Vec2(320, _buttonY), _elementScale);
    screen::addLabel(this, kOwner, "DOWNLOAD MORE", kFont, 50 * _elementScale, Vec2(320, _buttonY), Color3B::BLACK);
    return true;
}

void DownloadLevelsScene::onEnter()
{
    LayerColor::onEnter();
    _touchListener = screen::addTapListener(this, 30, [this](const Vec2& location) { onTap(location); });
    screen::addBackKeyListener(_layer, [] { screen::backToHome(); });
    __NotificationCenter* centre = __NotificationCenter::getInstance();
    centre->addObserver(_layer, KITE_CALLFUNCO_SELECTOR(DownloadLevelsScene::updateCoinsLabel),
                        COINS_CHANGED_NOTIFICATION, nullptr);
    centre->addObserver(_layer, KITE_CALLFUNCO_SELECTOR(DownloadLevelsScene::onDownloadProgress),
                        DOWNLOAD_PROGRESS_NOTIFICATION, nullptr);
    // The observers are gone between an exit and the next enter, so a change of coins made
    // meanwhile, say in the shop, is picked up here.
    updateCoinsLabel();
}

void DownloadLevelsScene::onExit()
{
    LayerColor::onExit();
    if (_touchListener) {
        _eventDispatcher->removeEventListener(_touchListener);
        _touchListener = nullptr;
    }
    // The back-key listener was added for _layer and no pointer to it is kept, so it is removed by
    // its target.
    _eventDispatcher->removeEventListenersForTarget(_layer);
    __NotificationCenter* centre = __NotificationCenter::getInstance();
    centre->removeObserver(_layer, COINS_CHANGED_NOTIFICATION);
    centre->removeObserver(_layer, DOWNLOAD_PROGRESS_NOTIFICATION);
}

void DownloadLevelsScene::updateCoinsLabel(Ref* /*sender*/)
{
    screen::showCoins(_coinsLabel);
}

void DownloadLevelsScene::onDownloadProgress(Ref* progress)
{
    // The notification's object is no object here: the pointer itself carries the number, so it
    // must not be dereferenced or retained. Going through intptr_t brings -1 back as -1.
    showProgress(static_cast<int>(reinterpret_cast<intptr_t>(progress)));
}

void DownloadLevelsScene::showProgress(int progress)
{
    if (progress == 100) {
        screen::replaceForward(GameScene::createScene());
        _game->playSound(screen::kForwardSound);
        return;
    }
    if (progress == -1) {
        // A failure puts the flag, the button and the bar back as they were before the tap, so the
        // player can try again.
        _downloading = false;
        if (_downloadButton) {
            _downloadButton->setSpriteFrame("download-more.png");
        }
        if (_progressBar) {
            _progressBar->setPercentage(0);
        }
        MessageBox("An error has been occurred while downloading data!", "Error");
        return;
    }
    // Only -1 fails and only 100 finishes; anything else is progress still under way.
    if (_progressBar) {
        // A stray value stays within the bar: 250 shows as 99 and -5 as 0.
        _progressBar->setPercentage(static_cast<float>(std::clamp(progress, 0, 99)));
    }
}

void DownloadLevelsScene::onTap(const Vec2& location)
{
    if (_downloading) {
        return;
    }
    if (screen::hits(_backButton, location)) {
        screen::backToHome();
    } else if (screen::hits(_coinsButton, location)) {
        screen::pushForward(ShopScene::createScene());
        _game->playSound(screen::kForwardSound);
    } else if (screen::hits(_downloadButton, location)) {
        _game->playSound(screen::kClickSound);
        startDownload();
    }
}

void DownloadLevelsScene::startDownload()
{
    const LevelHelper* levels = LevelHelper::getInstance();
    const int position = levels ? levels->getPosition() : 0;
    // Only positions from 100 to 799 belong to a pack, and the division below keeps the hundreds:
    // 345 gives pack 3, within the range archiveName accepts. Without a level helper the position
    // is 0 and no download starts.
    if (position < 100 || position > 799) {
        return;
    }
    const int pack = position / 100;
    _packName = "pack" + std::to_string(pack);
    // The flag and the disabled picture are set before the address is looked up; if there is none,
    // showProgress(-1) undoes both.
    _downloading = true;
    _downloadButton->setSpriteFrame("download-more-disabled.png");
    const int server = _game->nextCdnToggle() ? 1 : 2;
    const std::string base = PlatformBridge::contentServerBase(server);
    if (base.empty()) {
        log("%s: content server %d has no address; nothing is downloaded", kOwner, server);
        showProgress(-1);
        return;
    }
    const std::string path = FileUtils::getInstance()->getWritablePath();
    const std::string url = base + "/" + archiveName(pack);
    PlatformBridge::fileDownloadAndUnZip(url.c_str(), path.c_str(), _packName.c_str());
}
