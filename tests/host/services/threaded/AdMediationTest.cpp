/*
 * Drives the ad service through loads, shows and closes on a virtual clock and compares the timed
 * record lines, the delegate callbacks and the window's contents with what the settings call for.
 * The fixture puts a game view in a window, registers one recorder for all four delegate kinds and
 * starts the service. A test then changes settings, restarts the service where it needs a clean
 * start, makes its calls and moves the clock on with runTo. Calls are recorded on the main thread
 * while outcomes and callbacks come on the ads thread, so the recorder guards its state with a
 * mutex.
 */
#include "host/services/AdMediation.h"

#include "host/app/AppDiagnostics.h"
#include "host/app/RunLoop.h"
#include "host/app/ServiceQueue.h"
#include "host/display/AlertView.h"
#include "host/display/Window.h"
#include "host/main/AppScript.h"
#include "host/services/TestAdView.h"

#include "host/EnvOverride.h"
#include "host/RecordLines.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace host;

namespace {

// Every delegate callback, with the thread it came on.
class Recorder : public ads::RewardedVideoDelegate,
                 public ads::InterstitialDelegate,
                 public ads::BannerDelegate,
                 public ads::ImpressionDataDelegate {
public:
    void rewardedVideoDidOpen() override { note("rewardedOpen"); }
    void didReceiveReward(const std::string& placement) override { note("reward " + placement); }
    void rewardedVideoDidClose() override { note("rewardedClose"); }
    void interstitialDidLoad() override { note("interstitialLoad"); }
    void interstitialDidClose() override { note("interstitialClose"); }
    void bannerDidLoad(ads::BannerView* view) override
    {
        // note() takes the mutex itself, so it has to come before the lock below. A std::mutex
        // cannot be locked twice by one thread.
        note("bannerLoad");
        std::lock_guard<std::mutex> lock(mutex);
        banner = view;
    }
    void impressionDataDidSucceed(const ads::Impression& impression) override { note("impression " + impression.unit); }

    // Returns a copy made under the lock, so the caller can walk it while callbacks may still be
    // adding to the original.
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::vector<std::string> threads()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return onThreads;
    }

    // Guards banner and both call lists, which are written from the ads thread.
    std::mutex mutex;
    // The view last loaded, kept so that a test can hand it to destroyBanner.
    ads::BannerView* banner = nullptr;

private:
    void note(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
        onThreads.push_back(threadName());
    }
    std::vector<std::string> calls;
    std::vector<std::string> onThreads;
};

// Keeps the touch phases that reach the game, which shows whether an ad on top of it took a touch
// or let it through.
class GameView : public ui::View {
public:
    void touchesBegan(const std::vector<ui::Touch>&) override { phases.push_back("began"); }
    void touchesEnded(const std::vector<ui::Touch>&) override { phases.push_back("ended"); }
    void touchesCancelled(const std::vector<ui::Touch>&) override { phases.push_back("cancelled"); }
    std::vector<std::string> phases;
};

// A 300 x 600 point screen at scale 3 with a notch's safe area, the service started with the
// default outcomes, a 2 s countdown and the headless automatic close.
class AdMediationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.set("HOST_SCREEN", "900x1800@3");
        env.set("HOST_SAFE_AREA", "44,0,34,0");
        env.unset("HOST_ADS");
        env.unset("HOST_AD_CLOSE");
        env.unset("HOST_AD_DURATION");
        env.unset("HOST_SERVICES");
        // With virtual time the expected timelines can name exact moments such as 2.500.
        setVirtualClock(true);
        window.setRootViewController(&controller);
        window.makeKeyAndVisible();
        game.setFrame(ui::Rect{0, 0, 300, 600});
        controller.view()->addSubview(&game);
        startService();
    }
    // Clears what a test may have left on screen or in progress: an ad, a stack of alerts, which
    // is why the dismissal loops, and a touch that began but never ended.
    void TearDown() override
    {
        ads::test::reset();
        while (ui::visibleAlert()) {
            ui::dismissVisibleAlert();
        }
        ui::cancelActiveTouches();
    }

    // Restarts the service from nothing. The delegates are set before init so that none of its
    // callbacks are missed, and the loop runs once before the record is cleared so that start-up
    // lines stay out of the timelines. Time 0 is the moment this returns. The recorder's own lists
    // are not cleared and carry on across restarts.
    void startService(const std::string& key = "1a2B3c4D")
    {
        ads::test::reset();
        ads::setRewardedVideoDelegate(&recorder);
        ads::setInterstitialDelegate(&recorder);
        ads::setBannerDelegate(&recorder);
        ads::setImpressionDataDelegate(&recorder);
        started = ads::init(key, {"rewardedvideo", "interstitial", "banner"});
        RunLoop::main().runFor(0);
        record.clear();
        clock.restart();
    }

    void runTo(double t) { clock.runTo(t); }
    void at(double t, std::function<void()> action) { clock.at(t, std::move(action)); }

    // The ads lines since the service started, timed from then on.
    std::vector<std::string> timeline(const std::vector<std::string>& keys = {"placement", "unit", "skipped",
                                                                               "available", "w", "h", "by"})
    {
        return clock.timeline(record, "ads.", keys);
    }

    // Takes points and sends pixels, at the screen's scale of 3: (150, 300) becomes (450, 900).
    // The loop runs after each phase so that the press is handled before the release is sent; no
    // time passes.
    void tapPt(double x, double y)
    {
        test::touch(ui::Phase::Began, 7, x * 3, y * 3);
        RunLoop::main().runFor(0);
        test::touch(ui::Phase::Ended, 7, x * 3, y * 3);
        RunLoop::main().runFor(0);
    }

    EnvOverride env;
    RecordFile record;
    ui::Window window{ui::Rect{0, 0, 300, 600}};
    ui::ViewController controller;
    GameView game;
    Recorder recorder;
    // What the latest init returned; false when it refused the key.
    bool started = false;
    SessionClock clock;
};

} // namespace

