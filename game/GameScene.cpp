// The gameplay screen's node tree for the five device classes and the loading of a puzzle: the
// level-pack check, the answer rows, the letters on the keys, the sheets and the animation.
#include "game/GameScene.h"

#include "game/AnswerKey.h"
#include "game/Backdrop.h"
#include "game/DownloadLevelsScene.h"
#include "game/Game.h"
#include "game/GameCompletedScene.h"
#include "game/GameSceneSupport.h"
#include "game/Key.h"
#include "game/LevelHelper.h"
#include "game/PlatformBridge.h"
#include "game/ScreenParts.h"

#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scene/actions/ActionEase.h"
#include "scene/actions/ActionInstant.h"
#include "scene/actions/ActionInterval.h"
#include "scene/actions/ActionTransform.h"
#include "scene/actions/Animate.h"
#include "scene/director/Director.h"
#include "scene/nodes/LayerColor.h"
#include "scene/nodes/Scene.h"
#include "scene/nodes/TransitionSlideIn.h"
#include "scene/sprites/Animation.h"
#include "scene/sprites/SpriteFrame.h"
#include "scene/sprites/SpriteFrameCache.h"
#include "scene/text/Label.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <new>

using namespace kite;
using gamescene::frameSpriteOrEmpty;
using gamescene::kBlack;
using gamescene::textLabel;

