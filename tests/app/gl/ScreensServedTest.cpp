// The screens that reach a server, on the real shell in process: a notched 360 x 720 screen
// (device class 4, design 640 x 1280), with tools/content-server over TLS on 127.0.0.1 as both
// content servers, serving a small archive of pack 1 made here, and as the privacy pages' host
// (its /license and /ad_consent pages, in the real web view).
#include "app/AppDelegate.h"
#include "foundation/NotificationCenter.h"
#include "game/DataSettingsScene.h"
#include "game/DownloadLevelsScene.h"
#include "game/LevelHelper.h"
#include "game/PlatformBridge.h"
#include "game/PrivacyScene.h"
#include "platform/FileUtils.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/ProgressTimer.h"
#include "scene/sprites/Sprite.h"
#include "ui/ImageView.h"
#include "ui/WebView.h"

#include "app/PackFixture.h"
#include "app/ScreenSession.h"
#include "foundation/LogCapture.h"
#include "host/ContentServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#ifdef KITE_RESOURCE_BUNDLE

using namespace kite;
using namespace screens_test;

namespace {

// One application object and one launched shell serve the whole process, so the tests here share
// the director, the store and the server. Each test sets the player and the stored keys it depends
// on instead of counting on a fresh start.
AppDelegate s_application;
// Both pointers are null until the environment's SetUp has run, so only code that runs inside a
// test may use them.
ScratchDir* s_fixtures = nullptr;
ContentServer* s_server = nullptr;

// Google Test calls SetUp once before the first test and TearDown once after the last one.
class ServedEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The order matters: the server is given the folder's path, and the shell's settings below
        // need the server's addresses.
        s_fixtures = new ScratchDir;
        s_server = new ContentServer(s_fixtures->str());
        launchShell("360x720@1", {{"HOST_ADS", "interstitial=none"},
                                  {"HOST_TLS_CA_FILE", ContentServer::caFile()},
                                  {"HOST_NET_TIMEOUT", "30"},
                                  {"HOST_REACHABILITY", "wifi"},
                                  {"HOST_CONTENT_SERVER_1", s_server->first()},
                                  {"HOST_CONTENT_SERVER_2", s_server->second()},
                                  {"HOST_PRIVACY_HOST", s_server->first()},
                                  {"HOST_ENGINE_WAIT", "30"}});
        // The temporary stream closes at the end of this statement, so the archive is complete on
        // disk before a test can ask for it. Its name has to match the request path that the
        // download test expects.
        std::ofstream(s_fixtures->str() + "/pack1_v2.zip", std::ios::binary) << packArchiveFor(100);
    }
    void TearDown() override
    {
        // The server goes before the folder it was given.
        delete s_server;
        delete s_fixtures;
    }
};
// The call runs while globals are initialised, before the tests start. Google Test owns the
// environment and deletes it, so nothing here may do so.
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new ServedEnvironment);

// Records what the bar shows at each progress notification. It holds its own reference to the bar,
// which must not be null, so the bar stays readable when the download screen gives way to the
// gameplay screen.
class BarWatch : public Ref {
public:
    explicit BarWatch(ProgressTimer* bar) : _bar(bar) { _bar->retain(); }
    ~BarWatch() override { _bar->release(); }
    // The argument is ignored on purpose: the notification carries a number cast to a pointer, not
    // an object, and must not be dereferenced.
    void onProgress(Ref*) { shown.push_back(_bar->getPercentage()); }
    std::vector<float> shown;

private:
    ProgressTimer* _bar;
};

std::string writable()
{
    return FileUtils::getInstance()->getWritablePath();
}

} // namespace

