#include "game/SplashScene.h"

#include "scene/nodes/Scene.h"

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

bool SplashScene::init()
{
    return initWithColor(kite::Color4B(224, 12, 12, 255));
}
