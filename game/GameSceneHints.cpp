// The gameplay screen's hints: the dialog, expose a letter, remove letters and quick solve, and
// the payout of rewarded videos.
#include "game/GameScene.h"

#include "game/AnswerKey.h"
#include "game/Game.h"
#include "game/GameSceneSupport.h"
#include "game/Key.h"
#include "game/LevelHelper.h"
#include "game/PlatformBridge.h"
#include "game/ScreenParts.h"

#include "foundation/UserDefault.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerTouch.h"
#include "scene/actions/ActionColor.h"
#include "scene/actions/ActionInstant.h"
#include "scene/actions/ActionInterval.h"
#include "scene/actions/ActionTransform.h"
#include "scene/director/Director.h"
#include "scene/nodes/LayerColor.h"
#include "ui/ImageView.h"

#include <cstdlib>
#include <vector>

using namespace kite;
using gamescene::frameSprite;
using gamescene::kBlack;
using gamescene::textLabel;

namespace {

// Runs the three hints from their dialog to their effect on the puzzle, and pays out rewarded
// videos. A tap on the dialog comes back through the screen's own touch methods to dialogTouch,
// which either closes the dialog and spends coins or asks the bridge for a video. A video's result
// arrives later in onVideoCompleted, which calls the same letter hints with byVideo set, so that
// they skip the price. The hints share the input lock, the slots and the keys' slot indices with
// the touch code, and must leave them as a player's own move would.
struct Hint {
    const char* title;
    const char* icon;
    // Shown on the dialog's coin button. The hint methods charge their own literal 15, 15 and 30,
    // so a price changes in both places.
    int price;
};

// Indexed by hint number minus one. The numbers 1, 2 and 3 also follow the order of the hint
// buttons in handleTouch and pick the branch in dialogTouch.
const Hint kHints[3] = {
    {"Expose a Letter", "expose_icon.png", 15},
    {"Remove Letters", "remove_icon.png", 15},
    {"Quick Solve", "solve_icon.png", 30},
};

// Between a dialog's title and its close button, in design units.
constexpr float kTitleGap = 12;

} // namespace

