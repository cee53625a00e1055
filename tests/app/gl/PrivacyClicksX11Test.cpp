// The privacy pages in a real X11 window (Xvfb, SDL's x11 driver), clicked as a player's mouse
// clicks them: pointer events made by the X server's test extension, the page a native child
// window of the game window. The pointer comes to each button straight from the page, as a player
// who has read it moves, and each click must act at once. The real shell runs in process; the
// content server serves /license and /ad_consent over TLS.
#include "app/AppDelegate.h"
#include "game/DataSettingsScene.h"
#include "game/PrivacyScene.h"
#include "host/display/AlertView.h"
#include "host/display/Xvfb.h"
#include "host/display/WindowSystem.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/Sprite.h"
#include "ui/ImageView.h"
#include "ui/WebView.h"

#include "app/ScreenSession.h"
#include "app/X11Mouse.h"
#include "host/ContentServer.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <functional>
#include <vector>

#ifdef KITE_RESOURCE_BUNDLE

using namespace kite;
using namespace screens_test;

namespace {

AppDelegate s_application;
host::Xvfb* s_x = nullptr; // ends with the process, after the shell
ScratchDir* s_fixtures = nullptr;
ContentServer* s_server = nullptr;

class X11Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        s_x = new host::Xvfb;
        ASSERT_TRUE(s_x->start("640x800", true)) << "Xvfb is needed for the game window: " << s_x->error();
        ::setenv("DISPLAY", s_x->display().c_str(), 1);
        s_fixtures = new ScratchDir;
        s_server = new ContentServer(s_fixtures->str());
        launchShell("360x720@1", {{"SDL_VIDEODRIVER", "x11"},
                                  {"HOST_ADS", "interstitial=none"},
                                  {"HOST_TLS_CA_FILE", ContentServer::caFile()},
                                  {"HOST_NET_TIMEOUT", "30"},
                                  {"HOST_PRIVACY_HOST", s_server->first()},
                                  {"HOST_ENGINE_WAIT", "30"}});
    }
    void TearDown() override
    {
        delete s_server;
        delete s_fixtures;
    }
};
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new X11Environment);

// The point at fractions (fx, fy) of the node's box, in design units.
Vec2 pointIn(const Node* node, float fx, float fy)
{
    const Rect box = node->getBoundingBox();
    return node->getParent()->convertToWorldSpace(
        Vec2(box.origin.x + fx * box.size.width, box.origin.y + fy * box.size.height));
}

PrivacyScene* privacyScreen()
{
    return screenLayer<PrivacyScene>();
}

bool heard(const std::string& event, const std::string& url)
{
    return contains(recordSinceMark(event, {"url"}), event + " url=" + url);
}

} // namespace

