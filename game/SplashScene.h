#pragma once

#include "scene/nodes/LayerColor.h"

namespace kite {
class Scene;
}

// The first screen. For now only its first step: the red colour layer over the window; the
// logo, the loading and the hand-over after 4 s come with the screens.
class SplashScene : public kite::LayerColor {
public:
    static constexpr int kSceneTag = 99;

    // A new scene with tag 99 holding a new splash layer; null when the layer cannot be made.
    static kite::Scene* createScene();

    bool init() override;
};
