// The level-up screen over the puzzle and its four-cell reward wheel.
#include "game/GameScene.h"

#include "game/Game.h"
#include "game/GameSceneSupport.h"
#include "game/LevelHelper.h"
#include "game/PlatformBridge.h"

#include "foundation/StringUtils.h"
#include "foundation/UserDefault.h"
#include "scene/actions/ActionColor.h"
#include "scene/actions/ActionEase.h"
#include "scene/actions/ActionInstant.h"
#include "scene/actions/ActionInterval.h"
#include "scene/actions/ActionTransform.h"
#include "scene/director/Director.h"
#include "scene/particles/ParticleSystemQuad.h"
#include "ui/ImageView.h"

#include <random>

using namespace kite;
using gamescene::frameSprite;
using gamescene::kBlack;
using gamescene::textLabel;

namespace {

// Step i of a spin tints the selector with entry i % 4, so the array must keep at least four
// entries.
const Color3B kSelectorColours[4] = {Color3B(55, 104, 230), Color3B(255, 238, 53), Color3B(255, 45, 45),
                                     Color3B(51, 223, 59)};

// The question and the sparkles are found by these names in showRollAgainOffer(), while the button
// itself is held in _nodes.rollAgainButton.
constexpr const char* kRollAgainQuestion = "roll_again_question";
constexpr const char* kRollAgainSparkles = "roll_again_sparkles";

// A particle system at a scale and position; a definition that does not load is left out (null).
ParticleSystemQuad* addParticles(Node* parent, const char* file, float scale, const Vec2& position, int z = 0)
{
    ParticleSystemQuad* particles = ParticleSystemQuad::create(file);
    if (!particles) {
        log("GameScene: no particle system %s, skipped", file);
        return nullptr;
    }
    particles->setScale(scale);
    particles->setPosition(position);
    parent->addChild(particles, z);
    return particles;
}

// An image-view button of a frame, touch enabled; null (logged) when the frame is missing.
ui::ImageView* frameButton(const char* frame)
{
    ui::ImageView* button = ui::ImageView::create(frame, ui::Widget::TextureResType::PLIST);
    // A view with no width counts as a missing frame too, since it could be neither seen nor
    // tapped.
    if (!button || button->getContentSize().width <= 0) {
        log("GameScene: no frame %s for a button, skipped", frame);
        return nullptr;
    }
    button->setTouchEnabled(true);
    return button;
}

// The wheel's step count: uniform over 33..36 from the engine's shared generator, so a seeded run
// repeats.
int drawSteps()
{
    // Both bounds are included. The range must match prizeOf() and the path in roll(): 37 steps
    // would end on the 10-coin cell while prizeOf(37) gives 5.
    return std::uniform_int_distribution<int>(33, 36)(RandomHelper::getEngine());
}

// The coins of the cell the selector stops on after that many steps.
int prizeOf(int steps)
{
    // The selector goes back and forth over four cells, six steps to a round trip, so after 30
    // steps it is on the first cell again. 33 steps end on the fourth, 185 - 165 = 20 coins; 34
    // give 15, 35 give 10, and 36, back on the first, 5.
    return steps <= 35 ? 185 - 5 * steps : 5;
}

FiniteTimeAction* popIn(float firstDelay)
{
    return Sequence::create(DelayTime::create(firstDelay), ScaleTo::create(0.26f, 1.45f), ScaleTo::create(0.2f, 1.0f),
                            ScaleTo::create(0.166f, 1.3f), ScaleTo::create(0.133f, 1.0f), ScaleTo::create(0.1f, 1.15f),
                            ScaleTo::create(0.066f, 1.0f), nullptr);
}

} // namespace

