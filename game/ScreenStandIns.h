#pragma once

// Stand-ins for the screens the gameplay screen hands over to, until each is built: the home
// screen, the shop, the level-pack download screen and the game-completed screen are empty
// scenes, and the side menu is a node that never shows. Each real screen replaces its entry
// here, under the same name and create function.

#include "scene/nodes/LayerColor.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/Sprite.h"

#include <new>

class HomeScene {
public:
    static constexpr int kSceneTag = 100;
    static kite::Scene* createScene();
};

// An empty scene named after the screen it stands in for.
inline kite::Scene* standInScene(const char* name)
{
    kite::Scene* scene = kite::Scene::create();
    if (scene) {
        scene->setName(name);
    }
    return scene;
}

inline kite::Scene* HomeScene::createScene()
{
    kite::Scene* scene = standInScene("HomeScene");
    if (scene) {
        scene->setTag(kSceneTag);
    }
    return scene;
}

class ShopScene {
public:
    static kite::Scene* createScene() { return standInScene("ShopScene"); }
};

class DownloadLevelsScene {
public:
    static kite::Scene* createScene() { return standInScene("DownloadLevelsScene"); }
};

class GameCompletedScene {
public:
    static kite::Scene* createScene() { return standInScene("GameCompletedScene"); }
};

class SideMenu : public kite::Sprite {
public:
    static SideMenu* create()
    {
        auto* menu = new (std::nothrow) SideMenu();
        if (menu && menu->init()) {
            menu->autorelease();
            return menu;
        }
        delete menu;
        return nullptr;
    }
    void setOverlay(kite::LayerColor* overlay) { (void)overlay; }
    void show() {}
};
