/*
 * Joins the game's PlatformBridge to the shell in both directions. The game's requests arrive at
 * one shared object, which forwards them to the root view controller, the download and share
 * helpers, the platform's services or the settings. Reports from the shell come in through static
 * methods and go straight to PlatformBridge. The root view controller is looked up on each call
 * that needs it, so a request made while there is none does nothing.
 */
#include "app/NDKHelper.h"

#include "app/RootViewController.h"
#include "app/ShellSettings.h"
#include "app/SocialShareHelper.h"
#include "app/ZipFileDownloader.h"
#include "foundation/Log.h"
#include "host/app/App.h"
#include "host/app/RunLoop.h"
#include "host/services/AdMediation.h"
#include "host/services/Haptics.h"
#include "host/services/StoreReview.h"

NDKHelper* NDKHelper::shared()
{
    // The initializer runs once, on the first call. The download reporter is set in the same step,
    // so it is in place before a download can be asked for through this object.
    static NDKHelper* helper = [] {
        ZipFileDownloader::sharedZipFileDownloader()->setReporter(&NDKHelper::_downloadProgressId);
        return new NDKHelper; // immortal, like the bridge that points at it
    }();
    return helper;
}

void NDKHelper::install()
{
    PlatformBridge::setPlatformSide(shared());
}

void NDKHelper::showBannerAd()
{
    if (RootViewController* root = RootViewController::getRootView()) {
        root->showBannerAd();
    }
}

void NDKHelper::hideBannerAd()
{
    if (RootViewController* root = RootViewController::getRootView()) {
        root->hideBannerAd();
    }
}

void NDKHelper::showFullscreenAd(const std::string& placement)
{
    if (RootViewController* root = RootViewController::getRootView()) {
        root->showFullscreenAd(placement);
    }
}

bool NDKHelper::showRewardedVideo(const std::string& placement)
{
    RootViewController* root = RootViewController::getRootView();
    // False covers both a missing controller and a controller that refused; in neither case was
    // the service asked to show a video.
    return root && root->showRewardedVideo(placement);
}

bool NDKHelper::isRewardedVideoCapped(const std::string& placement)
{
    return host::ads::isRewardedVideoCappedForPlacement(placement);
}

void NDKHelper::trackEvent(const std::string& name)
{
    if (RootViewController* root = RootViewController::getRootView()) {
        root->trackEvent(name);
    }
}

void NDKHelper::setConsent(bool consent)
{
    host::ads::setConsent(consent);
}

void NDKHelper::requestUserData()
{
    SocialShareHelper::sharedSocialShareHelper()->requestUserData();
}

void NDKHelper::fileDownloadAndUnZip(const std::string& url, const std::string& path, const std::string& id)
{
    ZipFileDownloader::sharedZipFileDownloader()->fileDownloadAndUnZip(url.c_str(), path.c_str(), id.c_str());
}

void NDKHelper::haptic(int level)
{
    using host::haptics::ImpactStyle;
    // Level 1 is light and 2 is medium; any other value, 0 and negatives included, gives the heavy
    // style.
    const ImpactStyle style = level == 1 ? ImpactStyle::Light : level == 2 ? ImpactStyle::Medium : ImpactStyle::Heavy;
    host::haptics::ImpactFeedbackGenerator(style).impactOccurred();
}

void NDKHelper::requestReview()
{
    if (host::app::classExists(host::review::kControllerClass)) {
        host::review::requestReview();
    }
}

std::string NDKHelper::developerPageAddress()
{
    return ShellSettings::value(ShellSettings::kDeveloperPage);
}

std::string NDKHelper::contentServerBase(int server)
{
    // Only 1 selects the first server; any other number gets the second.
    return ShellSettings::value(server == 1 ? ShellSettings::kContentServer1 : ShellSettings::kContentServer2);
}

std::string NDKHelper::privacyPageHost()
{
    return ShellSettings::value(ShellSettings::kPrivacyHost);
}

void NDKHelper::_downloadProgressId(const std::string& id, int progress)
{
    PlatformBridge::onDownloadProgress(id, progress);
}

// Normally a video reports rewarded at its first reward and completed after its close step. If the
// reward comes after that step, the order is failed, rewarded, completed.
void NDKHelper::_handleWatchVideoRewarded()
{
    PlatformBridge::onVideoRewarded();
}

void NDKHelper::_handleWatchVideoCompleted()
{
    PlatformBridge::onVideoCompleted();
}

void NDKHelper::_handleWatchVideoFailed()
{
    PlatformBridge::onVideoFailed();
}

void NDKHelper::_handlePromptConsent()
{
    PlatformBridge::onPromptConsent();
}

// The root view controller also sends 0 by 0 here, when the banner was removed or failed to load.
void NDKHelper::_handleBannerAdLoaded(int width, int height)
{
    PlatformBridge::updateBannerStrip(width, height);
}

void NDKHelper::_onLevelSkip()
{
    PlatformBridge::onLevelSkip();
}
