#pragma once

#include "scene/nodes/LayerColor.h"

namespace kite {
class Scene;
}

// The terms and advertising-consent screen. For now only its first step: the white colour
// layer; the pages, their web views and buttons come with the screens.
class PrivacyScene : public kite::LayerColor {
public:
    // Non-zero opens on the advertising page instead of the terms; null when init fails.
    static kite::Scene* createScene(int startWithAdConsent);

    bool init() override;
    bool startsWithAdConsent() const { return _startWithAdConsent; }

private:
    bool _startWithAdConsent = false;
};