// One layer serves the whole level-up: roll() empties it and builds the wheel in it, payWheel()
// sends the coins off, addWheelButtons() adds the choices, and closeLevelUp() removes it and shows
// the play layer hidden here.
void GameScene::showLevelUpScreen()
{
    PlatformBridge::haptic(3);
    _nodes.playLayer->setVisible(false);
    _rollAgainUsed = false;
    _rollAgainVideoStarted = false;
    // The coins of a level-up still on screen are landed before its layer goes, because their
    // landing callbacks are actions of its children and end with them. The button was a child of
    // that layer, so its pointer is cleared too.
    if (_nodes.levelUpLayer) {
        settleWheelCoins();
        removeChild(_nodes.levelUpLayer, true);
        _nodes.levelUpLayer = nullptr;
        _nodes.rollAgainButton = nullptr;
    }

    const float h = Director::getInstance()->getVisibleSize().height - _layout.topBarInset;
    Layer* layer = Layer::create();
    layer->setContentSize(Size(800, h));
    layer->setIgnoreAnchorPointForPosition(false);
    layer->setAnchorPoint(Vec2(0.5f, 0.5f));
    // With its anchor in the middle the layer spans 0 to 800 and 0 to h, so its coordinates match
    // the scene's and the inset at the top stays free.
    layer->setPosition(Vec2(400, h / 2));
    addChild(layer, 100);
    _nodes.levelUpLayer = layer;

    addParticles(layer, "particles/Level Up Confetti.plist", 1.0f, Vec2(400, h));

    Label* title = textLabel("Level Up!", "fonts/gooddog.ttf", 72);
    title->setColor(kBlack);
    title->setPosition(Vec2(320, 0.85f * h));
    title->setScale(0);
    title->runAction(Sequence::create(ScaleTo::create(0.25f, 1.1f), ScaleTo::create(0.05f, 1.0f), nullptr));
    layer->addChild(title);

    if (Sprite* bar = frameSprite("lvl_up_bar.png")) {
        bar->setPosition(Vec2(320, 0.65f * h));
        bar->setScale(0);
        layer->addChild(bar);
        // Integer division makes ten positions one shown level: 40 to 49 all show 4.
        Label* level = textLabel(intToString(_levels->getPosition() / 10), "fonts/gooddog.ttf", 46);
        level->setColor(Color3B(255, 255, 255));
        level->setPosition(Vec2(0.2f * bar->getContentSize().width, 0.5f * bar->getContentSize().height));
        level->setVisible(false);
        level->setName("level");
        // The number appears at 0.4 seconds, while the bar is coming down from its first overshoot
        // (0.29 to 0.49 seconds).
        level->runAction(Sequence::create(DelayTime::create(0.4f), Show::create(), nullptr));
        bar->setName("bar");
        bar->addChild(level);
        bar->runAction(popIn(0.03f));
    }

    ui::ImageView* reward = frameButton("get_reward.png");
    if (!reward) {
        // Without its button the wheel still turns, so the level-up can be collected.
        roll();
        return;
    }
    reward->setName("get_reward");
    reward->setScale(0);
    reward->setPosition(Vec2(320, 0.45f * h));
    reward->addClickEventListener([this](Ref*) { roll(); });
    layer->addChild(reward);
    reward->runAction(popIn(0.133f));
}

// Lands in one go the coins that no animation will land any more: the stored prize of a roll-again
// still turning, and those payWheel() has sent off. It has to run before the layer's children are
// removed. Both counts are zeroed, so a second call changes nothing.
void GameScene::settleWheelCoins()
{
    const int rest = _wheelCoinsWaiting + _wheelCoinsInFlight;
    _wheelCoinsWaiting = 0;
    _wheelCoinsInFlight = 0;
    if (rest > 0) {
        _game->landPendingCoins(rest, false);
        updateCoinsLabel();
    }
}

