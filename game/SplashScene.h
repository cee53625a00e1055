#pragma once

#include "scene/nodes/LayerColor.h"

namespace kite {
class Scene;
}

// The first screen: the maker's logo with two turning gears while the sheets, textures and
// sounds the other screens take from the caches load; a new player is reported once. After 4 s
// it hands over to the privacy screen (a consent prompt pending, or terms still to accept) or to
// the home screen.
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
