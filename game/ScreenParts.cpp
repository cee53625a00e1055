/*
 * Builds the parts the screens share and carries their scene changes, keeping no state of its own:
 * what it needs to know it asks of the director and the game singleton. Building runs one way:
 * make the object, check it, place it, add it to the parent and hand back a pointer that may be
 * null, which the hit test and the label helpers accept. Input runs the other way, from a listener
 * through canLeave to the screen's callback, which may end in one of the slide functions. Those
 * make no check of their own, so a caller outside the two listeners must ask canLeave first.
 */
#include "game/ScreenParts.h"

#include "foundation/Log.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerKeyboard.h"
#include "foundation/events/EventListenerTouch.h"
#include "foundation/events/Touch.h"
#include "game/Game.h"
#include "game/HomeScene.h"
#include "game/PlatformBridge.h"
#include "scene/director/Director.h"
#include "scene/nodes/LayerColor.h"
#include "scene/nodes/Scene.h"
#include "scene/nodes/TransitionSlideIn.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteFrameCache.h"
#include "scene/text/Label.h"
#include "ui/ImageView.h"

using namespace kite;

namespace screen {

namespace {

// Common end of frameSprite and fileSprite: takes the creation result as it comes, so the null
// test and the log line exist once. `kind` only words the message.
Sprite* centred(Sprite* sprite, const char* owner, const std::string& name, const char* kind)
{
    if (!sprite) {
        log("%s: no %s %s; left out", owner, kind, name.c_str());
        return nullptr;
    }
    sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
    return sprite;
}

} // namespace

bool initBackdrop(LayerColor* layer, const char* owner, float* backgroundScale)
{
    if (!layer->initWithColor(Color4B(224, 12, 12, 255))) {
        return false;
    }
    Director* director = Director::getInstance();
    const Size visible = director->getVisibleSize();
    const Vec2 origin = director->getVisibleOrigin();
    float scale = 1.0f;
    if (Sprite* background = fileSprite(owner, "game-bg.jpg")) {
        background->setPosition(Vec2(origin.x + visible.width / 2, origin.y + visible.height / 2));
        const float height = background->getContentSize().height;
        // Height alone decides: a visible height of 960 over an image 1280 high gives 0.75. Where
        // the scaled image is narrower than the visible area, the red layer shows at the sides. An
        // image of no height keeps 1, which avoids dividing by zero.
        scale = height > 0 ? visible.height / height : 1.0f;
        background->setScale(scale);
        layer->addChild(background);
    }
    if (backgroundScale) {
        *backgroundScale = scale;
    }
    return true;
}

Sprite* frameSprite(const char* owner, const std::string& frame)
{
    return centred(Sprite::createWithSpriteFrameName(frame), owner, frame, "frame");
}

Sprite* fileSprite(const char* owner, const std::string& file)
{
    return centred(Sprite::create(file), owner, file, "image");
}

Sprite* addFrameSprite(Node* parent, const char* owner, const std::string& frame, const Vec2& at, float scale, int z)
{
    Sprite* sprite = frameSprite(owner, frame);
    if (sprite) {
        sprite->setPosition(at);
        sprite->setScale(scale);
        parent->addChild(sprite, z);
    }
    return sprite;
}

ui::ImageView* addFrameButton(Node* parent, const char* owner, const std::string& frame, const std::string& name,
                              const Vec2& at)
{
    // Asked before the view is made, so a missing frame ends here with its name in the log; the
    // null test below covers only a failed creation.
    if (!SpriteFrameCache::getInstance()->getSpriteFrameByName(frame)) {
        log("%s: no frame %s; the %s button is left out", owner, frame.c_str(), name.c_str());
        return nullptr;
    }
    ui::ImageView* button = ui::ImageView::create(frame, ui::Widget::TextureResType::PLIST);
    if (!button) {
        return nullptr;
    }
    button->setTouchEnabled(true);
    button->setName(name);
    button->setPosition(at);
    parent->addChild(button);
    return button;
}

Label* addLabel(Node* parent, const char* owner, const std::string& text, const char* font, float size, const Vec2& at,
                const Color3B& colour, const Size& dimensions, TextHAlignment hAlignment)
{
    Label* label = Label::createWithTTF(text, font, size, dimensions, hAlignment, TextVAlignment::TOP);
    if (!label) {
        log("%s: no font %s for \"%s\"; left out", owner, font, text.c_str());
        return nullptr;
    }
    label->setAnchorPoint(Vec2(0.5f, 0.5f));
    label->setPosition(at);
    label->setColor(colour);
    parent->addChild(label);
    return label;
}

bool hits(const Node* node, const Vec2& point)
{
    // The box is in the parent's space and the point is compared unconverted. That fits nodes
    // added straight to a screen layer that is neither moved nor scaled; a child of a scaled row
    // would need the point converted first.
    return node && node->getBoundingBox().containsPoint(point);
}

EventListenerTouchOneByOne* addTapListener(Node* owner, int fixedPriority, const std::function<void(const Vec2&)>& onTap)
{
    EventListenerTouchOneByOne* listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    // Claiming the touch is what brings its end to this listener. It is claimed even while the
    // screen cannot leave, so with swallowing on it does not fall through to listeners asked
    // later.
    listener->onTouchBegan = [](Touch*, Event*) { return true; };
    // The check waits for the end of the touch, since a scene change may have started while the
    // finger was down.
    listener->onTouchEnded = [owner, onTap](Touch* touch, Event*) {
        if (canLeave(owner)) {
            onTap(touch->getLocation());
        }
    };
    // A fixed-priority listener is bound to no node, yet its callback holds the bare owner
    // pointer. It must therefore be removed before the owner goes, as ShopScene::onExit does.
    owner->getEventDispatcher()->addEventListenerWithFixedPriority(listener, fixedPriority);
    return listener;
}

void addBackKeyListener(Node* layer, const std::function<void()>& onBack)
{
    EventListenerKeyboard* listener = EventListenerKeyboard::create();
    listener->onKeyReleased = [layer, onBack](EventKeyboard::KeyCode code, Event*) {
        if (code == EventKeyboard::KeyCode::KEY_BACK && canLeave(layer)) {
            onBack();
        }
    };
    // Bound to the layer, so removing the listeners for that target takes this one too and no
    // pointer need be kept.
    layer->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, layer);
}

