/*
 * Asks the player to accept the terms and then to answer the ad consent question, or starts
 * directly at the second. Both pages share one layer and one builder, which turns a constant
 * record of texts, sizes and button names into child nodes. Those names come back in the click
 * handler, which decides the next step. Accepting the terms rebuilds the layer as the second page;
 * either answer there goes to the bridge, clears the stored terms flag and leads to the home
 * scene.
 */
#include "game/PrivacyScene.h"

#include "foundation/Log.h"
#include "foundation/UserDefault.h"
#include "game/Game.h"
#include "game/HomeScene.h"
#include "game/PlatformBridge.h"
#include "game/ScreenParts.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "ui/ImageView.h"
#include "ui/WebView.h"

#include <new>

using namespace kite;

namespace {

constexpr const char* kOwner = "PrivacyScene";
constexpr const char* kFont = "fonts/Roboto-Bold.ttf";
const Color3B kTitleColour(77, 77, 77);
const Color3B kTextColour(106, 106, 106);

} // namespace

// What differs between the two pages; the rest of the layout is fixed in buildPage. The text
// pointers refer to literals, so nothing here is freed. The two button names must match those
// tested in onButtonClicked, or their clicks do nothing.
struct PrivacyScene::Page {
    const char* title;
    const char* path;
    const char* textAbove; // null for none
    const char* textBelow;
    float textBelowSize;
    float textBelowFactor; // of 0.11 w, above 0.11 h
    float webViewHeightCut; // of w
    const char* declineName;
    const char* acceptName;
    bool finishedCallback;
};

Scene* PrivacyScene::createScene(int startWithAdConsent)
{
    auto* layer = new (std::nothrow) PrivacyScene();
    if (!layer) {
        return nullptr;
    }
    // Set before init, which picks the first page from it.
    layer->_startWithAdConsent = startWithAdConsent != 0;
    if (!layer->init()) {
        delete layer;
        return nullptr;
    }
    layer->autorelease();
    return screen::sceneOf(layer, "PrivacyScene");
}

bool PrivacyScene::init()
{
    if (!initWithColor(Color4B(255, 255, 255, 255))) {
        return false;
    }
    if (_startWithAdConsent) {
        showAdConsent();
    } else {
        showTermsAndConditions();
    }
    return true;
}

void PrivacyScene::showTermsAndConditions()
{
    static const Page terms{"Terms & Conditions",
                            "/license",
                            nullptr,
                            "We want you to know how our service works and why we need your\n"
                            "registration details. If you do not comply with these new terms we\n"
                            "unfortunately cannot allow you to play the game. By agreeing,you\n"
                            "confirm you are over the age of 16 and accept our Terms of Use.",
                            20,
                            0.6f,
                            0,
                            "terms_decline",
                            "terms_accept",
                            true};
    // Nothing is removed first, unlike in showAdConsent, because init calls this on a layer that
    // is still empty.
    _showsAdConsent = false;
    buildPage(terms);
}

void PrivacyScene::showAdConsent()
{
    static const Page advertising{"Ad Consent",
                                  "/ad_consent",
                                  "This app personalizes your advertising experience. Below is\n"
                                  "a list of partners we use to provide relevant advertising messages.",
                                  "By agreeing below, you are consenting to allow us to share your data\n"
                                  "with our advertising partners in order to provide you with personalized\n"
                                  "advertisements. I understand that I can withdraw my consent at any\n"
                                  "time from within the Data Settings of the game.",
                                  18,
                                  0.44f,
                                  0.09f,
                                  "decline",
                                  "accept",
                                  false};
    // The advertising page replaces the terms page in place.
    removeAllChildrenWithCleanup(true);
    // The removal above may have destroyed the view, so the pointer is dropped before the page is
    // rebuilt.
    _webView = nullptr;
    _showsAdConsent = true;
    buildPage(advertising);
}

