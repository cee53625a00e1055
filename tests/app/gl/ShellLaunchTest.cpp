// The real shell launched in process, once for this executable: headless on the virtual clock, a
// small notched screen (360 x 720 pixels at scale 1), a first launch in Germany, the settings
// from the generated bundle. The cases run in order on that one session.
#include "app/AppController.h"
#include "app/AppDelegate.h"
#include "app/NDKHelper.h"
#include "app/RootViewController.h"
#include "audio/AudioEngine.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefault.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerTouch.h"
#include "game/Game.h"
#include "game/GameScene.h"
#include "game/PlatformBridge.h"
#include "game/PrivacyScene.h"
#include "game/SplashScene.h"
#include "host/app/App.h"
#include "host/app/NotificationCenter.h"
#include "host/app/RunLoop.h"
#include "host/display/GLContext.h"
#include "host/display/WindowSystem.h"
#include "host/main/AppScript.h"
#include "host/services/AdMediation.h"
#include "platform/FileUtils.h"
#include "platform/ios/GLViewImpl.h"
#include "platform/ios/KTEAGLView.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "scene/nodes/TransitionScene.h"

#include "audio/AudioTestSupport.h"
#include "host/EnvOverride.h"
#include "host/RecordLines.h"
#include "host/ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifndef KITE_RESOURCE_BUNDLE

// Starts the application's controller inside the test process and checks what it does through two
// outputs: a record of named events and frames read back from the screen. A global environment
// prepares settings, clock and video, launches the controller and fills one session struct that
// the cases share. A typical case marks the record, calls the bridge or the host, turns the main
// loop for some seconds and compares the lines or pixels that followed. State carries from case to
// case, such as loaded ads, stored values, the scene on show and the capture switch, so the order
// of the cases is part of the test. Without the resource bundle macro, a single skipped case is
// built instead.
TEST(ShellLaunch, NeedsTheGeneratedBundle)
{
    GTEST_SKIP() << "built without the resource generator (run tools/setup.sh)";
}

#else

using namespace kite;

namespace {

// Built during static initialisation, so it exists before the environment's SetUp calls launch.
AppDelegate s_application;

// Filled once by ShellEnvironment::SetUp and read by the cases after it.
struct Session {
    std::unique_ptr<ScratchDir> home;
    std::unique_ptr<RecordFile> record;
    AppController* controller = nullptr;
    std::vector<std::string> searchPathsBefore;
    // On the same scale as the times in the record: the consent prompt's time minus this value is
    // expected to be 3.0.
    double launchedAt = 0;
    // -1 means not yet activated. The first activation stores the serial of the last frame, and 0
    // there says that nothing had been presented.
    int framesAtActivation = -1;
};
Session s;

class ShellEnvironment : public ::testing::Environment {
public:
    // The order matters: settings and record come first, then clock and video, then the activation
    // observer and the frame capture, and the launch last, because the first case checks events
    // written during the launch itself. If the video fails to start, the fatal assertion leaves
    // SetUp before the launch and googletest runs none of the cases.
    void SetUp() override
    {
        audiotest::audioEnvironment(); // the wave output, before anything opens OpenAL
        s.home = std::make_unique<ScratchDir>();
        // Later expectations rest on these values: DE is the country of the scheduled consent
        // prompt, the 34 is the bottom inset under the banner, and the developer page comes back
        // word for word in the app.openURL line.
        const std::pair<const char*, std::string> settings[] = {
            {"SDL_VIDEODRIVER", "offscreen"}, {"HOST_SCREEN", "360x720@1"},   {"HOST_SAFE_AREA", "44,0,34,0"},
            {"HOST_REGION", "DE"},            {"HOST_HOME", s.home->str()},   {"HOST_BUNDLE", KITE_RESOURCE_BUNDLE},
            {"HOST_ATT", "2"},                {"HOST_DEVELOPER_PAGE", "https://127.0.0.1:9/developer/plovix"}};
        for (const auto& [name, value] : settings) {
            ::setenv(name, value.c_str(), 1);
        }
        // Values inherited from the calling environment would change the outcome. Three of these
        // are also set for a moment by later cases, which unset them again.
        for (const char* name : {"HOST_ADS", "HOST_AD_CLOSE", "HOST_AD_DURATION", "HOST_SERVICES", "HOST_ABSENT_CLASSES"}) {
            ::unsetenv(name);
        }
        // Must exist before the launch, or the first lines of the start order would be missing.
        s.record = std::make_unique<RecordFile>();
        // The gameplay screen the splash hands over to after 4 s plays its sounds; the capture
        // keeps to the lifecycle case's tone.
        UserDefault::getInstance()->setBoolForKey("sound", false);
        UserDefault::getInstance()->flush();
        host::setVirtualClock(true);
        ASSERT_TRUE(host::ui::initVideo());
        s.searchPathsBefore = FileUtils::getInstance()->getSearchPaths();
        // Registered before the launch because the activation is posted inside it. The observer
        // stays for the whole session, so the test for a negative value keeps the first reading
        // when the lifecycle case activates the application again.
        host::NotificationCenter::shared().addObserver(host::app::kDidBecomeActive, nullptr,
                                                       [](const void*, const host::NotificationInfo&) {
                                                           if (s.framesAtActivation < 0) {
                                                               s.framesAtActivation = host::test::lastFrame().serial;
                                                           }
                                                       });
        // Capture is on from the first frame so that the serial counts from the launch. The first
        // case turns it off at its end, and the case that calls present() turns it on again.
        host::test::captureEveryFrame(true);
        s.launchedAt = host::secondsSinceLaunch();
        s.controller = new AppController;
        host::app::launch(s.controller);
    }
};
// googletest owns the environment from here and runs its SetUp before the first case. The variable
// exists to make the registration happen during static initialisation.
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new ShellEnvironment);