namespace {

// Design units by device class 0..4 (design heights 854, 960, 1048, 1136 and 1280). The continue
// button clears the banner strip of each class's own screen (50 pt at scale 2 on the 640 x 960 and
// 640 x 1136 phones of classes 1 and 3, on a 3:4 window in class 0); the reward keeps between the
// watch caption and a two-word answer's second row; class 0's category clears the picture.
const GameScene::Layout kLayouts[5] = {
    // picture y, scale, category y, hints y, answer rows 1, 2, single, key rows 1, 2, continue y,
    // reward y, top-bar inset
    {610, 0.71f, 764, 288, 440, 364, 402, 208, 130, 122, 302, 40},
    {652, 0.825f, 844, 300, 450, 374, 412, 218, 140, 140, 311, 50},
    {718, 0.9f, 925, 345, 505, 425, 465, 260, 180, 130, 326, 56},
    {760, 1.0f, 994, 350, 515, 435, 475, 260, 180, 140, 350, 60},
    {800, 1.0f, 1050, 370, 550, 470, 510, 260, 180, 200, 390, 110},
};

constexpr const char* kPlaceholder = "animations/temp.png";

std::string lowerCase(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string sheetPath(const std::string& prefix, const std::string& folder, int index, const char* extension)
{
    return prefix + folder + "/sheet" + std::to_string(index) + extension;
}

// "<folder>/0012": the last four characters of "000" followed by the number.
std::string frameName(const std::string& folder, int index)
{
    const std::string digits = "000" + std::to_string(index);
    return folder + "/" + digits.substr(digits.size() - 4);
}

} // namespace

const GameScene::Layout& GameScene::layoutFor(int deviceClass)
{
    return kLayouts[deviceClass < 0 || deviceClass > 4 ? 3 : deviceClass];
}

std::string GameScene::classBackgroundFile(int deviceClass)
{
    // "game-bg.jpg" is the one the search path finds, as on every other screen; a class's picture
    // is made from the one beside it, so it stands in for that one only.
    FileUtils* files = FileUtils::getInstance();
    const std::string found = files->fullPathForFilename("game-bg.jpg");
    if (found.empty()) {
        return "";
    }
    const std::string own =
        files->fullPathFromRelativeFile("class" + std::to_string(deviceClass) + "/game-bg.jpg", found);
    return files->isFileExist(own) ? own : "";
}

std::string GameScene::backgroundFile(int deviceClass)
{
    const std::string own = classBackgroundFile(deviceClass);
    if (!own.empty()) {
        return own;
    }
    const std::string found = FileUtils::getInstance()->fullPathForFilename("game-bg.jpg");
    return found.empty() ? "game-bg.jpg" : found;
}

SpriteFrame* GameScene::classFrame(int deviceClass, const std::string& sheet, const std::string& name, float scale)
{
    const std::string prefix = "class" + std::to_string(deviceClass) + "/";
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    const std::string list = prefix + sheet + ".plist";
    if (!frames->getSpriteFrameByName(prefix + name) && FileUtils::getInstance()->isFileExist(list)) {
        frames->addSpriteFramesWithFile(list, prefix + sheet + ".png");
    }
    const SpriteFrame* own = frames->getSpriteFrameByName(name);
    SpriteFrame* made = frames->getSpriteFrameByName(prefix + name);
    const GLView* view = Director::getInstance()->getOpenGLView();
    if (!own || !made || !view) {
        return nullptr;
    }
    // Made for this screen: within a pixel of the size the game sheet's frame shows at.
    const Size& texels = made->getOriginalSizeInPixels();
    const bool fits = std::fabs(own->getOriginalSize().width * scale * view->getScaleX() - texels.width) < 1 &&
                      std::fabs(own->getOriginalSize().height * scale * view->getScaleY() - texels.height) < 1;
    return fits ? made : nullptr;
}

std::string GameScene::keyTilePrefix(int deviceClass)
{
    return classFrame(deviceClass, "keys", Key::normalFrame(0)) ? "class" + std::to_string(deviceClass) + "/" : "";
}

void GameScene::showOwnPiece(Sprite* sprite, const std::string& name, float scale) const
{
    SpriteFrame* frame = classFrame(_deviceClass, "pieces", name, scale);
    if (!sprite || !frame) {
        return;
    }
    sprite->setSpriteFrame(frame);
    sprite->setContentSize(gamescene::ownPixelsSize(frame, scale));
    // Nothing on the screen draws these scaled.
    frame->getTexture()->setAliasTexParameters();
}

Scene* GameScene::createScene()
{
    Scene* scene = Scene::create();
    if (!scene) {
        return nullptr;
    }
    scene->setTag(kSceneTag);
    scene->setName("GameScene");
    auto* layer = new (std::nothrow) GameScene();
    if (layer) {
        layer->init();
        layer->autorelease();
        layer->setName("game_layer");
        scene->addChild(layer);
    }
    return scene;
}

GameScene::GameScene()
    : _game(Game::getInstance()), _levels(LevelHelper::getInstance()),
      _deviceClass(_game ? _game->getDeviceClass() : 3), _layout(layoutFor(_deviceClass))
{
}

GameScene::~GameScene() = default;

bool GameScene::init()
{
    if (!Layer::init()) {
        return false;
    }
    _building = true;
    buildNodes();
    createKeys();
    loadPuzzle();
    _building = false;

    const Size visible = Director::getInstance()->getVisibleSize();
    _nodes.overlay = LayerColor::create(Color4B(0, 0, 0, 0), 640, visible.height);
    if (_nodes.overlay) {
        _nodes.overlay->setPosition(Vec2(0, 0));
        _nodes.overlay->setAnchorPoint(Vec2(0, 0));
        addChild(_nodes.overlay, 100);
    }
    _nodes.sideMenu = nullptr;
    PlatformBridge::showBannerAd();
    return true;
}

namespace {

// Puts a node on its parent at a position in design units; what the layout table gives. The
// scale multiplies the one the node was made with (a label's, blackLabel).
template <class T>
T* place(T* node, Node* parent, const Vec2& position, int z = 0, float scale = 1.0f, bool visible = true)
{
    node->setPosition(position);
    node->setScale(node->getScale() * scale);
    node->setVisible(visible);
    parent->addChild(node, z);
    return node;
}

// A picture drawn at its own pixels (within half a per cent) looks the same sampled nearest, which
// costs a software rasteriser far less than blending four texels; any other size keeps the linear
// filter, magnified pictures too, which nearest sampling would show blocky. `texture` is one the
// sprite draws over its content size from `texels` of it (its own, or a sheet of its frames, each
// `texels` whole); it is shared, so both ways are set.
void sampleOneToOne(const Sprite* sprite, Texture2D* texture, const Size& texels)
{
    const GLView* view = Director::getInstance()->getOpenGLView();
    if (!texture || !view || texels.width <= 0 || texels.height <= 0) {
        return;
    }
    // Screen pixels a texel covers.
    const Size& size = sprite->getContentSize();
    const float wide = size.width * sprite->getScaleX() * view->getScaleX() / texels.width;
    const float high = size.height * sprite->getScaleY() * view->getScaleY() / texels.height;
    if (std::fabs(wide - 1) <= 0.005f && std::fabs(high - 1) <= 0.005f) {
        texture->setAliasTexParameters();
    } else {
        texture->setAntiAliasTexParameters();
    }
}

// At `size`, its glyphs made at the pixels the screen shows them at.
Label* blackLabel(const std::string& text, const char* font, float size, const Vec2& anchor = Vec2(0.5f, 0.5f))
{
    const float glyphs = gamescene::glyphScale();
    Label* label = textLabel(text, font, size * glyphs);
    label->setScale(1 / glyphs);
    label->setAnchorPoint(anchor);
    label->setColor(kBlack);
    return label;
}

} // namespace

void GameScene::buildNodes()
{
    Director* director = Director::getInstance();
    const Size visible = director->getVisibleSize();
    const float W = visible.width;
    const float H = visible.height;
    const float top = H - _layout.topBarInset;
    const Layout& l = _layout;
    Nodes& n = _nodes;

    const std::string ownBackground = classBackgroundFile(_deviceClass);
    Backdrop* backdrop = Backdrop::create(ownBackground.empty() ? backgroundFile(_deviceClass) : ownBackground);
    n.background = backdrop;
    if (!n.background) {
        n.background = Sprite::create();
    }
    const float backgroundHeight = n.background->getContentSize().height;
    const float backgroundScale = backgroundHeight > 0 ? H / backgroundHeight : 1.0f;
    place(n.background, this, {W / 2, H / 2}, 0, backgroundScale);
    if (backdrop && !ownBackground.empty()) {
        // Made of what the screen shows: it covers the visible area, each texel on one pixel of
        // its class's screen, where the two scales of a stretched design differ too.
        backdrop->setContentSize(Size(W / backgroundScale, H / backgroundScale));
    }
    if (n.background->getTexture()) {
        sampleOneToOne(n.background, n.background->getTexture(), n.background->getTexture()->getContentSizeInPixels());
    }

    n.playLayer = Layer::create();
    n.playLayer->setContentSize(Size(W, H));
    place(n.playLayer, this, {0, 0});
    Layer* play = n.playLayer;

    n.backButton = place(frameSpriteOrEmpty("back.png"), this, {80, top});
    showOwnPiece(n.backButton, "back.png");
    n.coinIcon = place(frameSpriteOrEmpty("coins.png"), this, {320, top});
    showOwnPiece(n.coinIcon, "coins.png");
    n.coinLabel = place(blackLabel(_game->formatNumber(0), "fonts/gotham.ttf", 30, {0.5f, 0.65f}), this, {330, top});
    n.menuButton = place(frameSpriteOrEmpty("menu.png"), this, {580, top});
    showOwnPiece(n.menuButton, "menu.png");
    n.categoryLabel = place(blackLabel("TV & Movies", "fonts/gooddog.ttf", 64 * l.pictureScale), play, {320, l.categoryY});

    n.picture = Sprite::create(kPlaceholder);
    if (!n.picture) {
        n.picture = Sprite::create();
    }
    place(n.picture, play, {320, l.pictureY}, 0, director->getContentScaleFactor() * l.pictureScale, false);
    if (backdrop) {
        backdrop->setCover(n.picture);
    }
    n.spinner = place(frameSpriteOrEmpty("spinner1.png"), play, {320, l.pictureY}, 0, 0.5f, false);
    const float hintX[3] = {110, 320, 530};
    for (int i = 0; i < 3; ++i) {
        const std::string hint = "hint" + std::to_string(i + 1) + ".png";
        n.hintButtons[i] = place(frameSpriteOrEmpty(hint), play, {hintX[i], l.hintY}, 0, 1.15f);
        showOwnPiece(n.hintButtons[i], hint, 1.15f);
    }
    n.rewardCoin = place(frameSpriteOrEmpty("dollar.png"), play, {283, l.rewardY}, 31, 1.0f, false);
    n.rewardLabel =
        place(blackLabel("+ 3", "fonts/gotham.ttf", 40, {0.5f, 0.65f}), play, {357, l.rewardY}, 0, 1.0f, false);
    n.continueButton = place(frameSpriteOrEmpty("yac_continue.png"), play, {320, l.continueY}, 0, 0.8f, false);
    showOwnPiece(n.continueButton, "yac_continue.png", 0.8f);
    n.watchButton = place(frameSpriteOrEmpty("yac_watch.png"), play, {320, l.continueY + 68}, 0, 0.8f, false);
    showOwnPiece(n.watchButton, "yac_watch.png", 0.8f);
    const Size watchSize = n.watchButton->getContentSize();
    place(blackLabel("Watch a video ad for 10 more coins?", "fonts/gotham.ttf", 34), n.watchButton,
          {watchSize.width / 2, watchSize.height + 34});
}

void GameScene::createKeys()
{
    const std::string tiles = keyTilePrefix(_deviceClass);
    KeyLetters* letters = KeyLetters::create();
    const float rows[2] = {_layout.keyRow1Y, _layout.keyRow2Y};
    for (float y : rows) {
        for (int i = 0; i < 10; ++i) {
            Key* key = Key::create();
            if (!key) {
                log("GameScene: a letter key cannot be made");
                continue;
            }
            if (!tiles.empty()) {
                key->setTilePrefix(tiles);
            }
            const Vec2 home(32.0f + 64.0f * static_cast<float>(i), y);
            key->setHomePosition(home);
            key->setPosition(home);
            _nodes.playLayer->addChild(key, 30);
            _keys.pushBack(key);
            if (letters) {
                key->setLetters(letters);
                letters->addKey(key);
            }
        }
    }
    // After the keys at their z: drawn right after the last of them.
    if (letters) {
        _nodes.playLayer->addChild(letters, 30);
    }
}

void GameScene::handOver(HandOver to)
{
    if (_building) {
        // The screen that opens this one replaces the running scene with it in this same frame,
        // and the director keeps only the last replacement: wait until this screen has entered.
        _pendingHandOver = to;
        return;
    }
    Scene* next = to == HandOver::Completed ? GameCompletedScene::createScene() : DownloadLevelsScene::createScene();
    if (next) {
        // The banner this screen asked for does not belong to the screen it gives way to.
        PlatformBridge::hideBannerAd();
        Director::getInstance()->replaceScene(TransitionSlideInR::create(0.25f, next));
    }
}

void GameScene::onEnterTransitionDidFinish()
{
    Layer::onEnterTransitionDidFinish();
    if (_pendingHandOver != HandOver::None) {
        // Next frame: the director is still switching scenes now.
        scheduleOnce(KITE_SCHEDULE_SELECTOR(GameScene::performPendingHandOver), 0);
    }
}

void GameScene::performPendingHandOver(float)
{
    const HandOver to = _pendingHandOver;
    _pendingHandOver = HandOver::None;
    if (to != HandOver::None) {
        handOver(to);
    }
}

bool GameScene::loadPuzzle()
{
    Nodes& n = _nodes;
    n.picture->stopAllActions();
    n.picture->setTexture(std::string(kPlaceholder));
    n.picture->setVisible(false);

    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    TextureCache* textures = Director::getInstance()->getTextureCache();
    for (const std::string& image : _loadedSheets) {
        frames->removeSpriteFramesFromFile(image.substr(0, image.size() - 2) + "list");
        textures->removeTextureForKey(image);
    }
    _loadedSheets.clear();

    const int p = _levels ? _levels->getPosition() : 0;
    if (p > 799) {
        handOver(HandOver::Completed);
        return false;
    }
    _folder = _levels ? _levels->getString(p, "folder") : std::string();
    _sheets = _levels ? _levels->getInt(p, "sheets") : 0;
    _frames = _levels ? _levels->getInt(p, "frames") : 0;

    if (p > 99) {
        FileUtils* files = FileUtils::getInstance();
        const std::string writable = files->getWritablePath();
        if (!files->isFileExist(sheetPath(writable, _folder, 0, ".png"))
            || !files->isFileExist(sheetPath(writable, _folder, _sheets - 1, ".png"))) {
            handOver(HandOver::Download);
            return false;
        }
    }

    startSpinner();
    n.categoryLabel->setString(_levels ? _levels->getString(p, "category") : std::string());

    for (AnswerKey* slot : _slots) {
        n.playLayer->removeChild(slot, true);
    }
    _slots.clear();
    _availableKeys.clear();
    for (Key* key : _keys) {
        key->stopAllActions();
        key->setLetterColor(kBlack);
        key->setPressed(false);
        key->reset();
        _availableKeys.pushBack(key);
    }

    _slotCounter = 0;
    _answer = lowerCase(_levels ? _levels->getString(p, "answer") : std::string());
    const size_t space = _answer.find(' ');
    if (space != std::string::npos) {
        createAnswerRow(1, _answer.substr(0, space));
        createAnswerRow(2, _answer.substr(space + 1));
    } else {
        createAnswerRow(0, _answer);
    }

    if (_game) {
        _game->playSound("sounds/Wemble_LettersAppear.mp3");
    }
    for (ssize_t i = 0; i < _keys.size(); ++i) {
        _keys.at(i)->runAction(Sequence::create(DelayTime::create(0.18f + 0.025f * static_cast<float>(i)),
                                                EaseBounceIn::create(ScaleTo::create(0.25f, 1.15f)),
                                                ScaleTo::create(0.019f, 1.0f), nullptr));
    }

    _loadedFolder = _folder;
    Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA4444);
    scheduleOnce(KITE_SCHEDULE_SELECTOR(GameScene::imageLoadingCallBackAction), 1.0f);
    return true;
}