TEST(PrivacyClicksX11, EachButtonActsAtTheFirstClickAtAnyPointComingFromThePage)
{
    X11Mouse mouse;
    ASSERT_TRUE(mouse.ready());
    enum class Page { Terms, AdConsent, ChangeConsent };
    struct Case {
        const char* name;
        Page page;
        const char* button;
        std::vector<Vec2> points;
    };
    // The click lands where the X server put it on every button alike: ten points spread over
    // one button, edges included, and the centre and an edge of each other. The terms page's
    // Decline leaves its page up, so its ten clicks need one page load.
    const std::vector<Vec2> spread = {{0.5f, 0.5f}, {0.1f, 0.5f}, {0.9f, 0.5f}, {0.3f, 0.2f}, {0.7f, 0.8f},
                                      {0.2f, 0.8f}, {0.8f, 0.2f}, {0.5f, 0.15f}, {0.5f, 0.85f}, {0.4f, 0.6f}};
    for (const Case& c : {Case{"terms page, decline", Page::Terms, "terms_decline", spread},
                          Case{"terms page, accept", Page::Terms, "terms_accept", {{0.5f, 0.5f}, {0.9f, 0.5f}}},
                          Case{"ad-consent page, accept", Page::AdConsent, "accept", {{0.5f, 0.5f}, {0.5f, 0.85f}}},
                          Case{"ad-consent page, decline", Page::AdConsent, "decline", {{0.5f, 0.5f}, {0.1f, 0.5f}}},
                          Case{"change consent, accept", Page::ChangeConsent, "accept", {{0.5f, 0.5f}, {0.8f, 0.2f}}},
                          Case{"change consent, decline", Page::ChangeConsent, "decline", {{0.5f, 0.5f}, {0.2f, 0.8f}}}}) {
        SCOPED_TRACE(c.name);
        const std::string path = c.page == Page::Terms ? "/license" : "/ad_consent";
        PrivacyScene* privacy = nullptr; // the page still up from the last click
        for (const Vec2& at : c.points) {
            SCOPED_TRACE("at " + std::to_string(at.x) + ", " + std::to_string(at.y) + " of the button");
            if (!privacy) {
                setPlayer(0);
                markRecord();
                if (c.page == Page::ChangeConsent) {
                    show(plainScene("GameScene"));
                    director()->pushScene(DataSettingsScene::createScene());
                    ASSERT_TRUE(runUntil([] { return screenLayer<DataSettingsScene>() != nullptr; }));
                    mouse.moveTo(pointIn(screenLayer<DataSettingsScene>()->changeConsentRow(), 0.5f, 0.5f));
                    mouse.click();
                    ASSERT_TRUE(runUntil([] { return privacyScreen() != nullptr; })) << "Change Consent opens the page";
                } else {
                    show(PrivacyScene::createScene(c.page == Page::AdConsent ? 1 : 0));
                }
                privacy = privacyScreen();
                ASSERT_NE(privacy, nullptr);
                ASSERT_TRUE(runUntil([&] { return heard("web.finish", s_server->first() + path); }));
            }
            // The player reads the page, the pointer over its window.
            mouse.moveTo(pointIn(privacy->webView(), 0.5f, 0.5f));
            ASSERT_TRUE(runUntil([&] { return mouse.overChildWindow(); })) << "the page shows in its own window";

            mouse.moveTo(pointIn(privacy->button(c.button), at.x, at.y));
            mouse.click();
            std::function<bool()> acted;
            if (std::string(c.button) == "terms_accept") {
                acted = [privacy] { return privacyScreen() == privacy && privacy->showsAdConsent(); };
            } else if (std::string(c.button) == "terms_decline") {
                acted = [] { return !visibleAlertText().empty(); };
            } else {
                acted = [] { return !recordSinceMark("ads.setConsent").empty(); };
            }
            // A click acts in the frame that takes it in: two frames after the game has seen
            // the pointer past it are enough.
            ASSERT_TRUE(runUntil(mouse.markSeen())) << "the game sees the pointer";
            const unsigned seen = director()->getTotalFrames();
            ASSERT_TRUE(runUntil([&] { return acted() || director()->getTotalFrames() >= seen + 2; }));
            const bool firstClick = acted();
            EXPECT_TRUE(firstClick) << "the click did nothing";
            if (host::ui::visibleAlert()) {
                host::ui::tapAlertButton(0);
                settle();
                ASSERT_TRUE(runUntil([] { return host::ui::visibleAlert() == nullptr; }));
            }
            if (!firstClick) {
                break; // one ignored click tells
            }
            if (c.page != Page::Terms) {
                ASSERT_TRUE(runUntil([] { return director()->getRunningScene()->getName() == "HomeScene"; }));
                EXPECT_EQ(recordSinceMark("ads.setConsent", {"consent"}),
                          (std::vector<std::string>{std::string("ads.setConsent consent=") +
                                                    (std::string(c.button) == "accept" ? "1" : "0")}));
            }
            if (std::string(c.button) != "terms_decline") {
                privacy = nullptr; // the page went, or another took its place
            }
        }
    }
}

#endif