RootViewController* root()
{
    return RootViewController::getRootView();
}

// Turns the main loop for this much virtual time. 1.0 / 60 gives one screen refresh, and 0 still
// lets work already waiting on the main queue run.
void run(double seconds)
{
    host::RunLoop::main().runFor(seconds);
}

// The record is kept whole for the session; cases read what came after their mark.
size_t s_mark = 0;
// The mark is a line count and so also the index of the next line: with 40 lines recorded, reading
// resumes at index 40. It stays where it is until the next call, and in the first case it is still
// 0, which covers the launch.
void markRecord()
{
    s_mark = s.record->lines().size();
}
// Takes lines of every thread, unlike mainLines. The prefix has to match at the start of the event
// name, and the empty default matches every line.
std::vector<RecordLine> linesSinceMark(const std::string& prefix = "")
{
    std::vector<RecordLine> out;
    const std::vector<RecordLine> all = s.record->lines();
    for (size_t i = s_mark; i < all.size(); ++i) {
        if (all[i].event.rfind(prefix, 0) == 0) {
            out.push_back(all[i]);
        }
    }
    return out;
}

// The lines the main thread wrote since the mark, "event k=v ..." with every field but the
// thread, keys in order.
std::vector<std::string> mainLines(const std::vector<std::string>& prefixes)
{
    std::vector<std::string> out;
    for (const RecordLine& line : linesSinceMark()) {
        bool wanted = false;
        for (const std::string& prefix : prefixes) {
            wanted = wanted || line.event.rfind(prefix, 0) == 0;
        }
        // Lines of service threads can fall between those of the main thread in varying order, so
        // leaving them out is what makes comparing exact lists possible.
        if (!wanted || line.thread() != "main") {
            continue;
        }
        std::string text = line.event;
        // A line app.badge with the fields n=0 and thread=main becomes "app.badge n=0".
        for (const auto& [key, value] : line.fields) {
            if (key != "thread") {
                text += " " + key + "=" + value;
            }
        }
        out.push_back(text);
    }
    return out;
}

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Rows run from the top, four bytes to a pixel, with no bounds check: in a 360 wide frame (5, 635)
// starts at byte (635 * 360 + 5) * 4 = 914420. The pointer is into the frame's own buffer, so the
// frame must outlive it.
const uint8_t* pixel(const host::test::Frame& frame, int x, int y)
{
    return &frame.rgba[(static_cast<size_t>(y) * static_cast<size_t>(frame.width) + static_cast<size_t>(x)) * 4];
}

// Each channel may differ by up to and including the tolerance, and alpha is not compared. At the
// default of 12 the ad's close button (82, 82, 92) cannot pass for its dark fill (26, 26, 31).
bool isColour(const uint8_t* p, int r, int g, int b, int tolerance = 12)
{
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

// A fresh frame, presented and read back.
const host::test::Frame& present()
{
    const int before = host::test::lastFrame().serial;
    // A changed serial is the sign of a new frame. After ten refreshes without one the loop gives
    // up, and the caller gets the previous frame.
    for (int i = 0; i < 10 && host::test::lastFrame().serial == before; ++i) {
        run(1.0 / 60);
    }
    // A reference to the host's latest frame, so callers that compare two frames copy the first
    // one before asking for the next.
    return host::test::lastFrame();
}

} // namespace