Scene* sceneOf(Node* layer, const char* name, int tag)
{
    Scene* scene = Scene::create();
    if (!scene) {
        return nullptr;
    }
    scene->setName(name);
    if (tag != -1) {
        scene->setTag(tag);
    }
    scene->addChild(layer);
    return scene;
}

bool canLeave(const Node* layer)
{
    const Director* director = Director::getInstance();
    const Scene* scene = layer ? layer->getScene() : nullptr;
    // During a slide the running scene is the transition itself, so neither the screen leaving nor
    // the one arriving passes. The pending test covers the time between asking for a switch and
    // the director making it, when the old scene still counts as running.
    return scene && scene == director->getRunningScene() && !director->isSceneSwitchPending();
}

void pushForward(Scene* scene)
{
    if (scene) {
        Director::getInstance()->pushScene(TransitionSlideInR::create(kSlideSeconds, scene));
    }
}

void replaceForward(Scene* scene)
{
    if (scene) {
        Director::getInstance()->replaceScene(TransitionSlideInR::create(kSlideSeconds, scene));
    }
}

void replaceBack(Scene* scene)
{
    if (scene) {
        Director::getInstance()->replaceScene(TransitionSlideInL::create(kSlideSeconds, scene));
    }
}

void backToHome()
{
    // The home screen is built anew, not popped to. If it cannot be made, this screen stays, but
    // the sound and the ad calls below still run.
    replaceBack(HomeScene::createScene());
    Game::getInstance()->playSound(kClickSound);
    PlatformBridge::hideBannerAd();
    PlatformBridge::showFullscreenAd("PUZZLE_EXIT");
}

TopBar addTopBar(Node* layer, const char* owner, float topOffset)
{
    const float y = Director::getInstance()->getVisibleSize().height - topOffset;
    TopBar bar;
    bar.back = addFrameSprite(layer, owner, "back.png", Vec2(80, y));
    bar.coins = addFrameSprite(layer, owner, "coins.png", Vec2(320, y));
    bar.coinLabel = Label::createWithTTF(Game::getInstance()->formatNumber(0), "fonts/gotham.ttf", 30);
    if (!bar.coinLabel) {
        log("%s: no font fonts/gotham.ttf for the coin label; left out", owner);
        return bar;
    }
    // An anchor above the middle lowers the text: its centre lies 0.15 of its height below y.
    bar.coinLabel->setAnchorPoint(Vec2(0.5f, 0.65f));
    bar.coinLabel->setPosition(Vec2(330, y));
    bar.coinLabel->setColor(Color3B::BLACK);
    // The limit is 116, so about x 330 the text may reach from 272 to 388; the coin glyph ends at
    // 320 - 54 = 266, which leaves the gap of 6.
    fitWidth(bar.coinLabel, kCoinTotalWidth);
    layer->addChild(bar.coinLabel);
    return bar;
}

void showCoins(Label* label)
{
    if (label) {
        label->setString(Game::getInstance()->formatNumber(0));
        // Fitted again after each new text, because a longer one may need shrinking and a shorter
        // one may no longer need it.
        fitWidth(label, kCoinTotalWidth);
    }
}

void fitWidth(Label* label, float width)
{
    if (!label) {
        return;
    }
    // Measured at the label's own size, without a box; the width is the parent's, which a
    // scaled label's own units divide.
    label->setOverflow(Label::Overflow::NONE);
    // Clears the box an earlier call may have set; with it in place the size read next would be
    // the box's, not the text's.
    label->setDimensions(0, 0);
    const Size natural = label->getContentSize();
    // For a width of 116 and a label scaled by 0.5 the text may be 232 wide in its own units. A
    // scale of zero or less takes the width as it is, so there is no division by zero and no
    // negative box.
    const float own = label->getScaleX() > 0 ? width / label->getScaleX() : width;
    if (natural.width <= own) {
        return;
    }
    // A box one line high: the shrink lowers the font until the text is on one line within it.
    label->setAlignment(TextHAlignment::CENTER, TextVAlignment::CENTER);
    label->setOverflow(Label::Overflow::SHRINK);
    label->setDimensions(own, natural.height);
}

} // namespace screen
