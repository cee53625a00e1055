/*
 * Runs the root view controller against a simulated ad service on a virtual clock and checks what
 * it writes to the host's record. Calls go in through PlatformBridge, which ControllerSide
 * forwards to the controller, or straight to the controller when a callback is being imitated. The
 * clock then runs to a chosen second, and the record's lines are compared with expected times,
 * values and threads. The fixture's start() imitates a launch and may be repeated within a test,
 * so environment settings a launch should see have to be made before it.
 */
#include "app/RootViewController.h"

#include "app/AppController.h"
#include "game/GameTestSupport.h"
#include "game/PlatformBridge.h"
#include "host/app/RunLoop.h"
#include "host/display/AlertView.h"
#include "host/main/AppScript.h"
#include "host/services/AdMediation.h"
#include "host/services/Attribution.h"
#include "host/storage/UserDefaults.h"
#include "scene/SceneTestSupport.h"
#include "scene/nodes/LayerColor.h"

#include "app/ShellTestSupport.h"
#include "host/RecordLines.h"

#include "foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kite;

namespace {

// Registered during static initialization, ahead of the test run. GoogleTest takes ownership of
// the environment, so nothing here deletes it.
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new GameHomeEnvironment);

// The bridge's platform side as the shell installs it, pointed at the controller under test.
class ControllerSide : public PlatformBridge::PlatformSide {
public:
    // The forwarders do not test the pointer, so start() has to set it before a bridge call is
    // made.
    void showBannerAd() override { controller->showBannerAd(); }
    void hideBannerAd() override { controller->hideBannerAd(); }
    void showFullscreenAd(const std::string& placement) override { controller->showFullscreenAd(placement); }
    bool showRewardedVideo(const std::string& placement) override { return controller->showRewardedVideo(placement); }
    RootViewController* controller = nullptr;
};

// Counts a notification and whether each came on the main thread.
class Observer : public Ref {
public:
    // The Ref argument is there only to match the notification selector's signature. The thread is
    // checked at delivery, which is what the game's own observers would experience.
    void seen(Ref*)
    {
        ++count;
        offMain += host::isMainThread() ? 0 : 1;
    }
    int count = 0;
    int offMain = 0;
};

// A notched 1080 x 2160 screen at scale 3 (360 x 720 points) showing 640 x 1280 design units,
// the controller over a plain view in the key window, the ad service with its thread, and the
// virtual clock.
class RootViewControllerTest : public kite_test::DirectorTest {
protected:
    // start() comes last, so the controller is made with the screen, the design size, the bridge
    // and the observers already in place.
    void SetUp() override
    {
        DirectorTest::SetUp();
        setShellSettings(env);
        env.set("HOST_SCREEN", "1080x2160@3");
        env.set("HOST_SAFE_AREA", "44,0,34,0");
        // Clears settings that an earlier test or the calling shell may have left, so that each
        // test begins from the service's defaults.
        for (const char* name : {"HOST_ADS", "HOST_AD_CLOSE", "HOST_AD_DURATION", "HOST_ABSENT_CLASSES"}) {
            env.unset(name);
        }
        host::setVirtualClock(true);
        GameHomeEnvironment::wipeGame();
        view->setFrameSize(1080, 2160);
        view->setDesignResolutionSize(640, 1280, ResolutionPolicy::STRETCH);
        PlatformBridge::setPlatformSide(&side);
        for (const char* name : {VIDEO_COMPLETED_NOTIFICATION, VIDEO_FAILED_NOTIFICATION}) {
            // Comparing through std::string compares the text; two const char pointers would
            // compare addresses. Completed and failed videos get separate counters.
            __NotificationCenter::getInstance()->addObserver(
                name == std::string(VIDEO_COMPLETED_NOTIFICATION) ? &completed : &failed,
                KITE_CALLFUNCO_SELECTOR(Observer::seen), name, nullptr);
        }
        start();
    }
    // Stops the controller first, while the bridge still has its side. The observers and the side
    // are fixture members, so both registrations have to go before the fixture is destroyed.
    void TearDown() override
    {
        stop();
        __NotificationCenter::getInstance()->removeObserver(&completed, VIDEO_COMPLETED_NOTIFICATION);
        __NotificationCenter::getInstance()->removeObserver(&failed, VIDEO_FAILED_NOTIFICATION);
        PlatformBridge::setPlatformSide(nullptr);
        director->setNotificationNode(nullptr);
        // Puts back the 640 x 960 frame and design size, since the view is changed for this
        // fixture alone.
        view->setFrameSize(640, 960);
        view->setDesignResolutionSize(640, 960, ResolutionPolicy::STRETCH);
        DirectorTest::TearDown();
    }