TEST_F(AdMediationTest, OutcomesFollowTheSettings)
{
    // An empty ads or close string leaves that variable unset, which selects the default outcome.
    struct Case {
        const char* name;
        const char* ads;
        const char* close;
        std::function<void()> actions;
        std::vector<std::string> timeline;
    };
    // The delays add up. An interstitial fills 1 s after its load, a banner after 0.5 s. An ad
    // counts down for 2 s and closes itself 0.5 s later, so one shown at 1.5 is gone at 1.5 + 2 +
    // 0.5 = 4.0. With auto:0 the close falls together with the end of the countdown.
    const std::vector<Case> cases = {
        {"interstitial filled, shown, closed automatically", "", "",
         [] {
             ads::loadInterstitial();
             dispatchMainAfter(1.5, [] { ads::showInterstitial("PUZZLE_EXIT"); });
         },
         {"0.000 ads.loadInterstitial", "1.000 ads.interstitialLoaded", "1.500 ads.showInterstitial placement=PUZZLE_EXIT",
          "1.500 ads.interstitialOpened", "1.500 ads.interstitialShown",
          "1.500 ads.impression placement=PUZZLE_EXIT unit=interstitial", "4.000 ads.interstitialClosed"}},
        {"no interstitial fill; a show then fails", "interstitial=none", "",
         [] {
             // The load fails after the same 1 s that a fill takes, so the show at 1.5 finds no ad
             // and fails at once.
             ads::loadInterstitial();
             dispatchMainAfter(1.5, [] { ads::showInterstitial("PUZZLE_COMPLETE"); });
         },
         {"0.000 ads.loadInterstitial", "1.000 ads.interstitialLoadFailed",
          "1.500 ads.showInterstitial placement=PUZZLE_COMPLETE", "1.500 ads.interstitialShowFailed"}},
        {"banner", "", "", [] { ads::loadBanner(ads::BannerSize{}); },
         {"0.000 ads.loadBanner", "0.500 ads.bannerLoaded w=300 h=50", "0.500 ads.impression placement= unit=banner"}},
        {"banner without fill", "banner=fail", "", [] { ads::loadBanner(ads::BannerSize{}); },
         {"0.000 ads.loadBanner", "0.500 ads.bannerFailed"}},
        {"the next banner fails by script, the one after loads", "", "",
         [] {
             // The failure is used up by one load: the first banner fails at 0.5, while the one
             // asked for at 1 loads at 1.5.
             ads::test::failNextBanner();
             ads::loadBanner(ads::BannerSize{});
             dispatchMainAfter(1, [] { ads::loadBanner(ads::BannerSize{}); });
         },
         {"0.000 ads.loadBanner", "0.500 ads.bannerFailed", "1.000 ads.loadBanner", "1.500 ads.bannerLoaded w=300 h=50",
          "1.500 ads.impression placement= unit=banner"}},
        {"rewarded video watched, reward before the close", "", "", [] { ads::showRewardedVideo("EXPOSE_A_LETTER"); },
         {"0.000 ads.showRewarded placement=EXPOSE_A_LETTER", "0.000 ads.rewardedAvailability available=0",
          "0.000 ads.rewardedOpened", "0.000 ads.rewardedStarted",
          "0.000 ads.impression placement=EXPOSE_A_LETTER unit=rewarded_video",
          "1.000 ads.rewardedAvailability available=1", "2.000 ads.rewardedEnded",
          "2.000 ads.reward placement=EXPOSE_A_LETTER", "2.500 ads.rewardedClosed skipped=0"}},
        {"reward 1.5 s after the close", "reward=after:1.5", "auto:0", [] { ads::showRewardedVideo("ROLL_AGAIN"); },
         {"0.000 ads.showRewarded placement=ROLL_AGAIN", "0.000 ads.rewardedAvailability available=0",
          "0.000 ads.rewardedOpened", "0.000 ads.rewardedStarted",
          "0.000 ads.impression placement=ROLL_AGAIN unit=rewarded_video",
          "1.000 ads.rewardedAvailability available=1", "2.000 ads.rewardedEnded", "2.000 ads.rewardedClosed skipped=0",
          "3.500 ads.reward placement=ROLL_AGAIN"}},
        {"closed before the countdown ends: skipped, no reward", "", "manual",
         [] {
             // Pressed at 1.5 of a 2 s countdown, so neither an end nor a reward is recorded and
             // the close says skipped=1. The manual setting leaves the button as the only way to
             // close.
             ads::showRewardedVideo("10_MORE_COINS");
             dispatchMainAfter(1.5, [] { ads::test::pressClose(); });
         },
         {"0.000 ads.showRewarded placement=10_MORE_COINS", "0.000 ads.rewardedAvailability available=0",
          "0.000 ads.rewardedOpened", "0.000 ads.rewardedStarted",
          "0.000 ads.impression placement=10_MORE_COINS unit=rewarded_video",
          "1.000 ads.rewardedAvailability available=1", "1.500 ads.rewardedClosed skipped=1"}},
        {"no rewarded video", "rewarded=none", "", [] { ads::showRewardedVideo("ROLL_AGAIN"); },
         {"0.000 ads.showRewarded placement=ROLL_AGAIN", "0.000 ads.rewardedShowFailed"}},
        {"every rewarded show fails", "rewarded=fail", "", [] { ads::showRewardedVideo("ROLL_AGAIN"); },
         {"0.000 ads.showRewarded placement=ROLL_AGAIN", "0.000 ads.rewardedShowFailed"}},
        {"a second ad while one is up fails", "", "",
         [] {
             // Rewarded video is available again from 1.0, so the show at 1.2 fails because an ad
             // is up and not for want of a video. The first ad runs on undisturbed to its reward
             // and close.
             ads::test::show("rewarded", "EXPOSE_A_LETTER");
             dispatchMainAfter(1.2, [] { ads::showRewardedVideo("REMOVE_LETTERS"); });
         },
         {"0.000 ads.showRewarded placement=EXPOSE_A_LETTER by=script", "0.000 ads.rewardedAvailability available=0",
          "0.000 ads.rewardedOpened", "0.000 ads.rewardedStarted",
          "0.000 ads.impression placement=EXPOSE_A_LETTER unit=rewarded_video",
          "1.000 ads.rewardedAvailability available=1", "1.200 ads.showRewarded placement=REMOVE_LETTERS",
          "1.200 ads.rewardedShowFailed", "2.000 ads.rewardedEnded", "2.000 ads.reward placement=EXPOSE_A_LETTER",
          "2.500 ads.rewardedClosed skipped=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.ads[0] ? env.set("HOST_ADS", c.ads) : env.unset("HOST_ADS");
        c.close[0] ? env.set("HOST_AD_CLOSE", c.close) : env.unset("HOST_AD_CLOSE");
        startService();
        c.actions();
        // Runs well past the last expected line, at 4.0, so that an unwanted late line would
        // appear in the comparison.
        runTo(6);
        EXPECT_EQ(timeline(), c.timeline);
        for (const RecordLine& line : record.lines("ads.")) {
            // The lines that record a request carry the thread of the caller. The rest are
            // outcomes and belong to the ads thread.
            const bool call = line.event == "ads.loadInterstitial" || line.event == "ads.showInterstitial" ||
                              line.event == "ads.showRewarded" || line.event == "ads.loadBanner";
            EXPECT_EQ(line.thread(), call ? "main" : "ads") << line.event;
        }
        for (const std::string& thread : recorder.threads()) {
            EXPECT_EQ(thread, "ads");
        }
        // Cleared after the destroy, or a later case without a banner would destroy the same view
        // a second time.
        if (recorder.banner) {
            ads::destroyBanner(recorder.banner);
            recorder.banner = nullptr;
        }
    }
}

TEST_F(AdMediationTest, CappingCountsShowsPerPlacementForBothKinds)
{
    env.set("HOST_ADS", "cap.PUZZLE_EXIT=2,cap.ROLL_AGAIN=1,interstitial=ready");
    // No countdown and no wait before the close, so each ad is over before the next one is loaded.
    env.set("HOST_AD_DURATION", "0");
    env.set("HOST_AD_CLOSE", "auto:0");
    startService();
    EXPECT_FALSE(ads::isInterstitialCappedForPlacement("PUZZLE_EXIT"));
    // Each round takes 2 s: load at 0, show at 1, check at 2, then load at 2, show at 3, check at
    // 4. The cap of 2 for PUZZLE_EXIT is reached by the second show.
    for (int shown = 0; shown < 2; ++shown) {
        ads::loadInterstitial();
        runTo(1.0 + 2 * shown);
        ASSERT_TRUE(ads::hasInterstitial());
        ads::showInterstitial("PUZZLE_EXIT");
        runTo(2.0 + 2 * shown);
        EXPECT_FALSE(ads::hasInterstitial()) << "shown once, gone";
    }
    EXPECT_TRUE(ads::isInterstitialCappedForPlacement("PUZZLE_EXIT"));
    EXPECT_FALSE(ads::isInterstitialCappedForPlacement("PUZZLE_COMPLETE"));
    EXPECT_FALSE(ads::isRewardedVideoCappedForPlacement("ROLL_AGAIN"));
    ads::showRewardedVideo("ROLL_AGAIN");
    runTo(6);
    EXPECT_TRUE(ads::isRewardedVideoCappedForPlacement("ROLL_AGAIN"));
    // Two interstitial shows used up PUZZLE_EXIT, and the rewarded query reads the same count
    // though no rewarded video was shown there.
    EXPECT_TRUE(ads::isRewardedVideoCappedForPlacement("PUZZLE_EXIT")) << "one count per placement";
}

TEST_F(AdMediationTest, AvailabilityComesBackASecondAfterAShowAndFollowsTheScript)
{
    EXPECT_TRUE(ads::hasRewardedVideo());
    ads::showRewardedVideo("EXPOSE_A_LETTER");
    runTo(0.5);
    EXPECT_FALSE(ads::hasRewardedVideo());
    // Availability returns while the first ad is still up, since that one does not close before
    // 2.5.
    runTo(1.0);
    EXPECT_TRUE(ads::hasRewardedVideo());
    // The script takes availability away again. It must stay away to the end, so the last recorded
    // line is checked as well as the query.
    ASSERT_TRUE(test::runScriptText("at 0 ads rewarded-available 0\n"));
    runTo(3);
    EXPECT_FALSE(ads::hasRewardedVideo());
    EXPECT_EQ(record.events("ads.rewardedAvailability", {"available"}).back(), "ads.rewardedAvailability available=0");
}

// The test ad covers the window above the game and below alerts, takes every touch, counts down
// and closes with its button.
TEST_F(AdMediationTest, TheTestAdTakesTouchesCountsDownAndClosesWithItsButton)
{
    env.set("HOST_AD_CLOSE", "manual");
    // The centre lies 34 points in from the right edge and 34 below the top safe area of 44, at
    // (266, 78). With a width of 44 the button keeps 12 points clear of the edge.
    const ui::Rect close = ads::test::closeButtonFrame();
    EXPECT_DOUBLE_EQ(close.x + close.width / 2, 300 - 34);
    EXPECT_DOUBLE_EQ(close.y + close.height / 2, 44 + 34);
    EXPECT_DOUBLE_EQ(close.width, 44);
    // Gives -1 when no test ad is up, which cannot be mistaken for a finished countdown of 0.
    auto secondsLeft = [] {
        auto* ad = dynamic_cast<const ads::TestAdView*>(ads::test::overlay());
        return ad ? ad->secondsLeft() : -1;
    };

    // Pixels again: this is point (10, 300), in the game. The finger stays down until the ad
    // appears over it.
    test::touch(ui::Phase::Began, 3, 30, 900);
    ads::loadInterstitial();
    at(1.5, [] { ads::showInterstitial("PUZZLE_EXIT"); });
    runTo(1.5);
    ASSERT_NE(ads::test::overlay(), nullptr);
    EXPECT_EQ(window.subviews().back(), ads::test::overlay());
    EXPECT_EQ(game.phases, (std::vector<std::string>{"began", "cancelled"})) << "the touch in progress is cancelled";

    // Sampled at 1.5, 2.5, 3.5 and 4.5. The countdown stops at 0 and the ad stays up.
    std::vector<int> countdown = {secondsLeft()};
    for (double t : {2.5, 3.5, 4.5}) {
        runTo(t);
        countdown.push_back(secondsLeft());
    }
    EXPECT_EQ(countdown, (std::vector<int>{2, 1, 0, 0})) << "manual: it waits for the button";

    tapPt(150, 300); // the ad's body: a click, and the game sees nothing
    tapPt(close.x + close.width / 2, close.y + close.height / 2);
    runTo(4.6);
    EXPECT_EQ(ads::test::overlay(), nullptr);
    // Still only "began" and "cancelled": neither the tap on the ad nor the one on its button
    // reached the game.
    EXPECT_EQ(game.phases.size(), 2u);
    EXPECT_EQ(timeline({}).back(), "4.500 ads.interstitialClosed");
    // The tap on the close button does not count as a click on the ad.
    EXPECT_EQ(record.events("ads.interstitialClicked").size(), 1u);
    tapPt(150, 300);
    EXPECT_EQ(game.phases.back(), "ended") << "the game has its touches back";

    // An alert that is up stays above an ad that comes after it.
    ui::AlertView alert{"Plovix", "Please wait..."};
    alert.cancelButtonTitle = "";
    ui::showAlert(alert);
    // Loaded at 4.6 and filled a second later at 5.6, in time for the show at 6.
    ads::loadInterstitial();
    at(6, [] { ads::showInterstitial("PUZZLE_COMPLETE"); });
    runTo(6.1);
    ASSERT_NE(ads::test::overlay(), nullptr) << testing::PrintToString(timeline());
    EXPECT_NE(window.subviews().back(), ads::test::overlay());
    ui::dismissVisibleAlert();
    // With the alert gone the ad is the front view, so it had been placed directly beneath it.
    EXPECT_EQ(window.subviews().back(), ads::test::overlay());
}

TEST_F(AdMediationTest, BadInputIsRefusedWithoutHarm)
{
    // A malformed app key: the service stays off.
    startService("12345");
    EXPECT_FALSE(started);
    ads::loadInterstitial();
    ads::loadBanner(ads::BannerSize{});
    ads::showRewardedVideo("ROLL_AGAIN");
    runTo(3);
    // The calls themselves are still recorded, but three seconds bring no outcome for them, not
    // even a failure.
    EXPECT_EQ(record.events("ads."), (std::vector<std::string>{"ads.loadInterstitial", "ads.loadBanner", "ads.showRewarded"}));
    EXPECT_FALSE(ads::hasRewardedVideo());

    // Unknown words: the defaults hold for them.
    env.set("HOST_ADS", "banner=maybe,interstitial=none,cap.X=y,loud");
    startService();
    ads::loadBanner(ads::BannerSize{});
    ads::loadInterstitial();
    runTo(2);
    // One unknown word does not spoil the list: banner=maybe falls back to loading, while
    // interstitial=none beside it is obeyed.
    EXPECT_EQ(record.events("ads.banner").front(), "ads.bannerLoaded");
    EXPECT_EQ(record.events("ads.interstitial").front(), "ads.interstitialLoadFailed");
    ads::destroyBanner(recorder.banner);
    // Destroying no banner is allowed and does nothing that would end the test.
    ads::destroyBanner(nullptr);

    // Script lines of the service that do not parse fail the whole script, line named.
    for (const char* line : {"at 1 ads", "at 1 ads show banner TOP", "at 1 ads show rewarded", "at 1 ads close now",
                             "at 1 ads rewarded-available yes", "at 1 ads dance", "at 1 alert tap", "at 1 alert tap -1",
                             "at 1 alert press 0"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(test::runScriptText(line));
    }
}

TEST_F(AdMediationTest, WithServicesOffEveryCallAnswersAtOnce)
{
    env.set("HOST_SERVICES", "none");
    startService();
    // Switching the services off is not an error, so init still reports success, unlike with a
    // malformed key.
    EXPECT_TRUE(started);
    ads::loadInterstitial();
    ads::loadBanner(ads::BannerSize{});
    ads::showRewardedVideo("ROLL_AGAIN");
    EXPECT_FALSE(ads::hasInterstitial());
    EXPECT_FALSE(ads::hasRewardedVideo());
    // Longer than the fill and close delays used elsewhere, so a callback that was merely late
    // would be caught.
    runTo(5);
    EXPECT_EQ(ads::test::overlay(), nullptr);
    EXPECT_TRUE(recorder.seen().empty());
    // Looks at every line, not just the ads ones: nothing may have been recorded from another
    // thread.
    for (const RecordLine& line : record.lines()) {
        EXPECT_EQ(line.thread(), "main") << line.event;
    }
}