// Builds the dialog as named children of one layer, so that dialogTouch can find its buttons
// later. A number outside 1 to 3, or a dialog still up or shrinking, makes it do nothing.
void GameScene::showHintDialog(int hint)
{
    if (hint < 1 || hint > 3 || dialogTakesTouches()) {
        return;
    }
    if (_nodes.dialogLayer) {
        // The last one has shrunk away and only waits to be taken off.
        removeChild(_nodes.dialogLayer, true);
        // Cleared at once, so the failure return below leaves no pointer to a layer that has been
        // taken off.
        _nodes.dialogLayer = nullptr;
    }
    _game->playSound("sounds/Qyx_PageChange_Forward.mp3");
    // dialogTouch learns just where a tap fell; which hint it buys is read from here.
    _dialogHint = hint;
    const Hint& info = kHints[hint - 1];

    Sprite* dialog = Sprite::create("dialog.png");
    LayerColor* layer = LayerColor::create(Color4B(0, 0, 0, 0));
    // Both nodes are checked before the member points at the layer, so a failure leaves no
    // half-built dialog taking the touches.
    if (!dialog || !layer) {
        log("GameScene: the hint dialog cannot be made");
        return;
    }
    _nodes.dialogLayer = layer;
    // When a shrunk dialog was replaced above, its remove step did not reset these flags. Left
    // true, they would make the new dialog refuse its taps.
    _dialogClosing = false;
    _dialogShrunk = false;
    addChild(layer, 200);
    layer->runAction(FadeTo::create(0.4f, 180));
    // Its taps go where the screen's own go, but ahead of everything below the dialog: the side
    // menu's panel and buttons included. Once it closes, a touch begins with the screen's own
    // listener, which outlives the dialog's layer.
    auto* taps = EventListenerTouchOneByOne::create();
    // A tap taken here must not reach the screen listener too, or screenTouchEnded would handle it
    // twice.
    taps->setSwallowTouches(true);
    taps->onTouchBegan = [this](Touch* touch, Event*) { return !_dialogClosing && screenTouchBegan(touch); };
    taps->onTouchEnded = [this](Touch* touch, Event*) { screenTouchEnded(touch); };
    _eventDispatcher->addEventListenerWithSceneGraphPriority(taps, layer);

    const Size visible = Director::getInstance()->getVisibleSize();
    dialog->setName("dialog");
    // Scale 0 also tells dialogTouch that the dialog has not begun to open.
    dialog->setScale(0);
    dialog->setPosition(Vec2(visible.width / 2, visible.height / 2));
    layer->addChild(dialog);
    dialog->runAction(Sequence::create(DelayTime::create(0.05f), ScaleTo::create(0.25f, 1.2f),
                                       ScaleTo::create(0.1f, 1.0f), nullptr));

    const float w = dialog->getContentSize().width;
    const float h = dialog->getContentSize().height;
    if (Sprite* close = frameSprite("dialog_close.png")) {
        // The name is what dialogTouch looks up; a button under another name would be drawn but
        // not answer.
        close->setName("dialog_close");
        close->setPosition(Vec2(w - 130, h - 130));
        dialog->addChild(close);
    }
    Label* title = textLabel(info.title, "fonts/gooddog.ttf", 64);
    title->setColor(kBlack);
    title->setPosition(Vec2(w / 2, 0.81f * h));
    if (const Node* close = dialog->getChildByName("dialog_close")) {
        // Centred, it keeps left of the close button on its line by a gap the eye sees.
        const float room = close->getBoundingBox().getMinX() - kTitleGap - w / 2;
        // The title is centred on w / 2, so the free space to its right counts twice. With w = 600
        // and a close button starting at 440, room is 440 - 12 - 300 = 128 and the title may be
        // 256 wide.
        screen::fitWidth(title, 2 * room);
    }
    dialog->addChild(title);
    if (Sprite* icon = frameSprite(info.icon)) {
        icon->setPosition(Vec2(w / 2, 0.63f * h));
        dialog->addChild(icon);
    }
    Label* text = textLabel(hint == 3 ? "You can use coins." : "You can watch a video\nad or use coins.",
                            "fonts/gooddog.ttf", 46);
    text->setAlignment(TextHAlignment::CENTER, TextVAlignment::CENTER);
    text->setColor(kBlack);
    text->setPosition(Vec2(w / 2, 0.45f * h));
    dialog->addChild(text);
    if (Sprite* coins = frameSprite("dialog_use_coins.png")) {
        coins->setName("dialog_coins");
        coins->setPosition(Vec2(w / 2, 0.275f * h));
        dialog->addChild(coins);
        Label* price = textLabel(intToString(info.price), "fonts/gotham.ttf", 34);
        price->setPosition(Vec2(0.87f * coins->getContentSize().width, coins->getContentSize().height / 2));
        coins->addChild(price);
    }
    // Quick solve has no video button, so dialogTouch's video branch has just hints 1 and 2 to
    // tell apart.
    if (hint != 3) {
        if (Sprite* video = frameSprite("dialog_watch_video.png")) {
            video->setName("dialog_video");
            video->setPosition(Vec2(w / 2, 0.175f * h));
            dialog->addChild(video);
        }
    }
}

// Needs a dialog layer, which handleTouch makes sure of through dialogTakesTouches. A tap beside
// the buttons leaves the dialog open.
void GameScene::dialogTouch(const Vec2& world)
{
    // Its buttons act once: a tap while it closes does nothing.
    if (_dialogClosing) {
        return;
    }
    Node* dialog = _nodes.dialogLayer->getChildByName("dialog");
    // At scale 0 there is nothing to hit yet, and a zero scale cannot be inverted to bring the
    // point into the dialog's space.
    if (!dialog || dialog->getScale() == 0) {
        return;
    }
    const Vec2 local = dialog->convertToNodeSpace(world);
    auto inside = [dialog, &local](const char* name) {
        const Node* child = dialog->getChildByName(name);
        return child && child->getBoundingBox().containsPoint(local);
    };
    const int hint = _dialogHint;
    if (inside("dialog_close")) {
        hideDialog();
    } else if (inside("dialog_coins")) {
        // Closing comes first: it sets _dialogClosing at once, so a second tap during the shrink
        // cannot buy the hint again.
        hideDialog();
        if (hint == 2) {
            removeLetters(false);
        } else if (hint == 1) {
            exposeLetter(false);
        } else {
            quickSolve();
        }
    } else if (inside("dialog_video")) {
        // The dialog stays up while the video is asked for; onVideoCompleted closes it when the
        // reward comes. The two strings must match the ones compared there.
        PlatformBridge::showRewardedVideo(hint == 1 ? "EXPOSE_A_LETTER" : "REMOVE_LETTERS");
    }
}