void PrivacyScene::buildPage(const Page& page)
{
    const Size visible = Director::getInstance()->getVisibleSize();
    const float w = visible.width;
    const float h = visible.height;
    if (LayerColor* white = LayerColor::create(Color4B(255, 255, 255, 255))) {
        addChild(white);
    }
    // The title's centre lies 6.5% of the height below the top: at 1136 high, 73.84 down, at
    // 1062.16.
    const float titleY = h - 0.1f * h * 0.65f;
    screen::addLabel(this, kOwner, page.title, kFont, 56, Vec2(w / 2, titleY), kTitleColour, Size(),
                     TextHAlignment::CENTER);

    _webView = experimental::ui::WebView::create();
    if (_webView) {
        _webView->setAnchorPoint(Vec2(0.5f, 0));
        // The anchor is at the bottom centre, so this is the lower edge. At 640 by 1136 it is 70.4
        // + 124.96 + 40 = 235.36, which leaves the strip below for the text and the buttons.
        _webView->setPosition(Vec2(w / 2 + 8, 0.11f * w + 0.11f * h + 40));
        // The upper edge ends 40 under the top tenth of the screen. At 640 by 1136 the terms view
        // is 747.04 high and ends at 982.4; the ad consent page cuts 57.6 more, ending at 924.8,
        // to make room for the text above it.
        _webView->setContentSize(
            Size(0.9f * w, h - 0.1f * h - 0.11f * h - 0.11f * w - 80 - page.webViewHeightCut * w));
        _webView->setBackgroundTransparent();
        _webView->setScalesPageToFit(true);
        // Addresses with this scheme go to the callback below instead of loading inside the view.
        _webView->setJavascriptInterfaceScheme("http");
        _webView->setOnJSCallback([](experimental::ui::WebView*, const std::string& url) {
            // Links of the pages open in the browser, outside the game.
            Application::getInstance()->openURL(url);
        });
        if (page.finishedCallback) {
            _webView->setOnDidFinishLoading([](experimental::ui::WebView*, const std::string&) {});
        }
        const std::string host = PlatformBridge::privacyPageHost();
        // Without a host the view stays blank, but the texts and buttons are still built, so the
        // player can answer.
        if (host.empty()) {
            log("%s: no privacy page host is configured; %s is not loaded", kOwner, page.path);
        } else {
            _webView->loadURL(host + page.path);
        }
        addChild(_webView);
    }

    if (page.textAbove) {
        screen::addLabel(this, kOwner, page.textAbove, kFont, 20, Vec2(w / 2, titleY - 70), kTextColour, Size(),
                         TextHAlignment::CENTER);
    }
    // Sits between the button band and the web view. At 640 by 1136 the terms text is centred at
    // 42.24 + 124.96 = 167.2, and the longer-set ad consent text a little lower, at about 155.9.
    screen::addLabel(this, kOwner, page.textBelow, kFont, page.textBelowSize,
                     Vec2(w / 2, page.textBelowFactor * 0.11f * w + 0.11f * h), kTextColour, Size(),
                     TextHAlignment::CENTER);

    const auto onClick = [this](Ref* sender) { onButtonClicked(sender); };
    // The middle of the bottom band of 0.11 h. The two x factors, 0.28 and 0.72, add up to 1, so
    // the buttons mirror each other about the centre.
    const float buttonY = 0.055f * h;
    if (ui::ImageView* left = screen::addFrameButton(this, kOwner, "decline.png", page.declineName,
                                                      Vec2(0.28f * w, buttonY))) {
        left->addClickEventListener(onClick);
    }
    if (ui::ImageView* right = screen::addFrameButton(this, kOwner, "rounded_accept.png", page.acceptName,
                                                       Vec2(0.72f * w, buttonY))) {
        right->addClickEventListener(onClick);
    }
}

ui::ImageView* PrivacyScene::button(const std::string& name) const
{
    // Null when the current page has no such button: once the ad consent page is up, the terms
    // names find nothing.
    return dynamic_cast<ui::ImageView*>(getChildByName(name));
}

void PrivacyScene::onButtonClicked(Ref* sender)
{
    const std::string name = static_cast<Node*>(sender)->getName();
    Game* game = Game::getInstance();
    if (name == "terms_accept") {
        game->playSound(screen::kClickSound);
        // Removes the very button whose click is being handled, so nothing after this call may use
        // sender.
        showAdConsent();
    } else if (name == "terms_decline") {
        game->playSound(screen::kClickSound);
        // Declining stores nothing and keeps the page up, so the player can still accept.
        MessageBox("If you do not comply with these new terms, we unfortunately cannot allow you to play the game.",
                   "");
    } else if ((name == "accept" || name == "decline") && screen::canLeave(this)) {
        // One answer only: a finger on each button gives two clicks in one frame.
        PlatformBridge::setConsent(name == "accept" ? 1 : 0);
        finish();
    }
}

void PrivacyScene::finish()
{
    Game::getInstance()->playSound(screen::kClickSound);
    UserDefault* store = UserDefault::getInstance();
    // Cleared only after the final answer: a player who accepts the terms and quits on the second
    // page leaves the flag as it was.
    store->setBoolForKey("show_terms", false);
    store->flush();
    if (Scene* home = HomeScene::createScene()) {
        Director::getInstance()->replaceScene(home);
    }
}