// Drives a whole download with one tap: frames run until the gameplay screen is up, then the
// recorded bar values, the server's request list and the unpacked folder are checked.
TEST(ScreensServed, DownloadFillsTheBarFromTheServerThenPlays)
{
    s_server->reset();
    // A slow line, so the reports reach the screen apart however busy the machine is.
    s_server->control("pace=0.01");
    setPlayer(100);
    // The error_code overloads turn a folder that cannot be opened into an empty range instead of
    // an exception. The folder is emptied because a sheet list from an earlier run would satisfy
    // the check at the end without any download.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(writable(), ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
    // The stored counter decides which server is asked first; with 1 it is the second one, whose
    // paths begin with /Plovix.
    UserDefault::getInstance()->setIntegerForKey("cdn-counter", 1);
    show(DownloadLevelsScene::createScene());
    DownloadLevelsScene* download = screenLayer<DownloadLevelsScene>();
    ASSERT_NE(download, nullptr);
    // The bar as each progress report leaves it (this observer comes after the screen's).
    BarWatch watch(download->progressBar());
    __NotificationCenter::getInstance()->addObserver(&watch, KITE_CALLFUNCO_SELECTOR(BarWatch::onProgress),
                                                     DOWNLOAD_PROGRESS_NOTIFICATION, nullptr);
    tapNode(download->downloadButton());
    // The transfer needs real time while the screens advance by frames, so each turn does both.
    // Running out of the 60 seconds only ends the loop; the scene name check after it reports the
    // failure.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (director()->getRunningScene()->getName() != "GameScene" && std::chrono::steady_clock::now() < end) {
        run(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The watch lives on this function's stack, so it has to be unregistered before it goes out of
    // scope, or a later notification would call a dead object.
    __NotificationCenter::getInstance()->removeObserver(&watch, DOWNLOAD_PROGRESS_NOTIFICATION);
    const std::vector<float>& shown = watch.shown;
    settle();
    EXPECT_EQ(director()->getRunningScene()->getName(), "GameScene");

    // Counts the values strictly between the ends. A history of 0, 25, 60, 99 gives 3, because the
    // 0 does not count; a bar that jumps straight to its end gives 0 and fails.
    int between = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        between += shown[i] > 0 && shown[i] < 100;
        if (i > 0) {
            EXPECT_GE(shown[i], shown[i - 1]) << "the bar never goes back";
        }
    }
    EXPECT_GE(between, 3) << "the bar takes several values on the way";
    const std::vector<ContentServer::Request> requests = s_server->requests();
    // An assertion, because the next line reads the first element. Exactly one request also shows
    // that the other server was never tried.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/Plovix/pack1_v2.zip") << "the first attempt goes to the second server";
    s_server->reset();
    EXPECT_TRUE(std::filesystem::exists(writable() + LevelHelper::getInstance()->getString(100, "folder") +
                                        "/sheet0.plist"));
    // The gameplay screen's banner goes, as leaving it for another screen takes it away.
    PlatformBridge::hideBannerAd();
    settle();
}

// ---- privacy -------------------------------------------------------------------------------

namespace {

// Looks only at what was recorded since the last markRecord, so a test must set the mark before
// the step whose event it waits for.
bool heard(const std::string& event, const std::string& url)
{
    return contains(recordSinceMark(event, {"url"}), event + " url=" + url);
}

// The page's load ended one way or the other (a refused connection finishes on an empty page).
bool pageEnded()
{
    return !recordSinceMark("web.finish").empty() || !recordSinceMark("web.fail").empty();
}

PrivacyScene* privacyScreen()
{
    return screenLayer<PrivacyScene>();
}

// The last native frame the web view was given, "x y w h" in points rounded to a tenth.
std::string lastWebFrame()
{
    const std::vector<std::string> frames = recordSinceMark("web.frame", {"x", "y", "w", "h"});
    // A text that no expected frame can equal, so a view that was never placed fails the
    // comparison readably.
    if (frames.empty()) {
        return "(none)";
    }
    // The event name is cut off, which leaves fields such as "w=324.04"; the part after the equals
    // sign is parsed and rounded to "324.0".
    std::istringstream in(frames.back().substr(std::string("web.frame").size()));
    std::string out;
    for (std::string field; in >> field;) {
        char rounded[32];
        std::snprintf(rounded, sizeof rounded, "%.1f", std::stod(field.substr(field.find('=') + 1)));
        out += (out.empty() ? "" : " ") + std::string(rounded);
    }
    return out;
}

std::string pageHost()
{
    return s_server->first();
}

// The expected frame of the page's web view on this 360 x 720 screen (640 x 1280 design units
// at 0.5625 points each): 0.9 w wide from x = w / 2 + 8, bottom at 0.11 w + 0.11 h + 40.
std::string expectedWebFrame(bool advertising)
{
    const float w = 640;
    const float h = 1280;
    // For the terms page this is 1280 - 128 - 140.8 - 70.4 - 80 = 860.8 units, with the bottom at
    // 251.2. The advertising page is 57.6 units shorter and keeps the same bottom, so its top edge
    // moves down.
    const float height = h - 0.1f * h - 0.11f * h - 0.11f * w - 80 - (advertising ? 0.09f * w : 0);
    const float bottom = 0.11f * w + 0.11f * h + 40;
    const float k = 360.0f / 640;
    char text[64];
    // Native frames count y from the top, hence h - bottom - height. The results are "22.5 94.5
    // 324.0 484.2" for the terms and "22.5 126.9 324.0 451.8" for advertising, in the same
    // one-decimal format as lastWebFrame so the texts can be compared.
    std::snprintf(text, sizeof text, "%.1f %.1f %.1f %.1f", (w / 2 + 8 - 0.45f * w) * k, (h - bottom - height) * k,
                  0.9f * w * k, height * k);
    return text;
}

} // namespace