    // A fresh service and controller, as a launch makes them; the record and clock start here.
    void start(bool clearRecord = true)
    {
        // Ends the previous launch, which lets a test call start() again for each of its cases.
        stop();
        controller = std::make_unique<PlainRootViewController>();
        // The bridge side is pointed at the new controller before onStart(), so calls made through
        // the bridge from then on reach this one.
        side.controller = controller.get();
        window.setRootViewController(controller.get());
        window.makeKeyAndVisible();
        controller->onStart();
        // Runs what onStart() posted to the main queue before the record is cleared, so those
        // lines do not show up in a test's expectations.
        host::RunLoop::main().runFor(0);
        // Passing false keeps the lines written during the launch, which the consent test
        // compares.
        if (clearRecord) {
            record.clear();
        }
        // Times in a timeline count from here, so a "3.500" means 3.5 s after the launch.
        clock.restart();
        completed.count = failed.count = 0;
    }
    // Also works before the first launch, when there is no controller yet: resetting an empty
    // unique_ptr does nothing.
    void stop()
    {
        host::ads::test::reset();
        host::RunLoop::main().runFor(0); // blocks the old controller posted find it gone
        // The window was handed a raw pointer, so it lets go of the controller before reset()
        // destroys it.
        window.setRootViewController(nullptr);
        controller.reset();
        director->setNotificationNode(nullptr);
    }

    // A banner view may exist without being on screen, so it counts as shown only when attached to
    // the controller's own view.
    bool bannerShown() const
    {
        host::ads::BannerView* banner = controller->bannerView();
        return banner && banner->superview() == controller->view();
    }
    // The strip is the director's notification node, so its presence is the whole test.
    bool stripShown() const { return director->getNotificationNode() != nullptr; }

    EnvOverride env;
    RecordFile record;
    SessionClock clock;
    ControllerSide side;
    host::ui::Window window{host::ui::Rect{0, 0, 360, 720}};
    // Declared after the window and the side, so that it would be destroyed before them; they
    // refer to it by raw pointer.
    std::unique_ptr<RootViewController> controller;
    Observer completed;
    Observer failed;
};

} // namespace

