/*
 * Runs banners, interstitials and rewarded videos against the ad service and reports their outcome
 * to the game through NDKHelper. Service callbacks that change this object's state go through
 * onMain, which queues the work and drops it once the controller is gone. Flags settle the races
 * between loading, showing and hiding a banner. A failed interstitial load is retried after a
 * growing wait, and a rewarded video pays once, after both its reward and its delayed close step.
 * Event tracking and two alert dialogs complete the class.
 */
#include "app/RootViewController.h"

#include "app/AppController.h"
#include "app/NDKHelper.h"
#include "app/ShellSettings.h"
#include "foundation/Log.h"
#include "foundation/UserDefault.h"
#include "game/PlatformBridge.h"
#include "host/app/App.h"
#include "host/app/AppDiagnostics.h"
#include "host/app/Device.h"
#include "host/app/RunLoop.h"
#include "host/display/AlertView.h"
#include "host/services/AdNetwork.h"
#include "host/services/Analytics.h"
#include "host/services/Attribution.h"
#include "platform/ios/GLViewImpl.h"
#include "platform/ios/KTEAGLView.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kRewardedCloseDelay = 1;
const char* const kProductName = "Plovix";

} // namespace

// The shared pointer owns only a small cell holding this address, not the controller. It dies with
// the controller, and that is how queued work learns that its target is gone.
RootViewController::RootViewController() : _self(std::make_shared<RootViewController*>(this)) {}

RootViewController::~RootViewController()
{
    // Only onStart sets the flag, so a controller that never started leaves the service's
    // delegates alone. One that did must withdraw, since the service was given its bare address.
    if (_delegateOfService) {
        host::ads::setRewardedVideoDelegate(nullptr);
        host::ads::setInterstitialDelegate(nullptr);
        host::ads::setBannerDelegate(nullptr);
        host::ads::setImpressionDataDelegate(nullptr);
    }
    if (_indicator) {
        host::ui::dismissAlert(_indicator);
    }
}

RootViewController* RootViewController::getRootView()
{
    // Null when the delegate is of another type or has not made its controller yet, so callers
    // must check.
    auto* controller = dynamic_cast<AppController*>(host::app::delegate());
    return controller ? controller->getRootView() : nullptr;
}

host::ui::View* RootViewController::loadView()
{
    const host::device::Screen screen = host::device::mainScreen();
    KTEAGLView* view = KTEAGLView::viewWithFrame(host::ui::Rect{0, 0, screen.widthPt, screen.heightPt},
                                                 kite::GLViewImpl::_pixelFormat, kite::GLViewImpl::_depthFormat,
                                                 false, nullptr, false, 0);
    if (view) {
        view->multipleTouch = true;
    }
    return view;
}

void RootViewController::onMain(std::function<void(RootViewController&)> work, double delay)
{
    // A weak copy is captured on purpose: a shared one would keep the cell alive, and the lock
    // below would succeed after the controller was destroyed.
    std::weak_ptr<RootViewController*> self = _self;
    auto run = [self, work = std::move(work)] {
        if (auto alive = self.lock()) {
            // The lock holds the cell, not the controller, so this relies on the controller being
            // destroyed on the main thread as well.
            work(**alive);
        }
    };
    if (delay > 0) {
        host::dispatchMainAfter(delay, std::move(run));
    } else {
        host::dispatchMain(std::move(run));
    }
}

void RootViewController::onStart()
{
    _bannerView = nullptr;
    // The flag follows what the player answered to the tracking request, kept by the tracker.
    host::adnet::setAdvertiserTrackingEnabled(host::attribution::trackingStatus() ==
                                              host::attribution::kAuthorized);
    // Read before the tracker starts: absent on a first launch.
    host::ads::setUserId(host::attribution::deviceId());
    // The service keeps nothing across launches, so a kept answer goes in before it starts.
    const int consent = kite::UserDefault::getInstance()->getIntegerForKey(PlatformBridge::kAdConsentKey, -1);
    // The default of -1 stands for no kept answer; the service is then told nothing rather than
    // given a refusal.
    if (consent == 0 || consent == 1) {
        host::ads::setConsent(consent == 1);
    }
    // The delegates go in before init, so reports from the first loads already have a receiver.
    host::ads::setRewardedVideoDelegate(this);
    host::ads::setInterstitialDelegate(this);
    host::ads::setBannerDelegate(this);
    host::ads::setImpressionDataDelegate(this);
    _delegateOfService = true;
    host::ads::init(ShellSettings::checked(ShellSettings::kAdsAppKey), {"rewardedvideo", "interstitial", "banner"});
    loadInterstitial();
    _rewardSuccessCount = 0;
}