TEST(ScreensServed, PrivacyTermsDeclineStaysAcceptBuildsTheAdvertisingPageInPlace)
{
    setPlayer(0);
    // The mark is set before the screen exists, so the load that starts with the screen is inside
    // the record.
    markRecord();
    show(PrivacyScene::createScene(0));
    PrivacyScene* privacy = privacyScreen();
    ASSERT_NE(privacy, nullptr);
    ASSERT_TRUE(runUntil([] { return heard("web.finish", pageHost() + "/license"); })) << "the terms page loads";
    EXPECT_EQ(lastWebFrame(), expectedWebFrame(false));

    tapNode(privacy->button("terms_decline"));
    // The text before the bar is the alert's title, which is empty here; the message follows it.
    EXPECT_EQ(visibleAlertText(),
              "|If you do not comply with these new terms, we unfortunately cannot allow you to play the game.");
    host::ui::tapAlertButton(0);
    settle();
    EXPECT_EQ(privacyScreen(), privacy);
    EXPECT_FALSE(privacy->showsAdConsent());

    // A new mark keeps the terms page's frame out of lastWebFrame, so the check below needs a
    // frame given for the advertising page.
    markRecord();
    tapNode(privacy->button("terms_accept"));
    // No frames are run between the tap and these checks: the page has to change within the tap.
    EXPECT_EQ(privacyScreen(), privacy) << "the same layer";
    EXPECT_TRUE(privacy->showsAdConsent());
    EXPECT_EQ(privacy->button("terms_accept"), nullptr);
    EXPECT_NE(privacy->button("accept"), nullptr);
    ASSERT_TRUE(runUntil([] { return heard("web.finish", pageHost() + "/ad_consent"); }));
    EXPECT_EQ(lastWebFrame(), expectedWebFrame(true));
    // Accepting the terms alone must not be passed on as an answer about advertising.
    EXPECT_TRUE(recordSinceMark("ads.setConsent").empty());
}

// Gives both answers from three starting points and checks the scene stack, the single call to the
// ad service and the stored keys after each.
TEST(ScreensServed, PrivacyAnswersReachTheAdServiceAndReplaceOnlyTheTop)
{
    enum class From { Alone, PushedOver, DataSettings };
    struct Case {
        const char* name;
        From from;
        const char* button;
        const char* consent;
    };
    for (const Case& c : {Case{"alone, accept", From::Alone, "accept", "1"},
                          Case{"alone, decline", From::Alone, "decline", "0"},
                          Case{"pushed over, accept", From::PushedOver, "accept", "1"},
                          Case{"pushed over, decline", From::PushedOver, "decline", "0"},
                          Case{"from data settings, accept", From::DataSettings, "accept", "1"},
                          Case{"from data settings, decline", From::DataSettings, "decline", "0"}}) {
        SCOPED_TRACE(c.name);
        setPlayer(0);
        // Starts as true so that the check below proves the answer cleared it. The defaults used
        // when reading back, true and -1, are values that would fail, so a key that was never
        // written is noticed too.
        UserDefault::getInstance()->setBoolForKey("show_terms", true);
        Scene* below = nullptr; // the screen the privacy screen was pushed over
        if (c.from == From::Alone) {
            show(PrivacyScene::createScene(1));
        } else {
            show(plainScene("GameScene"));
            if (c.from == From::PushedOver) {
                below = director()->getRunningScene();
                director()->pushScene(PrivacyScene::createScene(1));
                run(0.05);
            } else {
                director()->pushScene(DataSettingsScene::createScene());
                run(0.05);
                tapNode(screenLayer<DataSettingsScene>()->changeConsentRow());
                settle();
            }
        }
        PrivacyScene* privacy = privacyScreen();
        ASSERT_NE(privacy, nullptr);
        EXPECT_TRUE(privacy->showsAdConsent());
        // Taken before the answer, because replacing the top keeps this number, while a push would
        // raise it by one and a pop lower it by one.
        const size_t depth = director()->getSceneStackSize();
        if (c.from == From::DataSettings) {
            EXPECT_EQ(depth, 1u) << "the gameplay screen went with the data settings";
        }
        markRecord();
        tapNode(privacy->button(c.button));
        settle();
        EXPECT_EQ(director()->getRunningScene()->getName(), "HomeScene");
        EXPECT_EQ(director()->getSceneStackSize(), depth) << "only the top is replaced";
        if (below) {
            // Popping the home screen must uncover the very scene object that lay below, not a new
            // one like it.
            director()->popScene();
            run(0.05);
            EXPECT_EQ(director()->getRunningScene(), below);
        }
        EXPECT_EQ(recordSinceMark("ads.setConsent", {"consent"}),
                  (std::vector<std::string>{std::string("ads.setConsent consent=") + c.consent}));
        EXPECT_FALSE(UserDefault::getInstance()->getBoolForKey("show_terms", true));
        EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey(PlatformBridge::kAdConsentKey, -1), std::stoi(c.consent));
    }
}

