#pragma once

// Until the gameplay screen lands: an empty scene with its tag, so the screens that lead to it
// can be built and tested. Goes when the gameplay screen comes.

#include "scene/nodes/Scene.h"

inline kite::Scene* createGameplayScene()
{
    kite::Scene* scene = kite::Scene::create();
    if (scene) {
        scene->setName("GameScene");
        scene->setTag(101);
    }
    return scene;
}