// ---- banner ---------------------------------------------------------------------------------

void RootViewController::showBannerAd()
{
    _bannerWanted = true;
    if (_bannerView) {
        // A hide took the strip but its removal has not run: the banner stays, so the strip comes
        // back.
        if (_bannerStripDropped) {
            // For a hide followed at once by a show, the hide clears the wanted flag and marks the
            // strip dropped, and the show undoes both. The queued removal then finds the banner
            // wanted and leaves it.
            _bannerStripDropped = false;
            placeBanner();
        }
        return;
    }
    if (_bannerLoadPending) {
        return;
    }
    // Stays set until the load succeeds or fails; a hide does not clear it. A hide and a new show
    // during one load therefore share that load.
    _bannerLoadPending = true;
    host::ads::loadBanner(host::ads::BannerSize{"SMART", 0, 0, true});
}

void RootViewController::hideBannerAd()
{
    _bannerWanted = false;
    // Without a banner on screen there is no strip to bring back, so the mark stays false.
    _bannerStripDropped = _bannerView != nullptr;
    onMain([](RootViewController& self) {
        // The state is read again when the work runs. After two hides in a row, the second removal
        // finds no banner and returns, so the banner is destroyed only once.
        if (!self._bannerView || self._bannerWanted) {
            return;
        }
        host::ads::destroyBanner(self._bannerView);
        self._bannerView = nullptr;
        self._bannerStripDropped = false;
        self.reportBanner(0, 0);
    });
}

void RootViewController::bannerDidLoad(host::ads::BannerView* banner)
{
    onMain([banner](RootViewController& self) { self.bannerLoaded(banner); });
}

void RootViewController::bannerDidFailToLoad(const std::string& /*error*/)
{
    onMain([](RootViewController& self) {
        // Clearing the flag lets the next showBannerAd start a new load; nothing here retries by
        // itself.
        self._bannerLoadPending = false;
        self.reportBanner(0, 0);
    });
}

void RootViewController::bannerLoaded(host::ads::BannerView* banner)
{
    _bannerLoadPending = false;
    if (!banner) {
        kite::log("RootViewController: the banner loaded without a view; taken as a failed load");
        reportBanner(0, 0);
        return;
    }
    if (!_bannerWanted || _bannerView) {
        // Hidden while it loaded: it never shows.
        host::ads::destroyBanner(banner);
        // If another banner is already up, its strip still counts, so an empty size is reported
        // only when none is there.
        if (!_bannerView) {
            reportBanner(0, 0);
        }
        return;
    }
    _bannerView = banner;
    if (host::ui::View* root = view()) {
        root->addSubview(banner);
    }
    placeBanner();
}

// Centres the banner on the bottom edge of the safe area and reports its height with the safe
// area below it, in pixels.
void RootViewController::placeBanner()
{
    host::ui::View* root = view();
    if (!_bannerView || !root) {
        return;
    }
    const host::device::Insets safe = host::device::safeAreaInsets();
    const host::ui::Rect bounds = root->bounds();
    const host::ui::Rect frame = _bannerView->frame();
    const double centreX = bounds.width / 2;
    const double centreY = bounds.height - frame.height / 2 - safe.bottom;
    // With bounds of 390 by 844, a 320 by 50 banner and 34 of safe area below, the centre is (195,
    // 785) and the origin (35, 760). The lower edge is then at 810, just above the safe area.
    _bannerView->setFrame(host::ui::Rect{centreX - frame.width / 2, centreY - frame.height / 2, frame.width, frame.height});
    const double scale = host::device::mainScreen().scale;
    // Fractions of a point are cut off before scaling: 34 + 50 = 84 points at scale 3 gives 252
    // pixels. The width passed on below is not scaled and stays in points.
    const int height = static_cast<int>(scale * static_cast<int>(safe.bottom + static_cast<int>(frame.height)));
    reportBanner(static_cast<int>(frame.width), height);
}

