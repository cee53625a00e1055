#pragma once

#include "host/display/Window.h"
#include "host/services/AdMediation.h"

#include <functional>
#include <memory>
#include <string>

// The window's root view controller: it owns the engine's GL view and carries out advertising
// and event tracking for the bridge. Its own operations run on the main thread; the ad service
// calls its delegate operations on the service's thread, and every one that touches the banner,
// the payout state or the game moves to the main queue first.
class RootViewController : public host::ui::ViewController,
                           public host::ads::RewardedVideoDelegate,
                           public host::ads::InterstitialDelegate,
                           public host::ads::BannerDelegate,
                           public host::ads::ImpressionDataDelegate {
public:
    static constexpr int kSkipDialogTag = 102;
    // Waits after a failed interstitial load, doubling from the first to the last.
    static constexpr double kFirstInterstitialRetry = 30;
    static constexpr double kLastInterstitialRetry = 600;

    RootViewController();
    ~RootViewController() override;

    // The controller the application controller made at launch; null before.
    static RootViewController* getRootView();

    int supportedInterfaceOrientations() const { return 2; } // portrait
    bool shouldAutorotate() const { return true; }
    bool prefersStatusBarHidden() const { return true; }

    // Starts the ad service: the tracking flag, the user id, a kept consent answer, the
    // delegates, the app key and units, and the first interstitial.
    void onStart();

    // Loads a banner unless one is shown or loading; a banner being hidden stays.
    void showBannerAd();
    // Removes the banner on the main queue, unless it is wanted again by then.
    void hideBannerAd();
    void showFullscreenAd(const std::string& placement);
    // True when the service was asked to show: a video is available and no earlier video's
    // payout is still open.
    bool showRewardedVideo(const std::string& placement);
    void loadInterstitial();
    void trackEvent(const std::string& name);
    void trackAttributionEvent(const std::string& name);

    void showSkipDialog();
    void showProgressBar();
    void hideProgressBar();
    void orientationChanged();

    host::ads::BannerView* bannerView() const { return _bannerView; }

    // ---- the ad service's delegate operations (its thread) ----
    void rewardedVideoDidOpen() override;
    void rewardedVideoDidStart() override;
    void didReceiveReward(const std::string& placement) override;
    void rewardedVideoDidFailToShow(const std::string& error) override;
    void rewardedVideoDidClose() override;
    void interstitialDidLoad() override;
    void interstitialDidFailToLoad(const std::string& error) override;
    void interstitialDidFailToShow(const std::string& error) override;
    void interstitialDidClose() override;
    void bannerDidLoad(host::ads::BannerView* banner) override;
    void bannerDidFailToLoad(const std::string& error) override;
    void impressionDataDidSucceed(const host::ads::Impression& impression) override;

protected:
    host::ui::View* loadView() override;

private:
    // Runs on the main queue, after `delay` seconds, while this controller still exists.
    void onMain(std::function<void(RootViewController&)> work, double delay = 0);
    void bannerLoaded(host::ads::BannerView* banner);
    void placeBanner();
    void reportBanner(int width, int height);
    void startVideo();
    void rewardArrived();
    void closeStep();
    void payIfDue();
    void retryInterstitial();

    std::shared_ptr<RootViewController*> _self;
    bool _delegateOfService = false;

    // Main thread only from here on.
    host::ads::BannerView* _bannerView = nullptr;
    bool _bannerWanted = false;      // set by show, cleared by hide
    bool _bannerLoadPending = false;
    bool _bannerStripDropped = false; // a hide took the strip; its removal has not run yet
    int _indicator = 0;              // the "Please wait..." alert while shown

    // The current rewarded video's payout: it pays once both its reward and its close step have
    // happened, whichever comes second.
    int _rewardSuccessCount = 0;
    bool _closeStepDone = false;
    bool _paid = false;
    bool _videoRunning = false; // from the show until its close step

    double _interstitialRetry = kFirstInterstitialRetry;
};
