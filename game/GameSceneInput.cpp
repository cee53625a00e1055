// The gameplay screen's touches: the key listener and the screen listener with the input lock,
// keys jumping into slots and home, the answer check, the solved state, continue with its
// flying coins, and the top-bar buttons.
#include "game/GameScene.h"

#include "game/AnswerKey.h"
#include "game/Game.h"
#include "game/GameSceneSupport.h"
#include "game/HomeScene.h"
#include "game/Key.h"
#include "game/LevelHelper.h"
#include "game/PlatformBridge.h"
#include "game/ScreenParts.h"
#include "game/ShopScene.h"
#include "game/SideMenu.h"

#include "foundation/NotificationCenter.h"
#include "foundation/UserDefault.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerKeyboard.h"
#include "foundation/events/EventListenerTouch.h"
#include "foundation/events/Touch.h"
#include "scene/actions/ActionInstant.h"
#include "scene/actions/ActionInterval.h"
#include "scene/actions/ActionTransform.h"
#include "scene/director/Director.h"
#include "scene/nodes/LayerColor.h"
#include "scene/nodes/Scene.h"
#include "scene/nodes/TransitionSlideIn.h"
#include "scene/text/Label.h"

using namespace kite;
using gamescene::kBlack;

namespace {

// Whether the point (world coordinates) lies in the node's bounding box, edges included.
bool hits(const Node* node, const Vec2& world)
{
    // A null node counts as missed, so callers can pass members that may not have been made.
    if (!node) {
        return false;
    }
    // A bounding box is in the parent's coordinates, so the point is taken there first; a node
    // without a parent is compared in world coordinates.
    const Node* parent = node->getParent();
    return node->getBoundingBox().containsPoint(parent ? parent->convertToNodeSpace(world) : world);
}

} // namespace

// Runs again when the shop pushed over this screen is popped, so what is registered here must be
// undone in onExit, or it would be registered twice.
void GameScene::onEnter()
{
    Layer::onEnter();
    _keyListener = EventListenerTouchOneByOne::create();
    _keyListener->setSwallowTouches(true);
    _keyListener->onTouchBegan = [this](Touch* touch, Event*) { return keyTouchBegan(touch); };
    _keyListener->onTouchEnded = [this](Touch* touch, Event*) { keyTouchEnded(touch); };
    // An interstitial or an alert cancels the touches in progress: the key is let go.
    _keyListener->onTouchCancelled = [this](Touch*, Event*) { keyTouchCancelled(); };
    _screenListener = EventListenerTouchOneByOne::create();
    _screenListener->setSwallowTouches(true);
    _screenListener->onTouchBegan = [this](Touch* touch, Event*) { return screenTouchBegan(touch); };
    _screenListener->onTouchEnded = [this](Touch* touch, Event*) { screenTouchEnded(touch); };
    // The lower number is asked first. A touch on a key is swallowed there, and one that
    // keyTouchBegan refuses goes on to the screen listener at 31.
    _eventDispatcher->addEventListenerWithFixedPriority(_keyListener, 30);
    _eventDispatcher->addEventListenerWithFixedPriority(_screenListener, 31);

    __NotificationCenter* center = __NotificationCenter::getInstance();
    center->addObserver(this, KITE_CALLFUNCO_SELECTOR(GameScene::updateCoinsLabel), COINS_CHANGED_NOTIFICATION,
                        nullptr);
    center->addObserver(this, KITE_CALLFUNCO_SELECTOR(GameScene::onVideoCompleted), VIDEO_COMPLETED_NOTIFICATION,
                        nullptr);
    center->addObserver(this, KITE_CALLFUNCO_SELECTOR(GameScene::onVideoFailed), VIDEO_FAILED_NOTIFICATION, nullptr);
    // No observer was registered while the screen was away, so a change of coins in that time
    // shows up here.
    updateCoinsLabel();

    // The phone delivers no key events, so this never runs there.
    EventListenerKeyboard* keyboard = EventListenerKeyboard::create();
    keyboard->onKeyReleased = [this](EventKeyboard::KeyCode code, Event*) {
        if (code == EventKeyboard::KeyCode::KEY_BACK) {
            backAction(false);
        }
    };
    _eventDispatcher->addEventListenerWithSceneGraphPriority(keyboard, this);
}

