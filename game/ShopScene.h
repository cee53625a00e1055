#pragma once

#include "scene/nodes/LayerColor.h"

namespace kite {
class EventListenerTouchOneByOne;
class Label;
class Scene;
class Sprite;
} // namespace kite

class Game;

// The coin shop, pushed over the screen that opens it and popped by its back button or the back
// key. Each of the five rows gives its coins at once (twice as many while a sale runs); rows 2
// to 5 also turn the advertising off for good. While more than ten minutes of a sale remain it
// shows the sale art and a countdown.
class ShopScene : public kite::LayerColor {
public:
    static constexpr int kRows = 5;
    static constexpr int kCoins[kRows] = {100, 250, 750, 2000, 5000};

    static kite::Scene* createScene();

    bool init() override;
    void onEnter() override;
    void onExit() override;

    void updateCoinsLabel(kite::Ref* sender = nullptr);
    void updateSale(float dt = 0);
    void setSaleMode(bool sale);
    // Row 1 to 5.
    void grantPack(int row);

    bool isSaleModeShown() const { return _saleModeShown; }
    kite::Label* coinsLabel() const { return _coinsLabel; }
    kite::Label* countdownLabel() const { return _countdownLabel; }
    kite::Sprite* backButton() const { return _backButton; }
    kite::Sprite* row(int n) const { return n >= 1 && n <= kRows ? _rows[n - 1] : nullptr; }
    kite::Sprite* packImage(int n) const { return n >= 1 && n <= kRows ? _packImages[n - 1] : nullptr; }
    kite::Sprite* title() const { return _title; }

protected:
    ShopScene();

private:
    void onTap(const kite::Vec2& location);
    void back();

    kite::Sprite* _packImages[kRows] = {};
    bool _saleModeShown = false;
    kite::Label* _coinsLabel = nullptr;
    kite::Label* _countdownLabel = nullptr;
    Game* _game = nullptr;
    kite::Layer* _layer = nullptr;
    kite::EventListenerTouchOneByOne* _touchListener = nullptr;
    kite::Sprite* _backButton = nullptr;
    kite::Sprite* _coinsIcon = nullptr;
    kite::Sprite* _rows[kRows] = {};
    kite::Sprite* _title = nullptr;
    int _deviceClass = 0;
};
