#pragma once

#include "foundation/Vector.h"
#include "game/AnswerKey.h"
#include "game/Key.h"
#include "scene/nodes/Layer.h"

#include <string>
#include <vector>

namespace kite {
class EventListenerTouchOneByOne;
class Label;
class LayerColor;
class Scene;
class Sprite;
class SpriteFrame;
class Touch;
namespace ui {
class ImageView;
}
} // namespace kite

class Game;
class LevelHelper;
class SideMenu;

// The gameplay screen: the puzzle's animation under its category, the answer slots, twenty
// letter keys, three hint buttons and the top bar; hints with their dialog, rewarded videos and
// every tenth puzzle the level-up screen with its reward wheel. After a solve the next puzzle
// loads into the same screen. Main thread only.
class GameScene : public kite::Layer {
public:
    static constexpr int kSceneTag = 101;
    static constexpr int kKeyCount = 20;

    // Design-unit numbers of one device class.
    struct Layout {
        float pictureY;
        float pictureScale;
        float categoryY;
        float hintY;
        float answerRow1Y;
        float answerRow2Y;
        float singleRowY;
        float keyRow1Y;
        float keyRow2Y;
        float continueY;
        float rewardY;
        float topBarInset;
    };
    static const Layout& layoutFor(int deviceClass);
    // The full path of "game-bg.jpg" as the search path finds it, or of "class<N>/game-bg.jpg"
    // beside it where that exists (classBackgroundFile); "game-bg.jpg" when the search path
    // finds none.
    static std::string backgroundFile(int deviceClass);
    // The full path of "class<N>/game-bg.jpg" beside the "game-bg.jpg" the search path finds,
    // made from it: what the class's screen shows of it (its middle 640 units at the visible
    // height), at that screen's pixels. Empty where there is none.
    static std::string classBackgroundFile(int deviceClass);
    // "class<N>/" where the bundle has the class's key tiles and they are made at the whole
    // pixels this screen shows a key at (loading them on first ask); else empty, the game
    // sheet's tiles.
    static std::string keyTilePrefix(int deviceClass);
    // The frame "class<N>/<name>" of the class's sheet "class<N>/<sheet>" (loaded on first ask)
    // where it is made at the whole pixels this screen shows the game sheet's frame `name` at,
    // drawn at `scale`; else null.
    static kite::SpriteFrame* classFrame(int deviceClass, const std::string& sheet, const std::string& name,
                                         float scale = 1.0f);

    // The nodes the screen keeps (the node tree owns them).
    struct Nodes {
        kite::Sprite* background = nullptr;
        kite::Layer* playLayer = nullptr;
        kite::Sprite* backButton = nullptr;
        kite::Sprite* coinIcon = nullptr;
        kite::Label* coinLabel = nullptr;
        kite::Sprite* menuButton = nullptr;
        kite::Label* categoryLabel = nullptr;
        kite::Sprite* picture = nullptr;
        kite::Sprite* spinner = nullptr;
        kite::Sprite* hintButtons[3] = {nullptr, nullptr, nullptr};
        kite::Sprite* rewardCoin = nullptr;
        kite::Label* rewardLabel = nullptr;
        kite::Sprite* continueButton = nullptr;
        kite::Sprite* watchButton = nullptr;
        kite::LayerColor* overlay = nullptr;
        kite::LayerColor* dialogLayer = nullptr;
        kite::Layer* levelUpLayer = nullptr;
        kite::ui::ImageView* rollAgainButton = nullptr;
        SideMenu* sideMenu = nullptr;
    };

    // A new scene (tag 101) holding a new screen named "game_layer".
    static kite::Scene* createScene();

    ~GameScene() override;
    bool init() override;
    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    // Leaving for good pays the reward coins still in flight.
    void cleanup() override;

    // ---- layout and puzzle loading ----
    void createKeys();
    // False when it handed the screen over to another one.
    bool loadPuzzle();
    // Row 1 or 2 of a two-word answer, or 0 for a single row.
    void createAnswerRow(int row, const std::string& text);
    void imageLoadingCallBackAction(float dt);
    void updateCoinsLabel(kite::Ref* ignored = nullptr);

    // ---- input and answer checking ----
    void moveKey(Key* key);
    void onKeyReturned(kite::Ref* key);
    void checkAnswer(kite::Ref* key);
    void restoreKeyColors(float dt);
    void puzzleSolved();
    void handleContinue();
    void handleTouch(kite::Touch* touch);

    // ---- hints and rewarded videos ----
    void showHintDialog(int hint);
    void hideDialog();
    void exposeLetter(bool byVideo);
    void removeLetters(bool byVideo);
    void quickSolve();
    void onVideoCompleted(kite::Ref* ignored);
    // A video the bridge said it showed did not show after all: its button comes back.
    void onVideoFailed(kite::Ref* ignored);
    static std::string intToString(int value);