// Starts a first or a repeated spin. The result is drawn before anything moves; the selector only
// plays it out, and a timer on the layer calls payWheel() when it has stopped.
void GameScene::roll()
{
    Layer* layer = _nodes.levelUpLayer;
    if (!layer) {
        return;
    }
    _wheelPrize = 0;
    settleWheelCoins();
    // The layer outlives a spin, so its own timers must be stopped here: an earlier payWheel() or
    // the automatic closeLevelUp() would otherwise fire into the new spin.
    layer->stopAllActions();
    layer->removeAllChildrenWithCleanup(true);
    _nodes.rollAgainButton = nullptr;
    PlatformBridge::haptic(1);

    const float lh = layer->getContentSize().height;
    if (Sprite* title = frameSprite("roll_title.png")) {
        title->setPosition(Vec2(320, 0.9f * lh));
        layer->addChild(title);
    }
    Node* strip = Sprite::create("roll_rect.png");
    if (!strip) {
        log("GameScene: no roll_rect.png; the wheel turns on an empty strip");
        // The empty strip has the size and middle anchor the layout below needs: 640 across makes
        // c 160, the width of a cell.
        strip = Node::create();
        strip->setContentSize(Size(640, 240));
        strip->setAnchorPoint(Vec2(0.5f, 0.5f));
    }
    strip->setName("strip");
    strip->setPosition(Vec2(320, 0.7f * lh));
    layer->addChild(strip);
    const float c = strip->getContentSize().width / 4;

    for (int g = 0; g < 4; ++g) {
        Layer* cell = Layer::create();
        cell->setContentSize(Size(160, 160));
        cell->setIgnoreAnchorPointForPosition(false);
        cell->setAnchorPoint(Vec2(0.5f, 0.5f));
        // On a strip 640 wide the cells are centred at 80, 240, 400 and 560.
        cell->setPosition(Vec2(c / 2 + c * static_cast<float>(g), 120));
        cell->setScale(0);
        cell->runAction(Sequence::create(DelayTime::create(0.033f * static_cast<float>(g)),
                                         ScaleTo::create(0.266f, 1.0f), nullptr));
        strip->addChild(cell);
        if (Sprite* glow = frameSprite("roll_glow.png")) {
            glow->setPosition(Vec2(80, 80));
            glow->runAction(RepeatForever::create(RotateBy::create(6.0f, 180.0f)));
            cell->addChild(glow);
        }
        if (Sprite* coin = frameSprite("roll_coin.png")) {
            coin->setPosition(Vec2(80, 80));
            cell->addChild(coin);
        }
        // The cells show 5, 10, 15 and 20 from left to right; prizeOf() relies on this order.
        Label* value = textLabel(intToString(5 * (g + 1)), "fonts/gooddog.ttf", 40);
        value->setPosition(Vec2(80, 24));
        cell->addChild(value);
    }

    Node* selector = frameSprite("roll_selected1.png");
    if (!selector) {
        // An empty node keeps the payout working, since payWheel() pays nothing when it finds no
        // selector.
        selector = Node::create();
    }
    selector->setName("selector");
    // One cell to the left of the first. The single move by c ahead of the counted steps brings it
    // onto the first cell.
    selector->setPosition(Vec2(-c / 2, 104));
    strip->addChild(selector);
    if (Sprite* inner = frameSprite("roll_selected2.png")) {
        inner->setPosition(Vec2(selector->getContentSize().width / 2, selector->getContentSize().height / 2));
        selector->addChild(inner);
    }

    const int steps = drawSteps();
    Vector<FiniteTimeAction*> spin;
    spin.pushBack(DelayTime::create(1.2f));
    spin.pushBack(CallFunc::create([this] { _game->playSound("sounds/slot-spinning-wheel.mp3"); }));
    spin.pushBack(MoveBy::create(0.1f, Vec2(c, 0)));
    for (int i = 0; i < steps; ++i) {
        // Three steps right, three left and so on: i = 0 to 2 go from the first cell to the
        // fourth, 3 to 5 back again, so the selector never leaves the strip.
        const float dx = (i / 3) % 2 == 0 ? c : -c;
        spin.pushBack(DelayTime::create(0.07f));
        spin.pushBack(Spawn::create(MoveBy::create(0.02f, Vec2(dx, 0)), TintTo::create(0.02f, kSelectorColours[i % 4]),
                                    nullptr));
    }
    auto* eased = EaseIn::create(Sequence::createWithVector(spin), 0.6f);
    // The payout timer takes its length from the spin itself, so the two stay together when the
    // timings change. 33 steps last 1.2 + 0.1 + 33 * 0.09 = 4.27 seconds.
    const float spinTime = eased->getDuration();
    selector->runAction(eased);
    _wheelPrize = prizeOf(steps);
    if (_rollAgainUsed) {
        // This spin pays the roll-again video: its prize is stored now, in the payout's batch
        // that marks the video paid, so an end of the game while it turns cannot lose it.
        _game->addPendingCoins(_wheelPrize);
        // This count also tells payWheel() that the prize is already stored, which works because a
        // prize is never below 5. If the layer goes while the wheel turns, settleWheelCoins()
        // lands it from here.
        _wheelCoinsWaiting = _wheelPrize;
    }
    layer->runAction(Sequence::create(DelayTime::create(spinTime), CallFunc::create([this] { payWheel(); }), nullptr));
}