void RootViewController::reportBanner(int width, int height)
{
    host::record("shell.bannerSize", {{"w", std::to_string(width)}, {"h", std::to_string(height)}});
    NDKHelper::_handleBannerAdLoaded(width, height);
}

void RootViewController::orientationChanged()
{
    onMain([](RootViewController& self) {
        if (self._bannerView) {
            self.placeBanner();
        }
    });
}

// ---- interstitials --------------------------------------------------------------------------

void RootViewController::showFullscreenAd(const std::string& placement)
{
    // With nothing loaded or the placement capped, the request ends here silently: no event is
    // counted and the game gets no report.
    if (!host::ads::hasInterstitial() || host::ads::isInterstitialCappedForPlacement(placement)) {
        return;
    }
    trackEvent("interstitial_ad_view");
    host::ads::showInterstitial(placement);
}

void RootViewController::loadInterstitial()
{
    host::ads::loadInterstitial();
}

void RootViewController::interstitialDidLoad()
{
    // One successful load ends the back-off, so the next failure waits the shortest time again.
    onMain([](RootViewController& self) { self._interstitialRetry = kFirstInterstitialRetry; });
}

void RootViewController::interstitialDidFailToLoad(const std::string& /*error*/)
{
    // No fill is not mended by asking again at once: back off on the main queue.
    onMain([](RootViewController& self) { self.retryInterstitial(); });
}

void RootViewController::retryInterstitial()
{
    // The current wait is used first and then doubled for the next failure. Repeated failures wait
    // 30, 60, 120, 240, 480 and then 600 seconds, where doubling 480 to 960 is cut to the limit.
    const double delay = _interstitialRetry;
    _interstitialRetry = std::min(_interstitialRetry * 2, kLastInterstitialRetry);
    char text[16];
    std::snprintf(text, sizeof text, "%g", delay);
    host::record("shell.interstitialRetry", {{"delay", text}});
    onMain([](RootViewController& self) { self.loadInterstitial(); }, delay);
}

void RootViewController::interstitialDidFailToShow(const std::string& /*error*/)
{
    loadInterstitial();
}

void RootViewController::interstitialDidClose()
{
    // A closed interstitial is used up, so the next one is requested right away. loadInterstitial
    // touches no fields, which lets it run on the service's thread without onMain.
    loadInterstitial();
}

void RootViewController::impressionDataDidSucceed(const host::ads::Impression& impression)
{
    // The tracker is safe from any thread.
    host::attribution::AdRevenue revenue;
    revenue.source = host::attribution::kAdRevenueSourceMediation;
    revenue.revenue = impression.revenue;
    revenue.currency = "USD";
    revenue.network = impression.network;
    revenue.unit = impression.unit;
    revenue.placement = impression.placement;
    host::attribution::trackAdRevenue(revenue);
}

// ---- rewarded videos ------------------------------------------------------------------------

bool RootViewController::showRewardedVideo(const std::string& placement)
{
    // The payout fields describe a single video. A second one started before the close step would
    // reset a reward that is still waiting to be paid.
    if (_videoRunning || !host::ads::hasRewardedVideo()) {
        return false;
    }
    // Set here rather than when the video opens, so a second request made in between is refused.
    _videoRunning = true;
    trackEvent("video_ad_view");
    host::ads::showRewardedVideo(placement);
    return true;
}

void RootViewController::rewardedVideoDidOpen()
{
    onMain([](RootViewController& self) { self.startVideo(); });
}

void RootViewController::rewardedVideoDidStart()
{
    onMain([](RootViewController& self) { self.startVideo(); });
}

void RootViewController::didReceiveReward(const std::string& /*placement*/)
{
    onMain([](RootViewController& self) { self.rewardArrived(); });
}

