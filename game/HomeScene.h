#pragma once

#include "scene/nodes/LayerColor.h"

namespace kite {
class EventListenerTouchOneByOne;
class Scene;
class Sprite;
} // namespace kite

class Game;

// The title screen: the logo, play, buy coins and the sound switch. Play leads to the screen
// the player needs next, decided when the screen is made: the game-completed screen after the
// last puzzle, the download screen when the current puzzle's pack is missing, else the gameplay
// screen. The back key ends the game.
class HomeScene : public kite::LayerColor {
public:
    static constexpr int kSceneTag = 100;

    static kite::Scene* createScene();

    bool init() override;
    void onEnter() override;
    void onExit() override;

    bool isCompleted() const { return _completed; }
    bool isPackMissing() const { return _packMissing; }
    kite::Sprite* playButton() const { return _playButton; }
    kite::Sprite* coinsButton() const { return _coinsButton; }
    kite::Sprite* soundButton() const { return _soundButton; }

protected:
    HomeScene();

private:
    void onTap(const kite::Vec2& location);
    void play();
    void toggleSound();

    bool _completed = false;
    bool _packMissing = false;
    Game* _game = nullptr;
    kite::Layer* _layer = nullptr;
    kite::Sprite* _playButton = nullptr;
    kite::Sprite* _coinsButton = nullptr;
    kite::Sprite* _soundButton = nullptr;
    kite::EventListenerTouchOneByOne* _touchListener = nullptr;
};