void GameScene::payWheel()
{
    Layer* layer = _nodes.levelUpLayer;
    Node* strip = layer ? layer->getChildByName("strip") : nullptr;
    Node* selector = strip ? strip->getChildByName("selector") : nullptr;
    if (!selector) {
        return;
    }
    _game->playSound("sounds/award_sound.mp3");
    // The prize is the player's from here, whatever happens before its coins land; stored in one
    // batch with the level-up's flag, so a kill never both pays it and offers the level-up again.
    // A roll-again's prize was stored as its spin began.
    if (_wheelCoinsWaiting == 0) {
        // The batch lasts until the end of this block, so both writes must stay inside the braces.
        UserDefault::Batch batch;
        _game->addPendingCoins(_wheelPrize);
        _levels->setShown(_levels->getPosition());
    }
    // From here the loop counts the same coins as in flight; left in both counts, a roll-again's
    // prize would be settled twice.
    _wheelCoinsWaiting = 0;
    // The selector, the coin label and the flying coins have different parents, so both ends of
    // the flight go through world space.
    const Vec2 start = selector->getParent()->convertToWorldSpace(selector->getPosition()) + Vec2(0, 15);
    const Vec2 target = _nodes.coinLabel->getParent()->convertToWorldSpace(_nodes.coinLabel->getPosition())
                        + Vec2(-95, -2);
    for (int i = 0; i < _wheelPrize; ++i) {
        // Counted before the sprite is made, so a coin landed at once for want of its frame is in
        // the count like the others.
        ++_wheelCoinsInFlight;
        if (i == 0) {
            addParticles(_nodes.playLayer, "particles/Slot Select Confetti.plist", 0.6f,
                         _nodes.playLayer->convertToNodeSpace(start), 200);
            PlatformBridge::haptic(3);
        }
        Sprite* coin = frameSprite("dollar.png");
        if (!coin) {
            landCoin(true);
            continue;
        }
        coin->setPosition(layer->convertToNodeSpace(start));
        layer->addChild(coin, 300);
        // Coins leave 0.05 seconds apart and fly for 0.4: the last of 20 leaves at 0.95 and lands
        // at 1.35.
        coin->runAction(Sequence::create(DelayTime::create(0.05f * static_cast<float>(i)),
                                         Spawn::create(ScaleTo::create(0.4f, 1.0f),
                                                       MoveTo::create(0.4f, layer->convertToNodeSpace(target)), nullptr),
                                         CallFunc::create([this] { landCoin(true); }), RemoveSelf::create(true),
                                         nullptr));
    }
    addWheelButtons();
}

