#pragma once

#include "scene/nodes/LayerColor.h"

namespace kite {
class Scene;
}

// The first screen. For now a stand-in: the red colour layer over the window, the loading of
// the sheets and textures the other screens take from the caches, and after 4 s the hand-over
// to the gameplay screen; the logo, the gears, the sounds and the routes to the privacy and home
// screens come with the screens.
class SplashScene : public kite::LayerColor {
public:
    static constexpr int kSceneTag = 99;

    // A new scene with tag 99 holding a new splash layer; null when the layer cannot be made.
    static kite::Scene* createScene();

    // The sheets and textures the screens take from the caches: the textures "game-bg.jpg",
    // "sidemenu.png" and "rate-bg.png" and the sheets game-0, game-1, game-2 and consent.
    static void loadSharedResources();

    bool init() override;

private:
    void start(float dt);
};