// A video pays once its reward and its close step (1 s after the close) have both happened; a
// close step without the reward reports the video unrewarded, so the game offers it again.
TEST_F(RootViewControllerTest, RewardedVideosPayOnceTheyHaveBeenWatched)
{
    // An empty "ads" or "close" means that the variable is unset. "reports" holds the expected
    // timeline, with times in seconds from the launch.
    struct Case {
        const char* name;
        const char* ads;
        const char* close;
        std::function<void(const SessionClock&)> script;
        std::vector<std::string> reports;
    };
    // Builds a script that shows one video at t and expects it to be accepted. t is captured by
    // value because the script runs after this call has returned.
    auto show = [](double t) {
        return [t](const SessionClock& clock) {
            clock.at(t, [] { EXPECT_TRUE(PlatformBridge::showRewardedVideo("EXPOSE_A_LETTER")); });
        };
    };
    // By default a video shown at 0 is rewarded at 2 and closes at 2.5, so its close step comes at
    // 3.5. A reward 0.5 s after the close, at 3, is still in time. One 1.5 s after it, at 4, finds
    // the video already reported unrewarded at 3.5 and pays on arrival.
    const std::vector<Case> cases = {
        {"open, start, reward, close", "", "", show(0), {"3.500 shell.videoCompleted"}},
        {"reward 0.5 s after the close", "reward=after:0.5", "", show(0), {"3.500 shell.videoCompleted"}},
        {"reward 1.5 s after the close", "reward=after:1.5", "", show(0),
         {"3.500 shell.videoUnrewarded", "4.000 shell.videoCompleted"}},
        {"skipped, then a video that pays at its own close step", "", "manual",
         [](const SessionClock& clock) {
             // Closed at 1, before the reward due at 2, the first video is reported unrewarded at
             // 2. The second starts at 3, is rewarded at 5 and closed at 5.5, so it pays at 6.5
             // and not on its reward.
             clock.at(0, [] { PlatformBridge::showRewardedVideo("EXPOSE_A_LETTER"); });
             clock.at(1, [] { host::ads::test::pressClose(); });
             clock.at(3, [] { EXPECT_TRUE(PlatformBridge::showRewardedVideo("ROLL_AGAIN")); });
             clock.at(5.5, [] { host::ads::test::pressClose(); });
         },
         {"2.000 shell.videoUnrewarded", "6.500 shell.videoCompleted"}},
        {"two rewards, then the close", "", "",
         [&show](const SessionClock& clock) {
             // The extra reward at 0.5 precedes the video's own at 2, yet the close step at 3.5
             // pays a single time.
             show(0)(clock);
             clock.at(0.5, [] { host::ads::test::sendReward(); });
         },
         {"3.500 shell.videoCompleted"}},
        {"failed to show", "rewarded=fail", "", show(0), {}},
        {"a second show during the wait after the close", "", "",
         [&show](const SessionClock& clock) {
             // 3 s lies between the close at 2.5 and the close step at 3.5, when the first video
             // is still unsettled, so a new one is refused.
             show(0)(clock);
             clock.at(3, [] { EXPECT_FALSE(PlatformBridge::showRewardedVideo("ROLL_AGAIN")); });
         },
         {"3.500 shell.videoCompleted"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before start(), so the fresh service and controller begin with the case's settings.
        c.ads[0] ? env.set("HOST_ADS", c.ads) : env.unset("HOST_ADS");
        c.close[0] ? env.set("HOST_AD_CLOSE", c.close) : env.unset("HOST_AD_CLOSE");
        start();
        c.script(clock);
        // 8 s lies beyond the latest expected report, at 6.5, so an unexpected extra one would be
        // caught too.
        clock.runTo(8);
        EXPECT_EQ(clock.timeline(record, "shell.video", {}), c.reports);
        // Counts the expected lines of one kind, so the notification counts are checked against
        // the same table as the timeline.
        const auto reported = [&c](const char* what) {
            return static_cast<int>(std::count_if(c.reports.begin(), c.reports.end(), [what](const std::string& line) {
                return line.find(what) != std::string::npos;
            }));
        };
        EXPECT_EQ(completed.count, reported("videoCompleted"));
        EXPECT_EQ(completed.offMain + failed.offMain, 0);
        // A video that fails to show raises the failure notification without a "shell.video" line,
        // so that case adds one by hand.
        EXPECT_EQ(failed.count, reported("videoUnrewarded") + (std::string(c.ads) == "rewarded=fail" ? 1 : 0));
        // The placement is stored when a video is shown and emptied by the payout. A case without
        // a payout therefore keeps the first video's placement, while "?" would mean that the key
        // had not been written.
        EXPECT_EQ(UserDefault::getInstance()->getStringForKey("video_placement", "?"),
                  reported("videoCompleted") == 0 ? "EXPOSE_A_LETTER" : "") << "cleared after a payout";
        // The service calls back on its own thread, so this checks that the controller moved the
        // work to the main thread before reporting.
        for (const RecordLine& line : record.lines("shell.")) {
            EXPECT_EQ(line.thread(), "main");
        }
    }
}

// A granted reward is in the store from its callback until its payout clears it, so a game that
// ends in between pays it at the next launch; a video closed before its reward leaves nothing
// there, and a reward after the payout is the paid video's and is not kept again.
TEST_F(RootViewControllerTest, AGrantedRewardIsStoredFromItsCallbackUntilItsPayout)
{
    // "at" and "action" add one event to the video shown at 0. "writes" lists the expected writes
    // to the reward key, in order.
    struct Case {
        const char* name;
        const char* ads;
        const char* close;
        // What else happens, and when.
        double at;
        std::function<void(RootViewController&)> action;
        std::vector<std::string> writes;
    };
    // Builds a timeline line from a time and a value; an empty value stands for the payout's
    // clearing write.
    auto kept = [](const char* t, const char* value) {
        return std::string(t) + " defaults.set key=" + PlatformBridge::kVideoRewardedKey + " value=" + value;
    };
    // Normally the reward is kept at 2 and cleared by the close step at 3.5. When the reward comes
    // at 4, after that step, storing and clearing share the time 4.000, because the payout follows
    // at once. Pressing close at 1 comes before the reward, so nothing is written.
    const std::vector<Case> cases = {
        {"reward, then the close", "", "", 0, {}, {kept("2.000", "EXPOSE_A_LETTER"), kept("3.500", "")}},
        {"reward 0.5 s after the close", "reward=after:0.5", "", 0, {},
         {kept("3.000", "EXPOSE_A_LETTER"), kept("3.500", "")}},
        {"reward 1.5 s after the close", "reward=after:1.5", "", 0, {},
         {kept("4.000", "EXPOSE_A_LETTER"), kept("4.000", "")}},
        {"closed before its reward", "", "manual", 1, [](RootViewController&) { host::ads::test::pressClose(); }, {}},
        {"a reward after the payout", "", "", 5,
         [](RootViewController& controller) { controller.didReceiveReward("EXPOSE_A_LETTER"); },
         {kept("2.000", "EXPOSE_A_LETTER"), kept("3.500", "")}},
    };
    // The comparison reads "defaults.set" lines, so their recording is switched on before the
    // first launch.
    env.set("HOST_RECORD_DEFAULTS", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.ads[0] ? env.set("HOST_ADS", c.ads) : env.unset("HOST_ADS");
        c.close[0] ? env.set("HOST_AD_CLOSE", c.close) : env.unset("HOST_AD_CLOSE");
        start();
        clock.at(0, [] { EXPECT_TRUE(PlatformBridge::showRewardedVideo("EXPOSE_A_LETTER")); });
        // An empty std::function tests false, and calling one would throw, so cases without an
        // action schedule nothing.
        if (c.action) {
            clock.at(c.at, [this, &c] { c.action(*controller); });
        }
        clock.runTo(8);
        std::vector<std::string> writes;
        for (const std::string& line : clock.timeline(record, "defaults.set", {"key", "value"})) {
            // Writes to other settings are recorded as well. The spaces around the key keep a
            // longer key with the same beginning from matching.
            if (line.find(std::string(" key=") + PlatformBridge::kVideoRewardedKey + " ") != std::string::npos) {
                writes.push_back(line);
            }
        }
        EXPECT_EQ(writes, c.writes);
    }
}

// The banner and its strip are in place exactly while the last call was a show, however the
// calls and the loads interleave.
TEST_F(RootViewControllerTest, TheBannerFollowsTheLastCall)
{
    // One call at a time in seconds; steps sharing a time are meant to run in the order listed.
    struct Step {
        double at;
        const char* call; // "show", "hide", "fail-next"
    };
    struct Case {
        std::vector<Step> steps;
        bool shown;
        size_t loads;
    };
    // Hiding at 0.2 and showing at 0.3 costs one load, as does hiding and showing at the same
    // moment, 1 s. Hiding at 1 and showing at 2 costs a second load. A failed load is not retried
    // by itself within the 3 s; the next show starts another.
    const std::vector<Case> cases = {
        {{{0, "show"}}, true, 1},
        {{{0, "show"}, {0.2, "hide"}}, false, 1},
        {{{0, "show"}, {0.2, "hide"}, {0.3, "show"}}, true, 1},
        {{{0, "show"}, {0.1, "show"}}, true, 1},
        {{{0, "show"}, {1, "hide"}, {1, "show"}}, true, 1},
        {{{0, "show"}, {1, "hide"}}, false, 1},
        {{{0, "show"}, {1, "hide"}, {2, "show"}}, true, 2},
        {{{0, "fail-next"}, {0, "show"}}, false, 1},
        {{{0, "fail-next"}, {0, "show"}, {1, "show"}}, true, 2},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const Step& step : c.steps) {
            // to_string(0.2) gives "0.200000", so three characters leave "0.2" for the trace.
            name += std::to_string(step.at).substr(0, 3) + " " + step.call + ", ";
        }
        SCOPED_TRACE(name);
        start();
        for (const Step& step : c.steps) {
            // Copied into a string because the step runs later, and so that the comparisons below
            // look at the text and not at pointers.
            const std::string call = step.call;
            clock.at(step.at, [call] {
                if (call == "show") {
                    PlatformBridge::showBannerAd();
                } else if (call == "hide") {
                    PlatformBridge::hideBannerAd();
                } else {
                    host::ads::test::failNextBanner();
                }
            });
        }
        // Leaves a full second after the latest step, at 2, for its load to arrive.
        clock.runTo(3);
        EXPECT_EQ(bannerShown(), c.shown);
        EXPECT_EQ(stripShown(), c.shown);
        EXPECT_EQ(record.lines("ads.loadBanner").size(), c.loads);
        // Only the last report has to match, since the calls on the way may each report a size.
        // The height is in pixels: a 50 point banner plus the 34 point bottom inset, times the
        // scale of 3, gives 252.
        const std::vector<std::string> reports = record.events("shell.bannerSize", {"w", "h"});
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), c.shown ? "shell.bannerSize w=360 h=252" : "shell.bannerSize w=0 h=0");
    }
}

