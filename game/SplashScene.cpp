/*
 * Builds the opening screen and loads, in one pass through init, what later screens take from the
 * caches. The splash sheet goes in first because the logo, plate and gears are made from its
 * frames; the shared sheets, textures and sounds follow. A scheduled call then reaches start,
 * which reads the Game singleton and the stored flags to choose the next scene.
 */
#include "game/SplashScene.h"

#include "audio/AudioEngine.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefault.h"
#include "game/Game.h"
#include "game/GameScene.h"
#include "game/HomeScene.h"
#include "game/PlatformBridge.h"
#include "game/PrivacyScene.h"
#include "game/ScreenParts.h"
#include "renderer/TextureCache.h"
#include "scene/actions/ActionInterval.h"
#include "scene/actions/ActionTransform.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteFrameCache.h"

#include <new>

using namespace kite;

namespace {

constexpr const char* kOwner = "SplashScene";

// The "splash-screen" sheet is not listed because init loads it itself, before it places its first
// sprite.
const char* const kSheets[] = {"game-0", "game-1", "game-2", "consent"};
const char* const kTextures[] = {"game-bg.jpg", "sidemenu.png", "rate-bg.png"};
// In this order; the window sound twice, as the game has always asked for it.
const char* const kSounds[] = {
    "sounds/Wemble_ButtonClick.mp3",       "sounds/Qyx_PageChange_Forward.mp3",
    "sounds/Qyx_OpenShop.mp3",             "sounds/Wemble_BuyItem.mp3",
    "sounds/Wemble_Correct.mp3",           "sounds/Wemble_Incorrect.mp3",
    "sounds/Wemble_Letter_Add.mp3",        "sounds/Wemble_Letter_Remove.mp3",
    "sounds/Wemble_LettersAppear.mp3",     "sounds/Wemble_Power_ExposeLetter.mp3",
    "sounds/Wemble_Power_RemoveLetters.mp3", "sounds/Wemble_Power_SolveQuestion.mp3",
    "sounds/Wemble_Window_Appear.mp3",     "sounds/Wemble_Window_Appear.mp3",
    "sounds/Quillo_CoinFlyUp.mp3",         "sounds/Wemble_LevelUp.mp3"};

// One base name gives both files: "game-0" loads game-0.plist with game-0.png, so the two must
// share a name.
void loadSheet(const std::string& name)
{
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(name + ".plist", name + ".png");
}

void turnForever(Sprite* gear, float seconds)
{
    if (gear) {
        gear->runAction(RepeatForever::create(RotateBy::create(seconds, 45.0f)));
    }
}

} // namespace

Scene* SplashScene::createScene()
{
    return screen::madeScreen(new (std::nothrow) SplashScene(), "SplashScene", kSceneTag);
}

// Static and free of layer state, so it can run without a splash layer.
void SplashScene::loadSharedResources()
{
    for (const char* texture : kTextures) {
        Director::getInstance()->getTextureCache()->addImage(texture);
    }
    // The gameplay screen's own background, when the bundle has one for this device class.
    const int deviceClass = Game::getInstance() ? Game::getInstance()->getDeviceClass() : 3;
    // Class 3 stands in when there is no Game yet, so a background name can still be formed.
    Director::getInstance()->getTextureCache()->addImage(GameScene::backgroundFile(deviceClass));
    for (const char* sheet : kSheets) {
        loadSheet(sheet);
    }
}

// Fails only when the coloured layer cannot be set up; a missing logo or plate just leaves that
// part out.
bool SplashScene::init()
{
    if (!initWithColor(Color4B(224, 12, 12, 255))) {
        return false;
    }
    Director* director = Director::getInstance();
    const Size visible = director->getVisibleSize();
    const Vec2 origin = director->getVisibleOrigin();
    loadSheet("splash-screen");

    Sprite* logo = screen::addFrameSprite(this, kOwner, "Kembrook.png",
                                          Vec2(origin.x + visible.width / 2, origin.y + visible.height / 2));
    const float logoHeight = logo ? logo->getContentSize().height : 0.0f;
    // The height is cut to a whole number: a logo 201 high on a visible height of 960 gives 301.5
    // + 480, so 781. Without a logo it is 480.
    Sprite* plate = screen::addFrameSprite(
        this, kOwner, "Shape-3.png",
        Vec2(visible.width / 2, static_cast<float>(static_cast<int>(logoHeight * 1.5f + visible.height / 2))));
    if (plate) {
        const Size size = plate->getContentSize();
        // The gears are children of the plate, placed as fractions of its size: on a 200 x 100
        // plate the big one sits at (150, 30).
        turnForever(screen::addFrameSprite(plate, kOwner, "big-gear.png", Vec2(size.width * 0.75f, size.height * 0.3f)),
                    1.0f);
        turnForever(
            screen::addFrameSprite(plate, kOwner, "small-gear.png", Vec2(size.width * 0.65f, size.height * 0.625f)),
            0.8f);
    }

    loadSharedResources();
    for (const char* sound : kSounds) {
        experimental::AudioEngine::preload(sound, [](bool) {});
    }
    getScheduler()->schedule([this](float dt) { start(dt); }, this, 4.0f, 0, 0.0f, false, "start");

    UserDefault* store = UserDefault::getInstance();
    if (!store->getBoolForKey("new_user_event_tracked", false)) {
        // Stored and flushed before the event goes out, so a later launch finds the flag and does
        // not report the player again.
        store->setBoolForKey("new_user_event_tracked", true);
        store->flush();
        PlatformBridge::trackEvent("new_player");
    }
    return true;
}

void SplashScene::start(float /*dt*/)
{
    Game* game = Game::getInstance();
    game->reloadCoins();
    Director* director = Director::getInstance();
    if (game->consentPromptPending || UserDefault::getInstance()->getBoolForKey("show_terms", false)) {
        // The pending prompt is used up here, while "show_terms" is only read. This path returns
        // before homeReached is set.
        game->consentPromptPending = 0;
        if (Scene* privacy = PrivacyScene::createScene(0)) {
            director->replaceScene(privacy);
        }
        return;
    }
    game->homeReached = 1;
    if (Scene* home = HomeScene::createScene()) {
        director->replaceScene(home);
    }
}
