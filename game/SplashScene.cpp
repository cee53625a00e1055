#include "game/SplashScene.h"

#include "game/Game.h"
#include "game/GameScene.h"
#include "renderer/TextureCache.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/SpriteFrameCache.h"

#include <new>

kite::Scene* SplashScene::createScene()
{
    auto* layer = new (std::nothrow) SplashScene();
    if (!layer || !layer->init()) {
        delete layer;
        return nullptr;
    }
    layer->autorelease();
    kite::Scene* scene = kite::Scene::create();
    if (!scene) {
        return nullptr;
    }
    scene->setTag(kSceneTag);
    scene->addChild(layer);
    return scene;
}

void SplashScene::loadSharedResources()
{
    kite::TextureCache* textures = kite::Director::getInstance()->getTextureCache();
    for (const char* image : {"game-bg.jpg", "sidemenu.png", "rate-bg.png"}) {
        textures->addImage(image);
    }
    kite::SpriteFrameCache* frames = kite::SpriteFrameCache::getInstance();
    for (const char* sheet : {"game-0", "game-1", "game-2", "consent"}) {
        frames->addSpriteFramesWithFile(std::string(sheet) + ".plist", std::string(sheet) + ".png");
    }
}

bool SplashScene::init()
{
    if (!initWithColor(kite::Color4B(224, 12, 12, 255))) {
        return false;
    }
    kite::SpriteFrameCache::getInstance()->addSpriteFramesWithFile("splash-screen.plist", "splash-screen.png");
    loadSharedResources();
    scheduleOnce(KITE_SCHEDULE_SELECTOR(SplashScene::start), 4.0f);
    return true;
}

void SplashScene::start(float)
{
    Game::getInstance()->reloadCoins();
    if (kite::Scene* game = GameScene::createScene()) {
        kite::Director::getInstance()->replaceScene(game);
    }
}
