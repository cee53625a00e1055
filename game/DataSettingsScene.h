#pragma once

#include "scene/nodes/LayerColor.h"

namespace kite {
class EventListenerTouchOneByOne;
class Scene;
class Sprite;
} // namespace kite

// Personal data for players who were asked for consent: "My Data" opens the maker's data
// request page outside the game, "Change Consent" the advertising-consent page. Pushed from the
// side menu over the gameplay screen, to which back returns.
class DataSettingsScene : public kite::LayerColor {
public:
    static kite::Scene* createScene();

    bool init() override;
    void onEnter() override;
    void onExit() override;

    kite::Sprite* backButton() const { return _backButton; }
    kite::Sprite* myDataRow() const { return _myDataRow; }
    kite::Sprite* changeConsentRow() const { return _changeConsentRow; }

protected:
    DataSettingsScene() = default;

private:
    void onTap(const kite::Vec2& location);

    kite::EventListenerTouchOneByOne* _touchListener = nullptr;
    kite::Sprite* _backButton = nullptr;
    kite::Sprite* _myDataRow = nullptr;
    kite::Sprite* _changeConsentRow = nullptr;
};