// Runs while the coins are still flying. Pressing continue early loses none of them, because
// closeLevelUp() settles the rest first.
void GameScene::addWheelButtons()
{
    Layer* layer = _nodes.levelUpLayer;
    const float y = 0.35f * layer->getContentSize().height;
    if (!_rollAgainUsed && !PlatformBridge::isRewardedVideoCapped("ROLL_AGAIN")) {
        if (ui::ImageView* again = frameButton("yac_watch.png")) {
            again->setName("roll_again");
            again->setScale(0);
            again->setPosition(Vec2(320, y));
            again->addClickEventListener([this](Ref*) {
                // When the call returns false the offer stays up and can be tapped again.
                if (PlatformBridge::showRewardedVideo("ROLL_AGAIN") && _nodes.rollAgainButton) {
                    // Offered once; a failure to show brings it back.
                    showRollAgainOffer(false);
                    _rollAgainVideoStarted = true;
                }
            });
            again->runAction(RepeatForever::create(Sequence::create(
                DelayTime::create(0.3f), ScaleTo::create(0.26f, 0.7f), ScaleTo::create(0.233f, 1.3f),
                ScaleTo::create(0.2f, 0.8f), ScaleTo::create(0.166f, 1.2f), ScaleTo::create(0.133f, 0.9f),
                ScaleTo::create(0.1f, 1.1f), ScaleTo::create(0.066f, 1.0f), DelayTime::create(0.75f), nullptr)));
            layer->addChild(again);
            _nodes.rollAgainButton = again;
        }
        Label* question = textLabel("Roll Again?", "fonts/gooddog.ttf", 64);
        question->setColor(kBlack);
        question->setPosition(Vec2(320, y + 120));
        question->setScale(0);
        question->runAction(Sequence::create(DelayTime::create(0.1f), ScaleTo::create(0.333f, 1.0f), nullptr));
        question->setName(kRollAgainQuestion);
        layer->addChild(question);
        if (Node* sparkles = addParticles(layer, "particles/Watch Ad Sparkle.plist", 0.75f, Vec2(400, y))) {
            sparkles->setName(kRollAgainSparkles);
        }
    }
    ui::ImageView* next = frameButton("yac_continue.png");
    if (!next) {
        // Without its continue button the level-up closes by itself once the coins have landed.
        layer->runAction(Sequence::create(DelayTime::create(0.05f * static_cast<float>(_wheelPrize) + 0.5f),
                                          CallFunc::create([this] { closeLevelUp(); }), nullptr));
        return;
    }
    next->setName("continue");
    next->setScale(0);
    next->setPosition(Vec2(320, y - 120));
    next->runAction(Sequence::create(DelayTime::create(0.3f), ScaleTo::create(0.333f, 1.0f), nullptr));
    next->addClickEventListener([this](Ref*) { closeLevelUp(); });
    layer->addChild(next);
}

// Hides the offer without removing it, so that it can be shown again. With the layer or the button
// gone it does nothing, and a missing question or sparkles node is passed over.
void GameScene::showRollAgainOffer(bool shown)
{
    if (!_nodes.levelUpLayer || !_nodes.rollAgainButton) {
        return;
    }
    _nodes.rollAgainButton->setVisible(shown);
    for (const char* part : {kRollAgainQuestion, kRollAgainSparkles}) {
        if (Node* node = _nodes.levelUpLayer->getChildByName(part)) {
            node->setVisible(shown);
        }
    }
}

// Coins are settled before the layer is removed, for the removal ends their flights. Without a
// layer it still clears the state and shows the play layer.
void GameScene::closeLevelUp()
{
    _wheelPrize = 0;
    settleWheelCoins();
    if (_nodes.levelUpLayer) {
        removeChild(_nodes.levelUpLayer, true);
    }
    _nodes.levelUpLayer = nullptr;
    _nodes.rollAgainButton = nullptr;
    _nodes.playLayer->setVisible(true);
}

// Draws a prize with the wheel's own odds, 5, 10, 15 or 20 equally likely, but shows no wheel and
// stores nothing; the caller gets just the number.
int GameScene::drawSpinPrize()
{
    return prizeOf(drawSteps());
}
