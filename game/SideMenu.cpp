#include "game/SideMenu.h"

#include "foundation/Log.h"
#include "foundation/UserDefault.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerTouch.h"
#include "foundation/events/Touch.h"
#include "game/DataSettingsScene.h"
#include "game/Game.h"
#include "game/PlatformBridge.h"
#include "game/ScreenParts.h"
#include "game/ShopScene.h"
#include "scene/actions/ActionInstant.h"
#include "scene/actions/ActionInterval.h"
#include "scene/actions/ActionTransform.h"
#include "scene/director/Director.h"
#include "ui/ImageView.h"

#include <algorithm>
#include <new>

using namespace kite;

namespace {

constexpr const char* kOwner = "SideMenu";
constexpr const char* kWindowSound = "sounds/Wemble_Window_Appear.mp3";

struct Entry {
    const char* name;
    const char* frame;
};

const char* soundFrame(bool on)
{
    return on ? "menu_sound_on.png" : "menu_sound_off.png";
}

bool consentShown()
{
    return UserDefault::getInstance()->getBoolForKey("consent_dialog_shown", false);
}

} // namespace

SideMenu* SideMenu::create()
{
    auto* menu = new (std::nothrow) SideMenu();
    if (!menu || !menu->initWithFile("sidemenu1.png")) {
        log("%s: no image sidemenu1.png", kOwner);
        delete menu;
        return nullptr;
    }
    menu->autorelease();
    menu->_game = Game::getInstance();
    menu->setScale(2.1f);
    menu->initOptions();
    menu->keepPanelTouches();
    return menu;
}

void SideMenu::onEnter()
{
    Sprite::onEnter();
    _shownX = _earlierX = getPositionX();
    scheduleUpdate();
}

void SideMenu::update(float)
{
    // After the frame's actions: the x this frame shows, and the one the frame before showed.
    _earlierX = _shownX;
    _shownX = getPositionX();
}

void SideMenu::keepPanelTouches()
{
    // The buttons, drawn above the panel, are asked first; a touch that begins anywhere else on
    // the panel, or where its slide is taking it, ends here, so the screen beneath cannot answer
    // what the panel covers or is about to cover. That holds from the tap that opens it until it
    // has left again, and for a frame after it has left.
    auto* panel = EventListenerTouchOneByOne::create();
    panel->setSwallowTouches(true);
    panel->onTouchBegan = [this](Touch* touch, Event*) {
        if (!_shown && _slides == 0 && _earlierX == getPositionX()) {
            return false;
        }
        const Node* parent = getParent();
        const Vec2 at = parent ? parent->convertToNodeSpace(touch->getLocation()) : touch->getLocation();
        return claimedArea().containsPoint(at);
    };
    _eventDispatcher->addEventListenerWithSceneGraphPriority(panel, this);
}

Rect SideMenu::claimedArea() const
{
    // A touch is handled once the frame that was being made as it came is done, so the player
    // aimed it at the frame before: where that frame showed the panel is the panel's too. On a
    // busy machine one frame can take the closing panel most of its way. The slides move it
    // along x only.
    const float x = getPositionX();
    float left = std::min(x, _earlierX);
    float right = std::max(x, _earlierX);
    if (_slides > 0) {
        left = std::min(left, _restX);
        right = std::max(right, _restX);
    }
    Rect area = getBoundingBox();
    area.origin.x += left - x;
    area.size.width += right - left;
    return area;
}

ui::ImageView* SideMenu::addButton(const std::string& frame, const std::string& name, float y)
{
    ui::ImageView* button = screen::addFrameButton(_options, kOwner, frame, name, Vec2(75, y));
    if (button) {
        button->setScale(0.4f);
        button->setAnchorPoint(Vec2(0, 0.5f));
    }
    return button;
}

void SideMenu::initOptions()
{
    const Size visible = Director::getInstance()->getVisibleSize();
    const float top = getContentSize().height - (visible.height / visible.width > 1.9f ? 50.0f : 0.0f);
    if (ui::ImageView* close = addButton("menu_close.png", "close", top - 100)) {
        close->addClickEventListener([this](Ref*) {
            if (hasArrived()) {
                hide("");
            }
        });
    }
    const Entry entries[] = {{"buy_coins", "menu_buy_coins.png"},
                             {"more_apps", "menu_more_apps.png"},
                             {"rate", "menu_rate.png"},
                             {"sound", soundFrame(_game->isSoundOn())},
                             {"data", "menu_data_settings.png"}};
    // The data entry is the way to the data settings, which only a player asked for consent has.
    const int count = consentShown() ? 5 : 4;
    for (int index = 0; index < count; ++index) {
        if (ui::ImageView* button = addButton(entries[index].frame, entries[index].name, top - 150 - 45.0f * index)) {
            button->addClickEventListener([this](Ref* sender) { onEntryClicked(sender); });
        }
    }
    enableButtons(hasArrived());
}

ui::ImageView* SideMenu::entry(const std::string& name) const
{
    return dynamic_cast<ui::ImageView*>(_options->getChildByName(name));
}

void SideMenu::show()
{
    if (_shown) {
        return;
    }
    slide(0.25f, -kSlide, nullptr);
    _shown = true;
    _game->playSound(kWindowSound);
    PlatformBridge::haptic(1);
    PlatformBridge::hideBannerAd();
}

void SideMenu::hide(const std::string& name)
{
    _options->setName(name);
    if (!_shown) {
        return;
    }
    _game->playSound(kWindowSound);
    PlatformBridge::haptic(1);
    slide(0.2f, kSlide, [this] { afterSlide(); });
    _shown = false;
}

void SideMenu::slide(float seconds, float dx, const std::function<void()>& then)
{
    if (_slides == 0) {
        _restX = getPositionX();
    }
    _restX += dx;
    ++_slides;
    enableButtons(false);
    auto* ended = CallFunc::create([this, then] {
        slideEnded();
        if (then) {
            then();
        }
    });
    runAction(Sequence::create(MoveBy::create(seconds, Vec2(dx, 0)), ended, nullptr));
}

void SideMenu::slideEnded()
{
    --_slides;
    enableButtons(hasArrived());
}

void SideMenu::enableButtons(bool enabled)
{
    // A disabled button lets a touch through to the panel, which keeps it.
    for (Node* child : _options->getChildren()) {
        if (auto* button = dynamic_cast<ui::Widget*>(child)) {
            button->setEnabled(enabled);
        }
    }
}

void SideMenu::onEntryClicked(Ref* sender)
{
    // A touch that began before a slide may still end on its button.
    if (!hasArrived()) {
        return;
    }
    auto* button = static_cast<ui::ImageView*>(sender);
    const std::string name = button->getName();
    if (name != "sound") {
        hide(name);
        return;
    }
    const bool on = !_game->isSoundOn();
    _game->setSoundOn(on);
    button->loadTexture(soundFrame(on), ui::Widget::TextureResType::PLIST);
    if (on) {
        _game->playSound(screen::kClickSound);
    }
}

void SideMenu::afterSlide()
{
    const std::string& choice = _options->getName();
    // The screen changes only while its screen is still the one on stage.
    if (choice == "buy_coins" && screen::canLeave(this)) {
        screen::pushForward(ShopScene::createScene());
    } else if (choice == "rate") {
        PlatformBridge::requestReview();
    } else if (choice == "more_apps") {
        PlatformBridge::openDeveloperPage();
    } else if (choice == "data" && consentShown() && screen::canLeave(this)) {
        screen::pushForward(DataSettingsScene::createScene());
    }
}