void GameScene::startSpinner()
{
    Sprite* spinner = _nodes.spinner;
    spinner->stopAllActions();
    spinner->setVisible(true);
    Vector<SpriteFrame*> turns;
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    for (int i = 1; i <= 16; ++i) {
        if (SpriteFrame* frame = frames->getSpriteFrameByName("spinner" + std::to_string(i) + ".png")) {
            turns.pushBack(frame);
        }
    }
    if (!turns.empty()) {
        spinner->runAction(Animate::create(Animation::createWithSpriteFrames(turns, 0.075f, 5)));
    }
}

void GameScene::createAnswerRow(int row, const std::string& text)
{
    const size_t n = text.size();
    if (n == 0) {
        return;
    }
    const float y = row == 1 ? _layout.answerRow1Y : row == 2 ? _layout.answerRow2Y : _layout.singleRowY;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '^') {
            continue;
        }
        const std::string letter(1, text[i]);
        AnswerKey* slot = AnswerKey::create(letter);
        if (!slot) {
            log("GameScene: an answer slot cannot be made");
            continue;
        }
        showOwnPiece(slot, "key-border.png");
        const float x = (640.0f - 64.0f * static_cast<float>(n)) / 2 + 32 + 64.0f * static_cast<float>(i);
        slot->setPosition(Vec2(x, y));
        slot->setSlotIndex(_slotCounter);
        _nodes.playLayer->addChild(slot, 20);
        _slots.pushBack(slot);
        // More letters than keys: the slots past the last key stay empty.
        if (!_availableKeys.empty()) {
            const ssize_t pick = static_cast<ssize_t>(static_cast<size_t>(std::rand())
                                                      % static_cast<size_t>(_availableKeys.size()));
            Key* key = _availableKeys.at(pick);
            key->setLetter(letter);
            _availableKeys.erase(pick);
        }
        ++_slotCounter;
    }
}