TEST(ScreensServed, PrivacyLinksOpenOutsideTheGame)
{
    for (int advertising : {0, 1}) {
        SCOPED_TRACE(advertising ? "advertising page" : "terms page");
        setPlayer(0);
        markRecord();
        show(PrivacyScene::createScene(advertising));
        PrivacyScene* privacy = privacyScreen();
        ASSERT_NE(privacy, nullptr);
        const std::string page = pageHost() + (advertising ? "/ad_consent" : "/license");
        // The page must have finished first, so that the address loaded next is handled as a step
        // away from a loaded page.
        ASSERT_TRUE(runUntil([&] { return heard("web.finish", page); }));
        // A partner's address, as a link on the page would ask for it.
        privacy->webView()->loadURL("http://127.0.0.1:9/partners?x=1");
        ASSERT_TRUE(runUntil([] { return heard("app.openURL", "http://127.0.0.1:9/partners?x=1"); }));
        // Extra frames before the negative checks give a wrongly accepted load time to show
        // itself.
        run(0.2);
        EXPECT_EQ(privacyScreen(), privacy);
        EXPECT_EQ(privacy->showsAdConsent(), advertising == 1);
        EXPECT_FALSE(heard("web.finish", "http://127.0.0.1:9/partners?x=1")) << "never shown in the game";
        EXPECT_TRUE(contains(recordSinceMark("web.decide", {"url", "result"}),
                             "web.decide url=http://127.0.0.1:9/partners?x=1 result=js"));
    }
}

// Both pages' buttons must work when the web view has nothing to show, either because the
// connection is refused or because there is no host to ask.
TEST(ScreensServed, PrivacyButtonsWorkWithoutAPage)
{
    struct Case {
        const char* name;
        const char* pageHost;
    };
    for (const Case& c : {Case{"the page fails to load", "https://127.0.0.1:1"}, Case{"no page host", ""}}) {
        SCOPED_TRACE(c.name);
        ::setenv("HOST_PRIVACY_HOST", c.pageHost, 1);
        setPlayer(0);
        markRecord();
        // Capturing starts before the screen is made, so a line logged while it is built is
        // counted.
        kite_test::LogCapture log;
        show(PrivacyScene::createScene(0));
        PrivacyScene* privacy = privacyScreen();
        ASSERT_NE(privacy, nullptr);
        // Without a host no load is started, so there is no event to wait for; a fixed time passes
        // and then the record must still be empty.
        if (*c.pageHost) {
            ASSERT_TRUE(runUntil(pageEnded));
        } else {
            run(0.2);
            EXPECT_TRUE(recordSinceMark("web.load").empty());
            EXPECT_EQ(std::count_if(log.lines().begin(), log.lines().end(),
                                    [](const std::string& line) { return line.find("privacy page host") != std::string::npos; }),
                      1);
        }
        tapNode(privacy->button("terms_accept"));
        EXPECT_TRUE(privacy->showsAdConsent());
        tapNode(privacy->button("decline"));
        settle();
        EXPECT_EQ(director()->getRunningScene()->getName(), "HomeScene");
        EXPECT_EQ(recordSinceMark("ads.setConsent", {"consent"}), (std::vector<std::string>{"ads.setConsent consent=0"}));
        ::setenv("HOST_PRIVACY_HOST", pageHost().c_str(), 1);
    }
}

#endif
