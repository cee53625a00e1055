#pragma once

#include "host/display/View.h"

#include <string>
#include <vector>

// The ad-mediation service: banners, interstitials and rewarded videos by placement, with test
// ads drawn by the host. Calls come from the main thread and are recorded there when made; the
// service works on its own thread, "ads", and calls every delegate from it (each callback's line
// is written there when it is delivered). It serves whatever it is asked for and keeps nothing
// across launches.
//
// Settings (read when a call is made):
//   HOST_ADS          comma-separated words, defaults banner=ok,interstitial=ready,
//                     rewarded=available,reward=before; also banner=fail, interstitial=none,
//                     rewarded=none|fail, reward=after:<s>, cap.<PLACEMENT>=<n>
//   HOST_AD_DURATION  the test ad's countdown in seconds (2)
//   HOST_AD_CLOSE     auto:<s> (closes s seconds after the countdown; auto:0.5 headless) or
//                     manual (waits for the close button; the default in a window)
//
// Timings on the host clock: a banner loads in 0.5 s, an interstitial in 1 s; after a rewarded
// show no video is available for 1 s.
namespace host::ads {

// A test banner: the screen's width in points by 50 (90 on a pad), a labelled strip. A tap on it
// is a click. Made and destroyed on the main thread; the service owns it until destroyBanner.
class BannerView : public ui::View {
public:
    BannerView(double width, double height);
    void touchesEnded(const std::vector<ui::Touch>& touches) override;
};

struct BannerSize {
    std::string description = "SMART";
    int width = 0;
    int height = 0;
    bool adaptive = true;
};

// One shown ad's impression; empty texts stay empty.
struct Impression {
    double revenue = 0;
    std::string network;
    std::string unit; // "banner", "interstitial" or "rewarded_video"
    std::string placement;
};

struct RewardedVideoDelegate {
    virtual ~RewardedVideoDelegate() = default;
    virtual void rewardedVideoHasChangedAvailability(bool available) { (void)available; }
    virtual void rewardedVideoDidOpen() {}
    virtual void rewardedVideoDidStart() {}
    virtual void rewardedVideoDidEnd() {}
    virtual void didReceiveReward(const std::string& placement) { (void)placement; }
    virtual void rewardedVideoDidFailToShow(const std::string& error) { (void)error; }
    virtual void didClickRewardedVideo(const std::string& placement) { (void)placement; }
    virtual void rewardedVideoDidClose() {}
};

struct InterstitialDelegate {
    virtual ~InterstitialDelegate() = default;
    virtual void interstitialDidLoad() {}
    virtual void interstitialDidFailToLoad(const std::string& error) { (void)error; }
    virtual void interstitialDidOpen() {}
    virtual void interstitialDidShow() {}
    virtual void interstitialDidFailToShow(const std::string& error) { (void)error; }
    virtual void didClickInterstitial() {}
    virtual void interstitialDidClose() {}
};

struct BannerDelegate {
    virtual ~BannerDelegate() = default;
    virtual void bannerDidLoad(BannerView* banner) { (void)banner; }
    virtual void bannerDidFailToLoad(const std::string& error) { (void)error; }
    virtual void didClickBanner() {}
    virtual void bannerWillPresentScreen() {}
    virtual void bannerDidDismissScreen() {}
    virtual void bannerWillLeaveApplication() {}
};

struct ImpressionDataDelegate {
    virtual ~ImpressionDataDelegate() = default;
    virtual void impressionDataDidSucceed(const Impression& impression) { (void)impression; }
};

// "" is no user id.
void setUserId(const std::string& userId);
void setRewardedVideoDelegate(RewardedVideoDelegate* delegate);
void setInterstitialDelegate(InterstitialDelegate* delegate);
void setBannerDelegate(BannerDelegate* delegate);
void setImpressionDataDelegate(ImpressionDataDelegate* delegate);
// False, with a log line, when the key is not 8 hexadecimal digits: the service stays off and
// every later call does nothing.
bool init(const std::string& appKey, const std::vector<std::string>& adUnits);
void setConsent(bool consent);

void loadInterstitial();
bool hasInterstitial();
bool isInterstitialCappedForPlacement(const std::string& placement);
void showInterstitial(const std::string& placement);

bool hasRewardedVideo();
bool isRewardedVideoCappedForPlacement(const std::string& placement);
void showRewardedVideo(const std::string& placement);

void loadBanner(const BannerSize& size);
void destroyBanner(BannerView* banner);

// Host-script control (`ads ...`) and test inspection. Main thread.
namespace test {
// The service shows an ad as if asked ("interstitial" or "rewarded"), recorded with by=script.
bool show(const std::string& kind, const std::string& placement);
// Presses the test ad's close button.
void pressClose();
// Sends the current rewarded video's reward now.
void sendReward();
void failNextBanner();
void setRewardedAvailable(bool available);
// The test ad on screen, null when none is.
const ui::View* overlay();
// The close button in window points: a 44-point square whose centre lies 34 points in from the
// right edge and 34 points below the top of the safe area.
ui::Rect closeButtonFrame();
// Stops the service's thread and forgets every state, delegate and view.
void reset();
} // namespace test

} // namespace host::ads