TEST_F(RootViewControllerTest, ABannerSitsOnTheSafeAreasBottomEdgeWithItsStripUnderIt)
{
    PlatformBridge::showBannerAd();
    clock.runTo(1);
    ASSERT_TRUE(bannerShown());
    const host::ui::Rect frame = controller->bannerView()->frame();
    EXPECT_DOUBLE_EQ(frame.x + frame.width / 2, 180);
    // The centre lies half the banner's height, 25, above the safe area's bottom edge, which is 34
    // above the screen's: 720 - 25 - 34 = 661.
    EXPECT_DOUBLE_EQ(frame.y + frame.height / 2, 720 - 25 - 34);
    EXPECT_DOUBLE_EQ(frame.width, 360);
    EXPECT_DOUBLE_EQ(frame.height, 50);
    auto* strip = dynamic_cast<LayerColor*>(director->getNotificationNode());
    ASSERT_NE(strip, nullptr);
    // Converts 252 of 2160 pixels to design units, 252 / 2160 * 1280 = 149.33, and adds 4 units of
    // overlap, giving 153.33.
    EXPECT_NEAR(strip->getContentSize().height, 252.0 / 2160 * 1280 + 4, 1e-3);

    // A rotation notice re-centres a banner that has moved.
    controller->bannerView()->setFrame(host::ui::Rect{5, 5, 360, 50});
    // The frame was set to (5, 5) just before, so finding the top edge back at 720 - 50 - 34 = 636
    // proves that the notice placed it again.
    controller->orientationChanged();
    clock.runTo(1.1);
    EXPECT_DOUBLE_EQ(controller->bannerView()->frame().y, 720 - 50 - 34);
    for (const RecordLine& line : record.lines("shell.")) {
        EXPECT_EQ(line.thread(), "main");
    }
}