TEST(ShellLaunch, StartsInOrderAndLeavesTheEngineSetUp)
{
    const std::vector<std::string> expected = {
        "app.didFinishLaunching", "social.didFinishLaunching", "analytics.configure", "window.makeKeyAndVisible",
        "adnet.advertiserTracking", "ads.setUserId", "ads.init", "ads.loadInterstitial", "push.setDelegate",
        "attribution.launch", "shell.consentScheduled", "app.didBecomeActive", "app.badge",
        "attribution.requestTracking"};
    // Collects the first appearance of each expected event in record order and skips repeats and
    // unrelated events. A missing event or two swapped ones then make the lists differ.
    std::vector<std::string> seen;
    for (const RecordLine& line : s.record->lines()) {
        if (std::find(expected.begin(), expected.end(), line.event) != expected.end() &&
            std::find(seen.begin(), seen.end(), line.event) == seen.end()) {
            seen.push_back(line.event);
        }
    }
    EXPECT_EQ(seen, expected);
    const std::vector<std::string> lines = mainLines({"ads.setUserId", "ads.init", "attribution.launch", "app.badge",
                                                      "adnet.", "shell.consentScheduled"});
    // The user id is none because this is a first launch on an empty home folder; a later launch
    // on the same folder passes the kept attribution id.
    EXPECT_EQ(lines, (std::vector<std::string>{"adnet.advertiserTracking enabled=0", "ads.setUserId id=none",
                                               "ads.init key=1f2e3d4c units=rewardedvideo,interstitial,banner",
                                               "attribution.launch environment=production token=plovixtest01",
                                               "shell.consentScheduled country=DE", "app.badge n=0"}));

    Director* director = Director::getInstance();
    ASSERT_NE(root(), nullptr);
    auto* surface = dynamic_cast<KTEAGLView*>(root()->view());
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(director->getOpenGLView(), nullptr);
    EXPECT_EQ(director->getOpenGLView()->getEAGLView(), surface);
    const GLContextAttrs attrs = GLView::getGLContextAttrs();
    EXPECT_EQ((std::vector<int>{attrs.redBits, attrs.greenBits, attrs.blueBits, attrs.alphaBits, attrs.depthBits,
                                attrs.stencilBits, attrs.multisamplingCount}),
              (std::vector<int>{8, 8, 8, 8, 24, 8, 0}));
    EXPECT_EQ(surface->pixelFormat(), host::ui::GLSurface::kColorFormatRGBA8);
    EXPECT_EQ(surface->depthFormat(), 0x88F0u);
    EXPECT_FALSE(surface->multiSampling());
    EXPECT_EQ(root()->supportedInterfaceOrientations(), 2);

    // 720 / 360 is a ratio of 2, which falls in the class for the tallest screens. The design of
    // 640 x 1280 has the same shape, so one design unit is 0.5625 pixels both ways.
    EXPECT_EQ(Game::getInstance()->getDeviceClass(), 4);
    EXPECT_EQ(director->getOpenGLView()->getDesignResolutionSize().width, 640);
    EXPECT_EQ(director->getOpenGLView()->getDesignResolutionSize().height, 1280);
    // 2.5 is 1600 / 640: the width in the resource folder's name over the design width.
    EXPECT_FLOAT_EQ(director->getContentScaleFactor(), 2.5f);
    EXPECT_EQ(FileUtils::getInstance()->getSearchResolutionsOrder(), (std::vector<std::string>{"w1600/", ""}));
    EXPECT_EQ(FileUtils::getInstance()->getSearchPaths(), s.searchPathsBefore);

    // Both checks have to come before the loop turns: the launch itself presents nothing, and the
    // run below brings the first frame.
    EXPECT_EQ(s.framesAtActivation, 0) << "no frame before the application is active";
    EXPECT_EQ(host::test::lastFrame().serial, 0);
    run(1.0 / 60);
    const std::vector<RecordLine> active = s.record->lines("app.didBecomeActive");
    const std::vector<RecordLine> firstFrame = s.record->lines("gl.firstPresent");
    ASSERT_EQ(firstFrame.size(), 1u);
    // The extra millisecond is slack on top of the 16.7 ms of one refresh.
    EXPECT_LE(firstFrame[0].t - active[0].t, 1.0 / 60 + 0.001) << "the first frame within one refresh";
    ASSERT_NE(director->getRunningScene(), nullptr);
    EXPECT_EQ(director->getRunningScene()->getTag(), SplashScene::kSceneTag);
    host::test::captureEveryFrame(false);
}

