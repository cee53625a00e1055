/*
 * Declares the layer for the end of the puzzles, whose nodes are made in init and whose listeners
 * live only between onEnter and onExit.
 */
#pragma once

#include "scene/nodes/LayerColor.h"

namespace kite {
class EventListenerTouchOneByOne;
class Label;
class Scene;
class Sprite;
} // namespace kite

class Game;

// Shown instead of a puzzle once all 800 are solved: congratulations, the coin total, back to
// the home screen and on to the shop.
class GameCompletedScene : public kite::LayerColor {
public:
    static kite::Scene* createScene();

    bool init() override;
    void onEnter() override;
    void onExit() override;

    // Doubles as the notification callback, which is why it takes a Ref it does not need.
    void updateCoinsLabel(kite::Ref* sender = nullptr);

    // Null until init has built the nodes, like the other getters here.
    kite::Label* coinsLabel() const { return _coinsLabel; }
    kite::Label* titleLabel() const { return _titleLabel; }
    kite::Label* subtitleLabel() const { return _subtitleLabel; }
    kite::Label* messageLabel() const { return _messageLabel; }
    kite::Sprite* backButton() const { return _backButton; }
    kite::Sprite* coinsButton() const { return _coinsButton; }

protected:
    GameCompletedScene();

private:
    void onTap(const kite::Vec2& location);
    void back();

    kite::Label* _coinsLabel = nullptr;
    kite::Label* _titleLabel = nullptr;
    kite::Label* _subtitleLabel = nullptr;
    kite::Label* _messageLabel = nullptr;
    // Must stay declared above _deviceClass: members are initialised in declaration order, and the
    // constructor reads the device class through this pointer.
    Game* _game = nullptr;
    kite::Layer* _layer = nullptr;
    kite::EventListenerTouchOneByOne* _touchListener = nullptr;
    kite::Sprite* _backButton = nullptr;
    kite::Sprite* _coinsButton = nullptr;
    int _deviceClass = 0;
};