// Closes in two steps: after 0.1 s the touches are released, and 0.05 s later the layer goes. With
// no dialog, or one already closing, it does nothing, so onVideoCompleted can call it without
// asking.
void GameScene::hideDialog()
{
    LayerColor* layer = _nodes.dialogLayer;
    if (!layer || _dialogClosing) {
        return;
    }
    _dialogClosing = true;
    // Shrunk and faded out, it lets the screen have its touches again.
    auto* shrunk = CallFunc::create([this, layer] {
        if (_nodes.dialogLayer == layer) {
            _dialogShrunk = true;
        }
    });
    auto* remove = CallFunc::create([this, layer] {
        // The pointer and flags are reset just while they still describe this layer; a newer
        // dialog's state must stay as it is.
        if (_nodes.dialogLayer == layer) {
            _nodes.dialogLayer = nullptr;
            _dialogClosing = false;
            _dialogShrunk = false;
        }
        removeChild(layer, true);
    });
    Node* dialog = layer->getChildByName("dialog");
    // Without the dialog sprite, a delay of the same length keeps the steps after it in time. The
    // cast gives both branches one pointer type.
    FiniteTimeAction* shrink = dialog ? static_cast<FiniteTimeAction*>(ScaleTo::create(0.1f, 0.0f))
                                      : DelayTime::create(0.1f);
    (dialog ? dialog : layer)->runAction(Sequence::create(shrink, shrunk, DelayTime::create(0.05f), remove, nullptr));
    layer->runAction(FadeTo::create(0.1f, 0));
}

// True means the caller must stop before it changes anything, as the shop has been asked for.
// Having exactly the price is enough.
bool GameScene::coinShortage(int price)
{
    if (_game->getCoins() >= price) {
        return false;
    }
    pushShop();
    return true;
}

// Called last by the two letter hints, once they have taken effect. quickSolve does these steps
// itself, so that its event follows puzzleSolved.
void GameScene::hintUsed(const char* sound)
{
    _game->playSound(sound);
    PlatformBridge::haptic(2);
    _game->resetSolvedWithoutHints();
    PlatformBridge::trackEvent("hint_used");
}

// Fills a random empty slot with the first free key that bears its letter, then lets the key jump
// there and checkAnswer judge the row, as after a tap. With no empty slot or no such key it
// returns before charging.
void GameScene::exposeLetter(bool byVideo)
{
    if (!byVideo && coinShortage(15)) {
        return;
    }
    std::vector<ssize_t> empty;
    for (ssize_t i = 0; i < _slots.size(); ++i) {
        if (!_slots.at(i)->isFilled()) {
            empty.push_back(i);
        }
    }
    if (empty.empty()) {
        return;
    }
    // The list is not empty here, so the remainder is defined. With slots 1, 4 and 5 empty, a
    // random 7 gives 7 % 3 = 1, which is slot 4.
    const ssize_t index = empty[static_cast<size_t>(std::rand()) % empty.size()];
    AnswerKey* slot = _slots.at(index);
    Key* key = nullptr;
    for (Key* candidate : _keys) {
        // Index -1 marks a key that stands in no slot. The wanted letter may already sit in a
        // wrong slot, and then no key may be left to find.
        if (candidate->getSlotIndex() == -1 && candidate->getLetter() == slot->getExpectedLetter()) {
            key = candidate;
            break;
        }
    }
    if (!key) {
        return;
    }
    slot->tryFill(key->getLetter());
    // Held while the key jumps; checkAnswer decides at the landing whether to release it.
    _inputLocked = true;
    key->setSlotIndex(static_cast<int>(index));
    key->runAction(Sequence::create(JumpTo::create(0.15f, slot->getPosition(), 20, 1),
                                    CallFuncN::create([this](Node* node) { checkAnswer(node); }), nullptr));
    if (!byVideo) {
        // Charged after the letter is on its way, so a hint that found nothing to do costs
        // nothing.
        _game->addCoins(-15, true);
    }
    hintUsed("sounds/Wemble_Power_ExposeLetter.mp3");
}

void GameScene::removeLetters(bool byVideo)
{
    if (!byVideo && coinShortage(15)) {
        return;
    }
    int hidden = 0;
    for (Key* key : _keys) {
        // With the answer CAT, a free S goes but a spare second T stays, since its letter occurs
        // in the answer. Keys already hidden are not counted, so a repeat that finds nothing new
        // is free.
        if (key->getSlotIndex() == -1 && key->isVisible() && _answer.find(key->getLetter()) == std::string::npos) {
            key->setVisible(false);
            ++hidden;
        }
    }
    if (hidden == 0) {
        return;
    }
    if (!byVideo) {
        _game->addCoins(-15, true);
    }
    hintUsed("sounds/Wemble_Power_RemoveLetters.mp3");
}