// The launch handler's table of device classes, by the screen's shape.
TEST(ShellLaunch, DeviceClassAndDesignSizeFollowTheScreen)
{
    struct Case {
        float width, height;
        int deviceClass;
        float designHeight;
    };
    // Height over width decides the class: 2436 / 1125 = 2.17 gives 4, 1334 / 750 and 1136 / 640 =
    // 1.78 give 3, 1600 / 1000 = 1.6 gives 2, 960 / 640 = 1.5 gives 1 and 1024 / 768 = 1.33 gives
    // 0. The call takes just the two sizes, so these screens need no launch of their own.
    for (const Case& c : {Case{1125, 2436, 4, 1280}, Case{750, 1334, 3, 1136}, Case{640, 1136, 3, 1136},
                          Case{1000, 1600, 2, 1048}, Case{640, 960, 1, 960}, Case{768, 1024, 0, 854}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const AppDelegate::Design design = AppDelegate::designFor(c.width, c.height);
        EXPECT_EQ(design.deviceClass, c.deviceClass);
        EXPECT_EQ(design.height, c.designHeight);
    }
}

TEST(ShellLaunch, EachBridgeCallReachesItsService)
{
    run(1.5); // the first interstitial has loaded
    // The expected lines are the complete list the call may write on the main thread under the
    // service prefixes; an empty list means that it must write none.
    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<std::string> lines;
    };
    const std::vector<std::string> services = {"ads.", "analytics.", "attribution.", "haptic.", "review.",
                                               "app.openURL", "shell."};
    auto capped = [] { return PlatformBridge::isRewardedVideoCapped("ROLL_AGAIN") ? "capped" : "open"; };
    const std::vector<Case> cases = {
        {"showBannerAd, none loading", [] { PlatformBridge::showBannerAd(); },
         {"ads.loadBanner adaptive=1 height=0 size=SMART width=0"}},
        {"showFullscreenAd, ready", [] { PlatformBridge::showFullscreenAd("PUZZLE_EXIT"); },
         {"analytics.event name=interstitial_ad_view params={}", "attribution.event token=int002",
          "ads.showInterstitial placement=PUZZLE_EXIT"}},
        {"showFullscreenAd, not ready", [] { PlatformBridge::showFullscreenAd("PUZZLE_EXIT"); }, {}},
        {"showRewardedVideo, available", [] { EXPECT_TRUE(PlatformBridge::showRewardedVideo("EXPOSE_A_LETTER")); },
         {"analytics.event name=video_ad_view params={}", "attribution.event token=vid001",
          "ads.showRewarded placement=EXPOSE_A_LETTER"}},
        {"trackEvent", [] { PlatformBridge::trackEvent("puzzle_complete"); },
         {"analytics.event name=puzzle_complete params={}", "attribution.event token=puz003"}},
        {"setConsent 1, 0, 2",
         [] {
             // 1 is recorded as consent and 0 as none; the 2 is there to show that another value
             // also ends as consent=0.
             PlatformBridge::setConsent(1);
             PlatformBridge::setConsent(0);
             PlatformBridge::setConsent(2);
         },
         {"ads.setConsent consent=1", "ads.setConsent consent=0", "ads.setConsent consent=0"}},
        {"haptic 1, 2, 0, 3, -1",
         [] {
             // 1 and 2 select light and medium. 0, 3 and -1 all come out as heavy, which is the
             // fallback for the remaining levels.
             for (int level : {1, 2, 0, 3, -1}) {
                 PlatformBridge::haptic(level);
             }
         },
         {"haptic.impact style=light", "haptic.impact style=medium", "haptic.impact style=heavy",
          "haptic.impact style=heavy", "haptic.impact style=heavy"}},
        {"requestReview, class present", [] { PlatformBridge::requestReview(); }, {"review.request"}},
        {"requestReview, class absent",
         [] {
             ::setenv("HOST_ABSENT_CLASSES", "SKStoreReviewController", 1);
             // The setting is changed long after the launch and still takes effect, so the class
             // is looked up at the time of the call.
             PlatformBridge::requestReview();
             ::unsetenv("HOST_ABSENT_CLASSES");
         },
         {}},
        {"openDeveloperPage", [] { PlatformBridge::openDeveloperPage(); },
         {"app.openURL url=https://127.0.0.1:9/developer/plovix"}},
    };
    // The loop does not turn between a call and its check, nor between two entries. Each line must
    // therefore be written inside the call, and the second showFullscreenAd finds no interstitial
    // ready because the first has used it and no time has passed to load another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        markRecord();
        c.call();
        EXPECT_EQ(mainLines(services), c.lines);
    }
    // Written by the successful showRewardedVideo above; the refused one further down must leave
    // it alone.
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey("video_placement", ""), "EXPOSE_A_LETTER");

    // The service's answer on capping, and a video that is not available: nothing happens,
    // then or later, and the placement before stays stored.
    run(6);
    EXPECT_STREQ(capped(), "open");
    ::setenv("HOST_ADS", "cap.ROLL_AGAIN=0", 1);
    // The answer changes without a turn of the loop, so the setting is read at each question.
    EXPECT_STREQ(capped(), "capped");
    ::unsetenv("HOST_ADS");
    ASSERT_TRUE(host::test::runScriptText("at 0 ads rewarded-available 0\n"));
    run(0.1);
    // Marked after the script's change has run, so that lines about the availability itself do not
    // count against the refused video.
    markRecord();
    EXPECT_FALSE(PlatformBridge::showRewardedVideo("10_MORE_COINS"));
    run(5);
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey("video_placement", ""), "EXPOSE_A_LETTER");
    EXPECT_TRUE(mainLines({"ads.", "analytics."}).empty());
    // Checked over all threads, since the lines above cover just the main one.
    EXPECT_TRUE(linesSinceMark("ads.rewarded").empty());
    // Videos have to be available again for the case on removed ads, which expects both of its
    // calls to succeed.
    ASSERT_TRUE(host::test::runScriptText("at 0 ads rewarded-available 1\n"));

    // Hiding a shown banner: the strip goes at once, the banner on the main queue.
    ASSERT_NE(Director::getInstance()->getNotificationNode(), nullptr);
    markRecord();
    PlatformBridge::hideBannerAd();
    EXPECT_EQ(Director::getInstance()->getNotificationNode(), nullptr);
    EXPECT_TRUE(mainLines(services).empty());
    // No time passes, but the queued removal runs: first the banner is destroyed, then its size is
    // reported as 0 x 0.
    run(0);
    EXPECT_EQ(mainLines(services), (std::vector<std::string>{"ads.destroyBanner", "shell.bannerSize h=0 w=0"}));

    // The downloader is wired: offline, it fails inside the call.
    EnvOverride offline;
    offline.set("HOST_REACHABILITY", "none");
    struct Progress : Ref {
        // The notification's object pointer carries a number, not an object: it is cast back to an
        // integer and must not be dereferenced. -1 is the value for a failed download.
        void seen(Ref* object) { values.push_back(static_cast<int>(reinterpret_cast<intptr_t>(object))); }
        std::vector<int> values;
    } progress;
    __NotificationCenter::getInstance()->addObserver(&progress, KITE_CALLFUNCO_SELECTOR(Progress::seen),
                                                     DOWNLOAD_PROGRESS_NOTIFICATION, nullptr);
    PlatformBridge::fileDownloadAndUnZip("https://127.0.0.1:9/pack2_v1.zip", FileUtils::getInstance()->getWritablePath().c_str(), "2");
    // Checked before the loop turns, which shows that the failure is reported during the call. The
    // second check, after a turn, shows that it is not reported twice.
    EXPECT_EQ(progress.values, std::vector<int>{-1});
    run(0);
    // The observer lives on this case's stack and has to be taken out before it goes.
    __NotificationCenter::getInstance()->removeObserver(&progress, DOWNLOAD_PROGRESS_NOTIFICATION);
    EXPECT_EQ(progress.values, std::vector<int>{-1});
}