void GameScene::imageLoadingCallBackAction(float)
{
    Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::AUTO);
    const int p = _levels ? _levels->getPosition() : 0;
    const std::string prefix = p < 100 ? "animations/" : FileUtils::getInstance()->getWritablePath();
    SpriteFrameCache* cache = SpriteFrameCache::getInstance();
    for (int i = 0; i < _sheets; ++i) {
        const std::string image = sheetPath(prefix, _folder, i, ".png");
        cache->addSpriteFramesWithFile(sheetPath(prefix, _folder, i, ".plist"), image);
        _loadedSheets.push_back(image);
    }

    // A frame a damaged pack lacks is left out; the others still animate.
    Vector<SpriteFrame*> frames;
    for (int i = 0; i < _frames; ++i) {
        if (SpriteFrame* frame = cache->getSpriteFrameByName(frameName(_folder, i))) {
            frames.pushBack(frame);
        }
    }
    if (frames.size() < _frames) {
        log("GameScene: %d of the %d frames of %s are missing", _frames - static_cast<int>(frames.size()), _frames,
            _folder.c_str());
    }
    Sprite* picture = _nodes.picture;
    _nodes.spinner->stopAllActions();
    _nodes.spinner->setVisible(false);
    picture->setVisible(true);
    if (!frames.empty()) {
        for (const SpriteFrame* frame : frames) {
            sampleOneToOne(picture, frame->getTexture(), frame->getOriginalSizeInPixels());
        }
        picture->setSpriteFrame(frames.at(0));
        picture->runAction(Animate::create(Animation::createWithSpriteFrames(frames, 0.1f, 100)));
    }
    scheduleLevelUpCheck();
}