    // ---- the level-up reward wheel ----
    void showLevelUpScreen();
    void roll();
    // A spin's prize, drawn as the wheel draws it.
    static int drawSpinPrize();

    // ---- what the screen shows, for tests and tools ----
    const Nodes& nodes() const { return _nodes; }
    const kite::Vector<Key*>& getKeys() const { return _keys; }
    const kite::Vector<AnswerKey*>& getSlots() const { return _slots; }
    bool isInputLocked() const { return _inputLocked; }
    // The input lock held while the continue button shows.
    bool isSolved() const;
    bool isLevelUpPending() const { return _levelUpPending; }
    bool isRollAgainUsed() const { return _rollAgainUsed; }
    bool isDialogClosing() const { return _dialogClosing; }
    // The hint dialog is up, or closing and not yet shrunk away: the screen's touches are its.
    bool dialogTakesTouches() const { return _nodes.dialogLayer && !_dialogShrunk; }
    int getDialogHint() const { return _dialogHint; }
    int getRewardCoinCount() const { return _rewardCoinCount; }
    int getWheelPrize() const { return _wheelPrize; }
    // Reward coins of the current payouts that have not landed yet.
    int getCoinsInFlight() const { return _solvedCoinsInFlight + _wheelCoinsInFlight; }
    const std::string& getAnswer() const { return _answer; }
    const std::vector<std::string>& getLoadedSheets() const { return _loadedSheets; }

protected:
    GameScene();

private:
    enum class HandOver { None, Download, Completed };

    void buildNodes();
    // Shows the class's own frame of the game sheet's frame `name` on the sprite, drawn at
    // `scale`, each texel on one pixel, where this screen has one (classFrame, "pieces").
    void showOwnPiece(kite::Sprite* sprite, const std::string& name, float scale = 1.0f) const;
    void handOver(HandOver to);
    void performPendingHandOver(float dt);
    void startSpinner();
    void scheduleLevelUpCheck();
    bool keyTouchBegan(kite::Touch* touch);
    void keyTouchEnded(kite::Touch* touch);
    void keyTouchCancelled();
    bool screenTouchBegan(kite::Touch* touch);
    void screenTouchEnded(kite::Touch* touch);
    void backAction(bool soundFirst);
    void openSideMenu();
    void pushShop();
    // The first visible key under the point, or -1.
    int keyAt(const kite::Vec2& worldPoint) const;
    void dialogTouch(const kite::Vec2& worldPoint);
    bool isPuzzleOpen() const;
    bool coinShortage(int price);
    void hintUsed(const char* sound);
    void flyRewardCoins();
    void landCoin(bool fromWheel);
    void payWheel();
    void addWheelButtons();
    // The roll-again button with its question above and its sparkles beside, shown or hidden as
    // one offer, so no part of it stays where the button has gone.
    void showRollAgainOffer(bool shown);
    void closeLevelUp();
    // Pays the wheel's coins still in flight before the layer's children go.
    void settleWheelCoins();

    Game* _game = nullptr;
    LevelHelper* _levels = nullptr;
    int _deviceClass = 3;
    Layout _layout{};
    Nodes _nodes;

    kite::Vector<Key*> _keys;
    kite::Vector<Key*> _availableKeys;
    kite::Vector<AnswerKey*> _slots;

    std::string _folder;
    int _sheets = 0;
    int _frames = 0;
    std::string _answer;
    std::string _loadedFolder;
    std::vector<std::string> _loadedSheets;

    int _slotCounter = 0;
    bool _inputLocked = false;
    int _pressedKey = -1;
    int _dialogHint = 0;
    bool _dialogClosing = false;
    bool _dialogShrunk = false;
    int _rewardCoinCount = 0;
    int _wheelPrize = 0;
    bool _rollAgainUsed = false;
    bool _levelUpPending = false;

    // While init runs, a hand-over waits until the screen has entered.
    bool _building = false;
    HandOver _pendingHandOver = HandOver::None;

    // The reward of the solved state, shown but not yet flying; with the coins in flight it is
    // held in the store as pending coins until it lands.
    int _solvedCoinsWaiting = 0;
    int _solvedCoinsInFlight = 0;
    // The prize of a roll-again spin, stored as pending coins when the spin began and not yet
    // flying.
    int _wheelCoinsWaiting = 0;
    int _wheelCoinsInFlight = 0;
    // Counts solves, so a "10_MORE_COINS" video knows the solved state it was offered in.
    int _solveSerial = 0;
    int _moreCoinsVideoSolve = -1;
    // A "ROLL_AGAIN" video was asked for and has not paid yet.
    bool _rollAgainVideoStarted = false;

    kite::EventListenerTouchOneByOne* _keyListener = nullptr;
    kite::EventListenerTouchOneByOne* _screenListener = nullptr;
};