TEST(ShellLaunch, ServiceEventsReachTheGameOnTheMainThread)
{
    Director* director = Director::getInstance();
    PlatformBridge::showBannerAd();
    run(1);
    ASSERT_NE(root()->bannerView(), nullptr);
    EXPECT_EQ(root()->bannerView()->superview(), root()->view()) << "in the root view's tree";
    EXPECT_NE(director->getNotificationNode(), nullptr);
    // 84 is the banner's 50 points plus the 34 of the safe area. The last line is read because
    // hiding the banner in the case before also wrote one, with 0 x 0.
    EXPECT_EQ(s.record->events("shell.bannerSize", {"w", "h"}).back(), "shell.bannerSize w=360 h=84");

    // Set before the next load starts. The banner on show is hidden first so that showBannerAd has
    // to load a new one and meets the failure.
    host::ads::test::failNextBanner();
    PlatformBridge::hideBannerAd();
    run(0.1);
    PlatformBridge::updateBannerStrip(360, 84); // a strip left over
    PlatformBridge::showBannerAd();
    run(1);
    EXPECT_EQ(director->getNotificationNode(), nullptr) << "a failed load removes the strip";

    // The consent prompt came 3 s after the launch, while the splash was up; at 4 s the splash
    // took it and handed over to the privacy screen.
    const std::vector<RecordLine> prompts = s.record->lines("shell.promptConsent");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NEAR(prompts[0].t - s.launchedAt, 3.0, 0.002);
    UserDefault* store = UserDefault::getInstance();
    EXPECT_TRUE(store->getBoolForKey("show_terms", false));
    EXPECT_TRUE(store->getBoolForKey("consent_dialog_shown", false));
    EXPECT_EQ(Game::getInstance()->consentPromptPending, 0);
    // The session is well past the splash's 4 s by now: the bridge case alone ran for 1.5 + 6 +
    // 0.1 + 5 s.
    const Vector<Node*>& shown = director->getRunningScene()->getChildren();
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](Node* n) { return dynamic_cast<PrivacyScene*>(n); }));
    for (const RecordLine& line : s.record->lines("shell.")) {
        EXPECT_EQ(line.thread(), "main") << line.event;
    }

    // Once the home screen has been reached, a prompt pushes the privacy screen at once.
    Game::getInstance()->homeReached = 1;
    NDKHelper::_handlePromptConsent();
    run(1.0 / 60);
    // Two scenes are on the stack, the one shown before and the pushed one. The next check makes
    // sure that it came without a transition.
    EXPECT_EQ(director->getSceneStackSize(), 2);
    EXPECT_EQ(dynamic_cast<TransitionScene*>(director->getRunningScene()), nullptr);
    // The pop takes effect when the loop runs, hence the refresh after it before the next case
    // begins.
    director->popScene();
    run(1.0 / 60);
    Game::getInstance()->homeReached = 0;
}