void GameScene::scheduleLevelUpCheck()
{
    const int p = _levels ? _levels->getPosition() : 0;
    // Marked shown once its prize is paid, so a kill before that offers it again.
    if (p > 1 && p <= 797 && p % 10 == 0 && p % 100 != 0 && !_levels->isShown(p)) {
        _levelUpPending = true;
        _nodes.picture->runAction(Sequence::create(DelayTime::create(0.1f), CallFunc::create([this] {
                                                       _levelUpPending = false;
                                                       showLevelUpScreen();
                                                   }),
                                                   nullptr));
    }
}

void GameScene::updateCoinsLabel(Ref*)
{
    if (_game) {
        screen::showCoins(_nodes.coinLabel);
    }
}

void GameScene::cleanup()
{
    // Coins shown or on their way when the screen goes for good land now, at once.
    const int rest = _solvedCoinsWaiting + _solvedCoinsInFlight + _wheelCoinsWaiting + _wheelCoinsInFlight;
    _solvedCoinsWaiting = 0;
    _solvedCoinsInFlight = 0;
    _wheelCoinsWaiting = 0;
    _wheelCoinsInFlight = 0;
    if (rest > 0 && _game) {
        _game->landPendingCoins(rest, true);
    }
    // Left with the level-up up: it is not offered again.
    if (_nodes.levelUpLayer && _levels && !_levels->isShown(_levels->getPosition())) {
        _levels->setShown(_levels->getPosition());
    }
    Layer::cleanup();
}

bool GameScene::isSolved() const
{
    return _inputLocked && _nodes.continueButton && _nodes.continueButton->isVisible();
}

std::string GameScene::intToString(int value)
{
    return std::to_string(value);
}
