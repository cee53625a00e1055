#include "game/PrivacyScene.h"

#include "scene/nodes/Scene.h"

#include <new>

kite::Scene* PrivacyScene::createScene(int startWithAdConsent)
{
    auto* layer = new (std::nothrow) PrivacyScene();
    if (!layer) {
        return nullptr;
    }
    layer->_startWithAdConsent = startWithAdConsent != 0;
    if (!layer->init()) {
        delete layer;
        return nullptr;
    }
    layer->autorelease();
    kite::Scene* scene = kite::Scene::create();
    if (scene) {
        scene->addChild(layer);
    }
    return scene;
}

bool PrivacyScene::init()
{
    return initWithColor(kite::Color4B(255, 255, 255, 255));
}