void RootViewController::rewardedVideoDidClose()
{
    // The close waits, so that a reward sent with it lands first.
    onMain([](RootViewController& self) { self.closeStep(); }, kRewardedCloseDelay);
}

void RootViewController::rewardedVideoDidFailToShow(const std::string& /*error*/)
{
    onMain([](RootViewController& self) {
        // No close step is queued from here, so the flag is cleared at once and the game may ask
        // for another video.
        self._videoRunning = false;
        NDKHelper::_handleWatchVideoFailed();
    });
}

// Runs for the open and the start callback alike. The second run changes nothing as long as no
// reward has arrived between them.
void RootViewController::startVideo()
{
    _videoRunning = true;
    _rewardSuccessCount = 0;
    _closeStepDone = false;
    _paid = false;
}

void RootViewController::rewardArrived()
{
    ++_rewardSuccessCount;
    // Granted: the game keeps it on record from now, so an end before the payout loses nothing.
    // A later reward is the same video's and is not recorded again.
    if (_rewardSuccessCount == 1) {
        NDKHelper::_handleWatchVideoRewarded();
    }
    // Before the close step this does nothing and the close step pays later; after it, a late
    // reward is paid right here.
    payIfDue();
}

void RootViewController::closeStep()
{
    _videoRunning = false;
    _closeStepDone = true;
    if (_rewardSuccessCount == 0) {
        // Closed before its reward: the game offers its button again. A reward that still comes
        // pays all the same.
        host::record("shell.videoUnrewarded");
        NDKHelper::_handleWatchVideoFailed();
    } else {
        payIfDue();
    }
}

void RootViewController::payIfDue()
{
    // In the usual order the reward makes the count 1 and the close step pays. A second reward
    // raises the count to 2, but the paid flag stops another payout.
    if (_paid || !_closeStepDone || _rewardSuccessCount == 0) {
        return;
    }
    _paid = true;
    host::record("shell.videoCompleted");
    NDKHelper::_handleWatchVideoCompleted();
}

// ---- events ---------------------------------------------------------------------------------

void RootViewController::trackEvent(const std::string& name)
{
    host::analytics::logEvent(name, {});
    trackAttributionEvent(name);
}

void RootViewController::trackAttributionEvent(const std::string& name)
{
    // The table holds pointers to setting keys, so a token is looked up when its event is tracked.
    // Names missing from the table still reach analytics through trackEvent but are not sent to
    // attribution.
    static const std::pair<const char*, const ShellSettings::Key*> tokens[] = {
        {"video_ad_view", &ShellSettings::kVideoAdViewToken},
        {"interstitial_ad_view", &ShellSettings::kInterstitialAdViewToken},
        {"puzzle_complete", &ShellSettings::kPuzzleCompleteToken},
        {"hint_used", &ShellSettings::kHintUsedToken},
    };
    for (const auto& [event, key] : tokens) {
        if (name == event) {
            host::attribution::trackEvent(ShellSettings::checked(*key));
            return;
        }
    }
}

// ---- dialogs ----------------------------------------------------------------------------------

void RootViewController::showSkipDialog()
{
    host::ui::AlertView alert;
    alert.title = kProductName;
    alert.message = "There was a problem when loading this question. Would you like to skip it?";
    alert.cancelButtonTitle = "Cancel";
    alert.otherButtonTitles = {"Skip"};
    // Its button handler only reads the tag: no completion.
    alert.tag = kSkipDialogTag;
    host::ui::showAlert(alert);
}

void RootViewController::showProgressBar()
{
    // A non-zero handle means the alert is already up, so repeated calls keep the first one and a
    // single hide is enough.
    if (_indicator || !host::app::classExists("UIAlertController")) {
        return;
    }
    host::ui::AlertView alert;
    alert.title = kProductName;
    alert.message = "Please wait...";
    alert.cancelButtonTitle = "";
    _indicator = host::ui::showAlert(alert);
}

void RootViewController::hideProgressBar()
{
    if (!_indicator || !host::app::classExists("UIAlertController")) {
        return;
    }
    host::ui::dismissAlert(_indicator);
    // Back to zero so that a later showProgressBar can open a new alert and the destructor does
    // not dismiss this one again.
    _indicator = 0;
}