// The test ad over the game: it covers everything, counts down, takes every touch, and its close
// button sits where scripts tap it. Then the banner on the bottom edge of the safe area, with the
// strip's black band just above it.
TEST(ShellLaunch, TestAdsAndBannersOnScreen)
{
    ::setenv("HOST_AD_CLOSE", "manual", 1);
    int touches = 0;
    EventListenerTouchOneByOne* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [&touches](Touch*, Event*) {
        ++touches;
        return true;
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 30);
    run(2); // an interstitial is ready again
    host::test::captureEveryFrame(true);
    // The reference picture of the game without an ad. asBefore compares a later frame with it at
    // the same pixel, which works because the screen behind the ads is expected to stay as it is.
    const host::test::Frame game = present();
    const auto asBefore = [&game](const host::test::Frame& frame, int x, int y) {
        const uint8_t* p = pixel(game, x, y);
        return isColour(pixel(frame, x, y), p[0], p[1], p[2]);
    };

    host::ads::test::show("interstitial", "PUZZLE_EXIT");
    run(0.05);
    ASSERT_NE(host::ads::test::overlay(), nullptr);
    const host::test::Frame first = present();
    // At scale 1 points and pixels are the same, so this frame serves both for reading pixels and
    // for aiming the tap.
    const host::ui::Rect close = host::ads::test::closeButtonFrame();
    EXPECT_TRUE(isColour(pixel(first, static_cast<int>(close.x + 3), static_cast<int>(close.y + 3)), 82, 82, 92))
        << "the close button";
    // The five places keep clear of the close button and of the countdown box read below.
    for (auto [x, y] : {std::pair<int, int>{5, 5}, {355, 300}, {5, 715}, {180, 100}, {180, 700}}) {
        EXPECT_TRUE(isColour(pixel(first, x, y), 26, 26, 31)) << "dark fill at " << x << "," << y;
    }
    run(1);
    const host::test::Frame second = present();
    // The countdown's digits: a box centred under the middle.
    int changed = 0;
    // The box covers columns 120 to 239 and rows 396 (720 * 0.55) to 459, 7680 pixels in all. With
    // a tolerance of 0 the slightest change counts, and more than 50 changed pixels are taken as a
    // new digit.
    for (int y = static_cast<int>(720 * 0.55); y < static_cast<int>(720 * 0.55) + 64; ++y) {
        for (int x = 120; x < 240; ++x) {
            changed += !isColour(pixel(first, x, y), pixel(second, x, y)[0], pixel(second, x, y)[1],
                                 pixel(second, x, y)[2], 0);
        }
    }
    EXPECT_GT(changed, 50) << "the countdown has moved on";

    // Above the privacy screen's web view, where the game itself takes touches.
    ASSERT_TRUE(host::test::runScriptText("at 0 tap 180 40\n"));
    run(0.2);
    EXPECT_EQ(touches, 0) << "the game sees nothing while the ad is up";
    const int cx = static_cast<int>(close.x + close.width / 2);
    const int cy = static_cast<int>(close.y + close.height / 2);
    ASSERT_TRUE(host::test::runScriptText("at 0 tap " + std::to_string(cx) + " " + std::to_string(cy) + "\n"));
    run(0.2);
    EXPECT_EQ(host::ads::test::overlay(), nullptr);
    EXPECT_TRUE(asBefore(present(), 180, 40)) << "the game again";
    ASSERT_TRUE(host::test::runScriptText("at 0 tap 180 40\n"));
    run(0.2);
    // The same tap as under the ad now counts, so the earlier 0 was the ad's doing and not a badly
    // chosen place. A total of 1 also shows that the tap on the close button did not get through.
    EXPECT_EQ(touches, 1);
    // The handler holds a reference to the local counter and must not outlast this case.
    Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
    ::unsetenv("HOST_AD_CLOSE");

    // The banner: 50 points above the 34-point safe area, the strip's 4 design units (2.25 px)
    // above it, black under it.
    PlatformBridge::showBannerAd();
    run(1);
    const host::test::Frame banner = present();
    // The banner fills rows 636 to 685, since 720 - 34 - 50 = 636. The band above it starts at
    // 633.75, so row 635 is black, row 630 still shows the game, and row 700 lies in the safe area
    // below the banner.
    EXPECT_TRUE(isColour(pixel(banner, 20, 660), 255, 214, 77, 20)) << "the test banner";
    EXPECT_TRUE(isColour(pixel(banner, 5, 635), 0, 0, 0)) << "the strip's band above the banner";
    EXPECT_TRUE(isColour(pixel(banner, 5, 700), 0, 0, 0)) << "the strip under the banner";
    EXPECT_TRUE(asBefore(banner, 5, 630)) << "the game above the band";
    host::test::captureEveryFrame(false);
    PlatformBridge::hideBannerAd();
    run(0.1);
}