// Without fill the retries wait 30 s, doubling to 10 minutes; a load resets the wait. A close or
// a failed show loads again at once, on the service's thread.
TEST_F(RootViewControllerTest, FailedInterstitialLoadsBackOff)
{
    env.set("HOST_ADS", "interstitial=none");
    start(); // its first load fails at 1 s
    // Twenty minutes take in the sixth failure, at 936 s, but not the load that its 600 s wait
    // would start at 1536 s.
    clock.runTo(20 * 60);
    std::vector<std::string> loads;
    for (const std::string& line : clock.timeline(record, "ads.loadInterstitial", {})) {
        // Keeps the part before the first space, which is the time.
        loads.push_back(line.substr(0, line.find(' ')));
    }
    // A load fails 1 s after it starts and the wait counts from there: 1 + 30 = 31, 32 + 60 = 92,
    // 93 + 120 = 213, 214 + 240 = 454, 455 + 480 = 935. The next wait would be 960 and is held at
    // 600. The launch's own load is missing because start() cleared the record.
    EXPECT_EQ(loads, (std::vector<std::string>{"31.000", "92.000", "213.000", "454.000", "935.000"}));
    EXPECT_EQ(record.events("shell.interstitialRetry", {"delay"}),
              (std::vector<std::string>{"shell.interstitialRetry delay=30", "shell.interstitialRetry delay=60",
                                        "shell.interstitialRetry delay=120", "shell.interstitialRetry delay=240",
                                        "shell.interstitialRetry delay=480", "shell.interstitialRetry delay=600"}));

    // Fill comes back for the load at 92 s; the reload after the close fails and waits 30 s again.
    start();
    // Switched between the loads at 31 and 92, so the second retry is the first to find an ad.
    clock.at(50, [this] { env.set("HOST_ADS", "interstitial=ready"); });
    // Switched after the load at 92 succeeded, so the ad can still be shown at 100, and only the
    // reload at 102.5 goes without fill.
    clock.at(95, [this] { env.set("HOST_ADS", "interstitial=none"); });
    clock.at(100, [] { PlatformBridge::showFullscreenAd("PUZZLE_EXIT"); });
    clock.runTo(110);
    EXPECT_EQ(record.events("shell.interstitialRetry", {"delay"}),
              (std::vector<std::string>{"shell.interstitialRetry delay=30", "shell.interstitialRetry delay=60",
                                        "shell.interstitialRetry delay=30"}));
    const std::vector<RecordLine> reloads = record.lines("ads.loadInterstitial");
    // The loads are those at 31, 92 and 102.5. An assertion, because the next check indexes the
    // third.
    ASSERT_EQ(reloads.size(), 3u);
    EXPECT_EQ(reloads[2].thread(), "ads") << "reloaded in place after the close";
    EXPECT_EQ(clock.timeline(record, "ads.loadInterstitial", {}).back(), "102.500 ads.loadInterstitial");

    // A failed show reloads at once too.
    record.clear();
    // Goes straight to the service while no ad is loaded: the reload at 102.5 failed and its retry
    // is due only at 133.5. The run ends at 110.5, before the new load's result would add a line.
    host::ads::test::show("interstitial", "PUZZLE_COMPLETE");
    clock.runTo(110.5);
    EXPECT_EQ(record.events("ads.", {}), (std::vector<std::string>{"ads.showInterstitial", "ads.interstitialShowFailed",
                                                                  "ads.loadInterstitial"}));
}