// Takes the keys off the board, sets the answer from them and goes straight to puzzleSolved, with
// no jumps and no checkAnswer.
void GameScene::quickSolve()
{
    if (coinShortage(30)) {
        return;
    }
    // Not released in this method: the solved state is the lock together with the continue button,
    // and handleContinue ends it.
    _inputLocked = true;
    for (Key* key : _keys) {
        key->setVisible(false);
        const int slotIndex = key->getSlotIndex();
        if (slotIndex != -1) {
            if (slotIndex < _slots.size()) {
                _slots.at(slotIndex)->clear();
            }
            // A jump still running would carry the key away from here and end in checkAnswer,
            // which would count the solve a second time.
            key->stopAllActions();
            key->setPosition(key->getHomePosition());
            key->setSlotIndex(-1);
        }
    }
    for (ssize_t i = 0; i < _slots.size(); ++i) {
        AnswerKey* slot = _slots.at(i);
        for (Key* key : _keys) {
            // The loop above has freed the keys first, so each slot can choose from those not yet
            // placed. For BOOK, the first O takes index 1, so slot 2 passes it over and finds the
            // other O.
            if (key->getSlotIndex() == -1 && key->getLetter() == slot->getExpectedLetter()) {
                key->setSlotIndex(static_cast<int>(i));
                key->setPosition(slot->getPosition());
                slot->tryFill(key->getLetter());
                // Keys that match no slot stay hidden from the first loop.
                key->setVisible(true);
                break;
            }
        }
    }
    // The price, the reward and the new position are one batch.
    UserDefault::Batch batch;
    _game->addCoins(-30, false);
    updateCoinsLabel();
    _game->playSound("sounds/Wemble_Power_SolveQuestion.mp3");
    PlatformBridge::haptic(2);
    _game->resetSolvedWithoutHints();
    // Still within the batch's scope, which lasts to the end of the method and encloses the batch
    // puzzleSolved opens itself.
    puzzleSolved();
    PlatformBridge::trackEvent("hint_used");
}

// A video's reward can arrive while a puzzle loads, after it is solved or during the level-up
// screen, when a letter hint has no puzzle to act on.
bool GameScene::isPuzzleOpen() const
{
    return !_nodes.spinner->isVisible() && !isSolved() && !_nodes.levelUpLayer;
}

void GameScene::onVideoCompleted(Ref*)
{
    // A payout this screen makes clears the placement; one it cannot make is left for the
    // bridge, which pays coins for it, so a second completion pays nothing.
    UserDefault* store = UserDefault::getInstance();
    // The notification says nothing of which offer was watched; the stored placement does.
    const std::string placement = store->getStringForKey("video_placement", "");
    bool paid = false;
    if (placement == "EXPOSE_A_LETTER" || placement == "REMOVE_LETTERS") {
        if (isPuzzleOpen()) {
            paid = true;
            hideDialog();
            if (placement == "EXPOSE_A_LETTER") {
                exposeLetter(true);
            } else {
                removeLetters(true);
            }
        }
    } else if (placement == "10_MORE_COINS") {
        const int offeredIn = _moreCoinsVideoSolve;
        _moreCoinsVideoSolve = -1;
        // Compares the solve the video was asked in with the present one: asked in solve 4 and
        // completed in solve 5, it is not paid here. With no solve on record, a watch button still
        // showing counts as the offer.
        const bool offeredHere =
            offeredIn == _solveSerial || (offeredIn == -1 && _nodes.watchButton->isVisible());
        if (isSolved() && offeredHere) {
            paid = true;
            // Raised before handleContinue, which sends this many coins flying: 3 + 10 = 13. The
            // ten are stored as pending too, so that each landing coin has one to draw on.
            _rewardCoinCount += 10;
            _game->addPendingCoins(10);
            handleContinue();
        }
    } else if (placement == "ROLL_AGAIN") {
        _rollAgainVideoStarted = false;
        if (_nodes.levelUpLayer && _nodes.rollAgainButton && !_rollAgainUsed) {
            paid = true;
            // Set before the spin, so a second completion finds the offer used.
            _rollAgainUsed = true;
            roll();
        }
    }
    if (paid) {
        store->setStringForKey("video_placement", "");
        store->flush();
    }
}

void GameScene::onVideoFailed(Ref*)
{
    // The offers stay on record: a reward that comes after all still pays.
    if (_moreCoinsVideoSolve == _solveSerial && isSolved() && !PlatformBridge::isRewardedVideoCapped("10_MORE_COINS")) {
        // Takes back the hiding done in screenTouchEnded, as long as the screen is still in the
        // solved state the video was asked in.
        _nodes.watchButton->setVisible(true);
    }
    if (_rollAgainVideoStarted && !PlatformBridge::isRewardedVideoCapped("ROLL_AGAIN")) {
        showRollAgainOffer(true);
    }
}
