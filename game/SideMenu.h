#pragma once

#include "scene/sprites/Sprite.h"

#include <functional>
#include <string>

namespace kite {
class LayerColor;
namespace ui {
class ImageView;
}
} // namespace kite

class Game;

// The gameplay screen's options panel. It waits outside the right edge, slides in on show and
// out again on hide; an entry other than the sound switch slides it out first and is performed
// once the slide ends (the chosen entry travels as the panel's name until then). Buy coins,
// more apps, rate and the sound switch for everyone; the data-settings entry below them only
// for players who were shown the consent prompt.
class SideMenu : public kite::Sprite {
public:
    static constexpr float kSlide = 540;

    // Null when the panel image cannot be loaded.
    static SideMenu* create();

    void initOptions();
    void setOverlay(kite::LayerColor* overlay) { _overlay = overlay; }
    void show();
    // An empty name is the close button: the panel slides out and nothing follows.
    void hide(const std::string& name);

    bool isShown() const { return _shown; }
    // Slid in, and no slide is under way: its buttons act.
    bool hasArrived() const { return _shown && _slides == 0; }
    // An entry by its name ("buy_coins", "more_apps", "rate", "sound", "data") or "close"; null
    // when not built.
    kite::ui::ImageView* entry(const std::string& name) const;

    void onEnter() override;
    void update(float dt) override;

protected:
    SideMenu() = default;

private:
    kite::ui::ImageView* addButton(const std::string& frame, const std::string& name, float y);
    void keepPanelTouches();
    // Where a touch that begins now lands on the panel: where it is, where the frame before
    // showed it and where its slide ends.
    kite::Rect claimedArea() const;
    void slide(float seconds, float dx, const std::function<void()>& then);
    void slideEnded();
    void enableButtons(bool enabled);
    void onEntryClicked(kite::Ref* sender);
    void afterSlide();

    bool _shown = false;
    int _slides = 0;
    // The x the panel comes to rest at when its slides have ended.
    float _restX = 0;
    // The x the latest frame showed, and the x the frame before it showed.
    float _shownX = 0;
    float _earlierX = 0;
    kite::Node* _options = this;
    kite::LayerColor* _overlay = nullptr;
    Game* _game = nullptr;
};