// Each delegate call comes before its notification; leaving pauses the director and the sound,
// coming back resumes both.
TEST(ShellLaunch, LifecyclePausesAndResumesTheDirectorAndTheSound)
{
    Director* director = Director::getInstance();
    // Both flags start at the opposite of the expected value, so an observer that is not called
    // fails the case.
    bool invalidAtBackground = false;
    bool invalidAtForeground = true;
    const int observerBackground = host::NotificationCenter::shared().addObserver(
        host::app::kDidEnterBackground, nullptr,
        [&](const void*, const host::NotificationInfo&) { invalidAtBackground = director->isInvalid(); });
    const int observerForeground = host::NotificationCenter::shared().addObserver(
        host::app::kWillEnterForeground, nullptr,
        [&](const void*, const host::NotificationInfo&) { invalidAtForeground = director->isInvalid(); });

    const std::string tone = audiotest::writeTone(s.home->path() / "tone.wav", 1.2);
    bool loaded = false;
    experimental::AudioEngine::preload(tone, [&loaded](bool ok) { loaded = ok; });
    // Sound runs on the real clock: the loop turns in steps of 5 ms of both.
    auto pumpReal = [](double seconds, const std::function<bool()>& until = nullptr) {
        // The condition is tested before each step; without one, the full time passes. The long
        // limits of 60 s are upper bounds for slow machines, as the wait ends once the condition
        // holds.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end && !(until && until())) {
            run(0.005);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    pumpReal(60, [&loaded] { return loaded; });
    ASSERT_TRUE(loaded);
    ASSERT_GE(experimental::AudioEngine::play2d(tone), 0);
    const audiotest::MixerClock mixer;
    // Lets part of the tone sound before the application leaves, so that there is a first stretch
    // to find in the capture.
    pumpReal(0.15);

    markRecord();
    host::app::resignActive();
    // Resigning stops the director's ticks but not the sound. The pause is therefore timed from
    // enterBackground further down.
    unsigned frames = director->getTotalFrames();
    pumpReal(0.15);
    EXPECT_EQ(director->getTotalFrames(), frames) << "no ticks while inactive";

    host::app::enterBackground();
    EXPECT_TRUE(director->isInvalid());
    EXPECT_TRUE(invalidAtBackground) << "the delegate ran before the notification";
    // Timed on the output's clock: a busy machine may hold the mixer off for a while.
    const double pausedAt = mixer.seconds();
    pumpReal(0.4);
    host::app::enterForeground();
    const double paused = mixer.seconds() - pausedAt;
    EXPECT_FALSE(invalidAtForeground);
    // Counted anew after the return, and then waited for, because a fixed delay could be too short
    // for the first tick.
    frames = director->getTotalFrames();
    pumpReal(60, [&] { return director->getTotalFrames() > frames; });
    EXPECT_GT(director->getTotalFrames(), frames) << "ticks again once active";
    // The rest of the tone has to play out before end() below, or the second stretch would be cut
    // short.
    pumpReal(60, [] { return experimental::AudioEngine::getPlayingAudioCount() == 0; });

    // The one call to enterForeground accounts for the last three lines: the return, the
    // activation and the badge reset.
    EXPECT_EQ(mainLines({"app."}), (std::vector<std::string>{
                                       "app.willResignActive state=inactive", "app.didEnterBackground state=background",
                                       "app.willEnterForeground state=inactive", "app.didBecomeActive state=active",
                                       "app.badge n=0"}));
    EXPECT_EQ(linesSinceMark("attribution.requestTracking").size(), 1u);
    // Both observers write to locals of this case, so they are removed before it returns.
    host::NotificationCenter::shared().removeObserver(observerBackground);
    host::NotificationCenter::shared().removeObserver(observerForeground);

    experimental::AudioEngine::end();
    const std::vector<int16_t> captured = audiotest::readCaptureLeft();
    const std::vector<audiotest::SoundRun> runs = audiotest::soundRuns(captured);
    ASSERT_EQ(runs.size(), 2u) << "the tone, a silence while in the background, the rest of the tone";
    // The bounds are sample positions, and dividing by the output rate gives seconds. A pause of
    // about 0.4 s should leave a silence of the same length, within 0.1 s.
    const double gap = static_cast<double>(runs[1].begin - runs[0].end) / audiotest::kOutputRate;
    EXPECT_NEAR(gap, paused, 0.1);
    // The two stretches must add up to the whole 1.2 s tone, which shows that it went on from
    // where it stopped, with nothing lost or played twice.
    EXPECT_NEAR(runs[0].seconds() + runs[1].seconds(), 1.2, 0.05);
}

// Removing ads stops banners and interstitials, also after a restart; videos stay.
TEST(ShellLaunch, RemovedAdsStayRemoved)
{
    run(3); // an interstitial and a video are ready
    // This lasts for the rest of the session and is kept in the store, so cases that need banners
    // or interstitials have to come before this one.
    Game::getInstance()->removeAds();
    for (const char* state : {"removed", "restarted"}) {
        SCOPED_TRACE(state);
        if (std::string(state) == "restarted") {
            // Stands in for a restart: the next getInstance builds a new Game, which knows of the
            // removal just from what was stored.
            Game::destroyInstance();
            EXPECT_FALSE(Game::getInstance()->isAdsOn()) << "read back from the store";
        }
        markRecord();
        PlatformBridge::showBannerAd();
        PlatformBridge::showFullscreenAd("PUZZLE_COMPLETE");
        EXPECT_TRUE(PlatformBridge::showRewardedVideo("10_MORE_COINS"));
        // Gives a late banner or interstitial time to show up in the record, and lets the next
        // video become ready for the second pass.
        run(4);
        const std::vector<std::string> lines = mainLines({"ads.load", "ads.show"});
        // contains compares whole lines, fields included. The texts are those of the bridge case,
        // so a change to the recorded fields has to be made in both places.
        EXPECT_FALSE(contains(lines, "ads.loadBanner adaptive=1 height=0 size=SMART width=0"));
        EXPECT_FALSE(contains(lines, "ads.showInterstitial placement=PUZZLE_COMPLETE"));
        EXPECT_TRUE(contains(lines, "ads.showRewarded placement=10_MORE_COINS"));
    }
}

#endif