void GameScene::onExit()
{
    Layer::onExit();
    // Listeners with a fixed priority are not tied to a node, so they have to be taken off by
    // hand; their callbacks hold this screen.
    _eventDispatcher->removeEventListener(_keyListener);
    _eventDispatcher->removeEventListener(_screenListener);
    _keyListener = nullptr;
    _screenListener = nullptr;
    __NotificationCenter* center = __NotificationCenter::getInstance();
    center->removeObserver(this, COINS_CHANGED_NOTIFICATION);
    center->removeObserver(this, VIDEO_COMPLETED_NOTIFICATION);
    center->removeObserver(this, VIDEO_FAILED_NOTIFICATION);
    // Takes off the keyboard listener, which onEnter bound to this node and kept no pointer to.
    _eventDispatcher->removeEventListenersForTarget(this);
}

int GameScene::keyAt(const Vec2& world) const
{
    // The keys' boxes are compared in the play layer's space, so one conversion serves the whole
    // loop.
    const Vec2 local = _nodes.playLayer->convertToNodeSpace(world);
    for (ssize_t i = 0; i < _keys.size(); ++i) {
        Key* key = _keys.at(i);
        // Hidden keys are passed over, so letters taken away by a hint cannot be tapped. Where two
        // boxes overlap, the earlier key wins.
        if (key->isVisible() && key->getBoundingBox().containsPoint(local)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Takes the input lock for as long as the finger is down, which also shuts out a second finger.
// keyTouchEnded passes the lock on to moveKey or drops it; keyTouchCancelled drops it.
bool GameScene::keyTouchBegan(Touch* touch)
{
    if (_inputLocked || _nodes.spinner->isVisible() || _nodes.levelUpLayer || dialogTakesTouches()) {
        return false;
    }
    const int index = keyAt(touch->getLocation());
    if (index < 0) {
        // Refused touches are not swallowed, so the screen listener gets the taps that fall beside
        // the keys.
        return false;
    }
    _keys.at(index)->setPressed(true);
    _pressedKey = index;
    _inputLocked = true;
    return true;
}

// The key under the finger at release moves, not the one first pressed: press A, slide to B, and B
// goes.
void GameScene::keyTouchEnded(Touch* touch)
{
    if (_pressedKey >= 0 && _pressedKey < _keys.size()) {
        _keys.at(_pressedKey)->setPressed(false);
    }
    const int index = keyAt(touch->getLocation());
    if (index >= 0) {
        moveKey(_keys.at(index));
    } else {
        // Let go beside the keys, the touch moves nothing, so no landing will come to release the
        // lock.
        _inputLocked = false;
    }
}

void GameScene::keyTouchCancelled()
{
    if (_pressedKey >= 0 && _pressedKey < _keys.size()) {
        _keys.at(_pressedKey)->setPressed(false);
    }
    // The touch counts as not made: no key moves, and the lock from keyTouchBegan ends here.
    _inputLocked = false;
}

// Sends a key to the first free slot, or back home if it is in one. The lock stays on during the
// 0.15 s jump, and the callback at the landing, checkAnswer or onKeyReturned, takes over.
void GameScene::moveKey(Key* key)
{
    _inputLocked = true;
    if (key->getSlotIndex() == -1) {
        for (ssize_t i = 0; i < _slots.size(); ++i) {
            AnswerKey* slot = _slots.at(i);
            // tryFill refuses a taken slot and fills a free one at once, before the key gets
            // there. With slots 0 and 2 taken, the key goes to slot 1.
            if (slot->tryFill(key->getLetter())) {
                key->setSlotIndex(static_cast<int>(i));
                key->runAction(Sequence::create(JumpTo::create(0.15f, slot->getPosition(), 20, 1),
                                                CallFuncN::create([this](Node* node) { checkAnswer(node); }),
                                                nullptr));
                return;
            }
        }
        // The slots are full: the key stays at home and, with no jump to wait for, the lock goes
        // now.
        _inputLocked = false;
        return;
    }
    const int slotIndex = key->getSlotIndex();
    if (slotIndex < _slots.size()) {
        _slots.at(slotIndex)->clear();
    }
    // The slot and the key are both freed before the jump, so the two agree whenever the slots are
    // next read.
    key->setSlotIndex(-1);
    key->runAction(Sequence::create(JumpTo::create(0.15f, key->getHomePosition(), 20, 1),
                                    CallFuncN::create([this](Node* node) { onKeyReturned(node); }), nullptr));
}

void GameScene::onKeyReturned(Ref*)
{
    _game->playSound("sounds/Wemble_Letter_Remove.mp3");
    PlatformBridge::haptic(1);
    _inputLocked = false;
}

// Runs when a key has landed in a slot. An empty slot ends the check and unlocks; a right answer
// keeps the lock for the solved state; a wrong one keeps it until restoreKeyColors.
void GameScene::checkAnswer(Ref*)
{
    int correct = 0;
    for (AnswerKey* slot : _slots) {
        if (!slot->isFilled()) {
            _inputLocked = false;
            _game->playSound("sounds/Wemble_Letter_Add.mp3");
            PlatformBridge::haptic(1);
            return;
        }
        correct += slot->isCorrect() ? 1 : 0;
    }
    if (correct == _slots.size()) {
        puzzleSolved();
        _game->playSound("sounds/Wemble_Correct.mp3");
        return;
    }
    for (Key* key : _keys) {
        if (key->getSlotIndex() != -1) {
            key->setLetterColor(Color3B(255, 0, 0));
        }
    }
    // The red letters stay for half a second with the lock still on, so no key moves while it is
    // marked.
    scheduleOnce(KITE_SCHEDULE_SELECTOR(GameScene::restoreKeyColors), 0.5f);
    _game->playSound("sounds/Wemble_Incorrect.mp3");
    PlatformBridge::haptic(2);
}

void GameScene::restoreKeyColors(float)
{
    for (Key* key : _keys) {
        // The lock has kept the player from moving keys since checkAnswer, so the ones in slots
        // now are the ones it turned red.
        if (key->getSlotIndex() != -1) {
            key->setLetterColor(kBlack);
        }
    }
    _inputLocked = false;
}

// Expects the input lock to be held already: isSolved needs it along with the continue button.
// Both checkAnswer and quickSolve arrive with it on.
void GameScene::puzzleSolved()
{
    Nodes& n = _nodes;
    // A new number for this solve, so a video offered in an earlier one is not taken for this
    // one's.
    ++_solveSerial;
    _rewardCoinCount = 3;
    PlatformBridge::haptic(3);
    for (Key* key : _keys) {
        // Unused keys shrink away; those in slots stay and spell the answer.
        if (key->getSlotIndex() == -1) {
            key->runAction(ScaleTo::create(0.15f, 0.0f));
        }
    }
    for (Sprite* hint : n.hintButtons) {
        hint->setVisible(false);
    }
    n.backButton->setVisible(false);
    n.menuButton->setVisible(false);
    n.continueButton->setVisible(true);
    if (!PlatformBridge::isRewardedVideoCapped("10_MORE_COINS")) {
        n.watchButton->setVisible(true);
    }
    // Read before advance() below, so this is the position of the puzzle just solved.
    if (_levels->getPosition() <= 99) {
        PlatformBridge::hideBannerAd();
    }
    n.rewardLabel->setVisible(true);
    n.rewardCoin->setVisible(true);
    // One beat lasts 0.1 + 0.2 + 0.1 = 0.4 s, so after the 0.25 s delay the four end at 1.85 s.
    auto* beat = Sequence::create(ScaleTo::create(0.1f, 1.15f), ScaleTo::create(0.2f, 0.75f), ScaleTo::create(0.1f, 1.0f),
                                  nullptr);
    n.rewardCoin->runAction(Sequence::create(DelayTime::create(0.25f), Repeat::create(beat, 4), nullptr));
    // Shown, so stored, in one batch with the new position: a kill before the coins land pays
    // them at the next launch, and the puzzle is not offered again to pay them twice.
    _solvedCoinsWaiting = _rewardCoinCount;
    {
        UserDefault::Batch batch;
        _game->addPendingCoins(_rewardCoinCount);
        _levels->advance();
    }
    PlatformBridge::trackEvent("puzzle_complete");
}

// Reached from the continue button and from a paid "10_MORE_COINS" video. It restores the bar,
// loads the next puzzle and then lets the coins fly over it.
void GameScene::handleContinue()
{
    Nodes& n = _nodes;
    // The solved state ends here: its top bar is back at once, and the next puzzle's keys wait
    // for their puzzle as it loads. A lock held on until the coins land would swallow the taps
    // of a screen that looks ready, or end a key's lock taken since.
    _inputLocked = false;
    n.backButton->setVisible(true);
    n.menuButton->setVisible(true);
    n.continueButton->setVisible(false);
    n.watchButton->setVisible(false);
    n.rewardLabel->setVisible(false);
    for (Sprite* hint : n.hintButtons) {
        hint->setVisible(true);
    }
    // False means another screen is taking over; the coins are still sent off, but the banner
    // below is left out.
    const bool stays = loadPuzzle();
    // A tap on continue may come in the middle of a beat, which must not go on scaling the hidden
    // coin.
    n.rewardCoin->stopAllActions();
    n.rewardCoin->setVisible(false);
    flyRewardCoins();
    // puzzleSolved has already moved the position on, so the 4 is compared with the puzzle that
    // comes next.
    if (_levels->getPosition() > 4) {
        PlatformBridge::showFullscreenAd("PUZZLE_COMPLETE");
    }
    if (stays) {
        PlatformBridge::showBannerAd();
    }
}

void GameScene::flyRewardCoins()
{
    const Vec2 from = _nodes.rewardCoin->getPosition();
    const Vec2 to(250, _nodes.coinLabel->getPositionY());
    // The coins change from waiting to in flight here, so none is counted in both.
    _solvedCoinsWaiting = 0;
    for (int i = 0; i < _rewardCoinCount; ++i) {
        // Counted before the sprite is made, since landCoin pays nothing when the count is zero.
        ++_solvedCoinsInFlight;
        Sprite* coin = gamescene::frameSprite("dollar.png");
        if (!coin) {
            // Without a picture the coin lands at once, so the payout does not depend on the
            // artwork.
            landCoin(false);
            continue;
        }
        coin->setScale(0);
        coin->setPosition(from);
        _nodes.playLayer->addChild(coin);
        // Coin i lands after 0.08 * i + 0.02 + 0.3 s: the third of three at 0.48 s, the last of
        // thirteen at 1.28 s. The payment comes before the sprite removes itself.
        coin->runAction(Sequence::create(DelayTime::create(0.08f * static_cast<float>(i)),
                                         ScaleTo::create(0.02f, 1.0f), MoveTo::create(0.3f, to),
                                         CallFunc::create([this] { landCoin(false); }), RemoveSelf::create(true),
                                         nullptr));
    }
}

void GameScene::landCoin(bool fromWheel)
{
    // A reference, so the decrement below reaches the member of the payout the coin belongs to.
    int& inFlight = fromWheel ? _wheelCoinsInFlight : _solvedCoinsInFlight;
    // With nothing left in flight, a further landing must not draw on pending coins that belong to
    // another payout.
    if (inFlight <= 0) {
        return;
    }
    --inFlight;
    _game->landPendingCoins(1, false);
    updateCoinsLabel();
    _game->playSound("sounds/Quillo_CoinFlyUp.mp3");
    if (fromWheel) {
        PlatformBridge::haptic(1);
    }
}

// The dialog's listener calls this too. Touches are refused under the level-up screen, so that
// this listener does not swallow them.
bool GameScene::screenTouchBegan(Touch* touch)
{
    if (_nodes.levelUpLayer) {
        return false;
    }
    const Node* parent = getParent();
    const Vec2 location = touch->getLocation();
    return getBoundingBox().containsPoint(parent ? parent->convertToNodeSpace(location) : location);
}

// Acts when the finger lifts, at the place it lifts. Under the lock just the watch and continue
// buttons answer; while a key is jumping neither shows, and the tap is dropped.
void GameScene::screenTouchEnded(Touch* touch)
{
    Nodes& n = _nodes;
    const Vec2 location = touch->getLocation();
    if (_inputLocked) {
        if (n.watchButton->isVisible() && hits(n.watchButton, location)) {
            if (PlatformBridge::showRewardedVideo("10_MORE_COINS")) {
                // Offered once per solved state; a failure to show brings it back.
                n.watchButton->setVisible(false);
                _moreCoinsVideoSolve = _solveSerial;
            }
            return;
        }
        if (n.continueButton->isVisible() && hits(n.continueButton, location)) {
            _game->playSound("sounds/Wemble_ButtonClick.mp3");
            handleContinue();
        }
        return;
    }
    handleTouch(touch);
}

// The order of the tests decides who gets the tap: an open dialog before everything, then the top
// bar, and the hints last, once the puzzle is there.
void GameScene::handleTouch(Touch* touch)
{
    Nodes& n = _nodes;
    const Vec2 location = touch->getLocation();
    if (dialogTakesTouches()) {
        dialogTouch(location);
        return;
    }
    // hits does not ask whether a node is visible. puzzleSolved hides the menu, back and hint
    // buttons under the lock, and screenTouchEnded does not come here while that is on.
    if (hits(n.menuButton, location)) {
        openSideMenu();
        return;
    }
    if (hits(n.backButton, location)) {
        backAction(true);
        return;
    }
    if (hits(n.coinIcon, location)) {
        // With a level-up on its way the tap is used up without effect, so the shop does not open
        // in front of it; the hints below do the same.
        if (!_levelUpPending) {
            pushShop();
        }
        return;
    }
    // The top bar answers as soon as it shows; the hints act on the puzzle, which is not there
    // while it loads.
    if (n.spinner->isVisible()) {
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (hits(n.hintButtons[i], location)) {
            if (!_levelUpPending) {
                // The buttons count from 0, the hints from 1.
                showHintDialog(i + 1);
            }
            return;
        }
    }
}

// The menu is built at the first tap and then kept as a child of the overlay, so later taps just
// show it.
void GameScene::openSideMenu()
{
    Nodes& n = _nodes;
    if (!n.sideMenu) {
        n.sideMenu = SideMenu::create();
        if (!n.sideMenu || !n.overlay) {
            // Left null after a failure, so the next tap tries again.
            n.sideMenu = nullptr;
            return;
        }
        n.sideMenu->setAnchorPoint(Vec2(0, 1));
        // Anchored at its top left corner, the menu lies wholly to the right of x = 640 when it is
        // added.
        n.sideMenu->setPosition(Vec2(640, Director::getInstance()->getVisibleSize().height + 150));
        n.overlay->addChild(n.sideMenu);
        n.sideMenu->setOverlay(n.overlay);
    }
    n.sideMenu->show();
}

// soundFirst is true for the button on the screen and false for the back key; it decides whether
// the click sounds before or after the ad calls.
void GameScene::backAction(bool soundFirst)
{
    // Tested before anything else, so a refused tap makes no sound, asks for no ad and starts no
    // second transition.
    if (!screen::canLeave(this)) {
        return;
    }
    if (Scene* home = HomeScene::createScene()) {
        Director::getInstance()->replaceScene(TransitionSlideInL::create(0.25f, home));
    }
    if (soundFirst) {
        _game->playSound("sounds/Wemble_ButtonClick.mp3");
    }
    PlatformBridge::hideBannerAd();
    PlatformBridge::showFullscreenAd("PUZZLE_EXIT");
    if (!soundFirst) {
        _game->playSound("sounds/Wemble_ButtonClick.mp3");
    }
}

void GameScene::pushShop()
{
    if (!screen::canLeave(this)) {
        return;
    }
    if (Scene* shop = ShopScene::createScene()) {
        // Pushed rather than replaced: this screen stays underneath with its puzzle, and onEnter
        // registers its listeners again on the way back.
        Director::getInstance()->pushScene(TransitionSlideInR::create(0.25f, shop));
    }
    _game->playSound("sounds/Qyx_PageChange_Forward.mp3");
}