TEST_F(RootViewControllerTest, EachShownAdReportsItsRevenueAndEventsReachTheirTrackers)
{
    // The waits between the calls let one ad finish before the next begins, so the revenue lines
    // come in a known order. The rewarded video and the banner are requested together, and the
    // banner's impression is expected last, with an empty placement.
    controller->loadInterstitial();
    clock.runTo(2);
    PlatformBridge::showFullscreenAd("PUZZLE_EXIT");
    clock.runTo(5);
    PlatformBridge::showRewardedVideo("REMOVE_LETTERS");
    PlatformBridge::showBannerAd();
    clock.runTo(9);
    EXPECT_EQ(record.events("attribution.adRevenue", {"source", "revenue", "currency", "network", "unit", "placement"}),
              (std::vector<std::string>{
                  "attribution.adRevenue source=mediation revenue=0.01 currency=USD network=sim unit=interstitial "
                  "placement=PUZZLE_EXIT",
                  "attribution.adRevenue source=mediation revenue=0.01 currency=USD network=sim unit=rewarded_video "
                  "placement=REMOVE_LETTERS",
                  "attribution.adRevenue source=mediation revenue=0.01 currency=USD network=sim unit=banner placement="}));
    // The revenue is passed on from the service's callback thread without a detour through the
    // main queue.
    EXPECT_EQ(record.lines("attribution.adRevenue").front().thread(), "ads") << "handed over in place";

    struct Case {
        const char* name;
        std::vector<std::string> lines;
    };
    // An event with a token goes to both trackers; "new_player" has none and reaches analytics
    // alone.
    for (const Case& c : {Case{"puzzle_complete", {"analytics.event name=puzzle_complete params={}",
                                                   "attribution.event token=puz003"}},
                          Case{"hint_used", {"analytics.event name=hint_used params={}", "attribution.event token=hnt004"}},
                          Case{"new_player", {"analytics.event name=new_player params={}"}}}) {
        SCOPED_TRACE(c.name);
        record.clear();
        controller->trackEvent(c.name);
        // The two trackers' lines are collected separately and joined, analytics first, so the
        // order between them in the record is not tested.
        std::vector<std::string> lines = record.events("analytics.", {"name", "params"});
        for (const std::string& line : record.events("attribution.", {"token"})) {
            lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(RootViewControllerTest, BadInputGetsALogLineAndNoHarm)
{
    // A banner callback without a view counts as a failed load.
    PlatformBridge::updateBannerStrip(360, 252);
    // The strip was given a banner's size just before, so its absence afterwards shows that the
    // null view was handled as a failure and took the strip away.
    controller->bannerDidLoad(nullptr);
    clock.runTo(0.1);
    EXPECT_FALSE(stripShown());
    // Empty texts of an impression are passed on as empty.
    controller->impressionDataDidSucceed(host::ads::Impression{});
    EXPECT_EQ(record.events("attribution.adRevenue", {"network", "unit", "placement"}).back(),
              "attribution.adRevenue network= unit= placement=");

    // A malformed app key: the service refuses and the game runs on without it.
    env.set("HOST_ADS_APP_KEY", "not-hex!");
    // The capture has to surround start(), because the key is refused during the launch.
    testing::internal::CaptureStdout();
    start();
    const std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("HOST_ADS_APP_KEY"), std::string::npos) << logged;
    // Without a running service a video is refused at once, and a banner request leaves neither a
    // strip nor a loaded banner after 3 s.
    EXPECT_FALSE(PlatformBridge::showRewardedVideo("ROLL_AGAIN"));
    PlatformBridge::showBannerAd();
    clock.runTo(3);
    EXPECT_FALSE(stripShown());
    EXPECT_TRUE(record.lines("ads.bannerLoaded").empty());
}

TEST_F(RootViewControllerTest, SkipDialogAndProgressAlert)
{
    controller->showSkipDialog();
    const host::ui::AlertView* alert = host::ui::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title, "Plovix");
    EXPECT_EQ(alert->message, "There was a problem when loading this question. Would you like to skip it?");
    EXPECT_EQ(alert->buttons(), (std::vector<std::string>{"Cancel", "Skip"}));
    EXPECT_EQ(alert->tag, RootViewController::kSkipDialogTag);
    // Button 1 is "Skip", as the indices follow the order of the list above. The tap also closes
    // this alert, so the next check sees the progress alert.
    EXPECT_TRUE(host::ui::tapAlertButton(1));

    controller->showProgressBar();
    ASSERT_NE(host::ui::visibleAlert(), nullptr);
    EXPECT_EQ(host::ui::visibleAlert()->message, "Please wait...");
    // Having no buttons, the progress alert cannot be closed by the player; hideProgressBar() has
    // to do it.
    EXPECT_TRUE(host::ui::visibleAlert()->buttons().empty());
    controller->hideProgressBar();
    EXPECT_EQ(host::ui::visibleAlert(), nullptr);

    // Imitates a system without the alert class, where the request is expected to show nothing.
    env.set("HOST_ABSENT_CLASSES", "UIAlertController");
    controller->showProgressBar();
    EXPECT_EQ(host::ui::visibleAlert(), nullptr);
}

// The service keeps nothing across launches: a kept answer reaches it before it starts, and
// without one nothing is passed.
TEST_F(RootViewControllerTest, AKeptConsentAnswerReachesTheServiceBeforeItStarts)
{
    struct Case {
        int answer; // -1: never answered
        std::vector<std::string> lines;
    };
    // Answer 1 is passed on as consent=1 and answer 2 as consent=0, while -1 leaves only the
    // service's start. The order of the lines matters, as consent has to come first.
    for (const Case& c : {Case{-1, {"ads.init"}}, Case{1, {"ads.setConsent consent=1", "ads.init"}},
                          Case{2, {"ads.setConsent consent=0", "ads.init"}}}) {
        SCOPED_TRACE(c.answer);
        // Removes the answer stored by the previous case.
        GameHomeEnvironment::wipeGame();
        if (c.answer >= 0) {
            PlatformBridge::setConsent(c.answer);
            GameHomeEnvironment::closeGame(); // a new launch reads it back
        }
        record.clear();
        // The lines of interest are written during the launch, so the record is cleared beforehand
        // and start() is told to keep it.
        start(false);
        std::vector<std::string> lines;
        for (const std::string& line : record.events("ads.", {"consent"})) {
            // rfind with position 0 matches only at the beginning of the line. Other service lines
            // of the launch are left out.
            if (line.rfind("ads.setConsent", 0) == 0 || line.rfind("ads.init", 0) == 0) {
                lines.push_back(line);
            }
        }
        EXPECT_EQ(lines, c.lines);
    }
}

// A first launch in one of the 27 countries schedules the prompt; "gdpr_user" is stored when it
// runs, 3 s later on the main queue.
TEST_F(RootViewControllerTest, TheConsentPromptIsScheduledOnceForTheConsentCountries)
{
    struct Case {
        const char* region;
        bool scheduled;
    };
    // The order of the cases matters: the first "DE" leaves "gdpr_user" stored, and that is why
    // the second is not scheduled. The others have the key removed, so only their region can be
    // what stops the prompt.
    for (const Case& c : {Case{"DE", true}, Case{"DE", false}, Case{"CH", false}, Case{"GB", false},
                          Case{"", false}}) {
        SCOPED_TRACE(c.region);
        env.set("HOST_REGION", c.region);
        record.clear();
        clock.restart();
        if (std::string(c.region) != "DE") {
            host::UserDefaults::standard().remove("gdpr_user");
        }
        AppController::checkConsent();
        clock.runTo(2.9);
        EXPECT_EQ(record.lines("shell.consentScheduled").size(), c.scheduled ? 1u : 0u);
        EXPECT_TRUE(record.lines("shell.promptConsent").empty());
        // Before the 3 s are up the key may exist only in the second "DE" case, left there by the
        // first one.
        const bool storedEarly = host::UserDefaults::standard().object("gdpr_user").has_value();
        EXPECT_EQ(storedEarly, !c.scheduled && std::string(c.region) == "DE") << "stored only when the prompt runs";
        // Passes the 3 s mark that the run to 2.9 stopped just short of, so the two checks enclose
        // the moment the prompt runs.
        clock.runTo(3.1);
        EXPECT_EQ(clock.timeline(record, "shell.promptConsent", {}),
                  c.scheduled ? std::vector<std::string>{"3.000 shell.promptConsent"} : std::vector<std::string>{});
        EXPECT_EQ(UserDefault::getInstance()->getBoolForKey("show_terms", false), c.scheduled);
        // The prompt sets this flag, so it is cleared to keep it from counting for the next case.
        UserDefault::getInstance()->setBoolForKey("show_terms", false);
    }
    // A later launch in France still gets it.
    env.set("HOST_REGION", "FR");
    // The last case removed "gdpr_user" and scheduled nothing, so France counts as unanswered and
    // the single line in the record comes from this call.
    AppController::checkConsent();
    EXPECT_EQ(record.lines("shell.consentScheduled").size(), 1u);
    // Lets the prompt due after 3 s run here, so that it does not stay queued when the test ends.
    clock.runTo(10);
}
