#pragma once

#include "game/PlatformBridge.h"

#include <string>

// The platform side of the bridge. What the game asks goes from here to the shell's objects and
// the platform's services; what the shell reports comes back through the class operations
// below, which it calls on the main thread and which hand over to PlatformBridge.
class NDKHelper : public PlatformBridge::PlatformSide {
public:
    static NDKHelper* shared();
    // Makes the shared helper the bridge's platform side.
    static void install();

    void showBannerAd() override;
    void hideBannerAd() override;
    void showFullscreenAd(const std::string& placement) override;
    bool showRewardedVideo(const std::string& placement) override;
    bool isRewardedVideoCapped(const std::string& placement) override;
    void trackEvent(const std::string& name) override;
    void setConsent(bool consent) override;
    // SocialShareHelper's data request.
    void requestUserData() override;
    // ZipFileDownloader: reports come back through _downloadProgressId.
    void fileDownloadAndUnZip(const std::string& url, const std::string& path, const std::string& id) override;
    void haptic(int level) override;
    void requestReview() override;
    std::string developerPageAddress() override;
    std::string contentServerBase(int server) override;
    std::string privacyPageHost() override;

    // ---- reports from the shell, main thread ----
    static void _downloadProgressId(const std::string& id, int progress);
    // The service granted the reward of the rewarded video on its way.
    static void _handleWatchVideoRewarded();
    static void _handleWatchVideoCompleted();
    // A rewarded video the shell asked for could not be shown, or closed without its reward.
    static void _handleWatchVideoFailed();
    static void _handlePromptConsent();
    static void _handleBannerAdLoaded(int width, int height);
    static void _onLevelSkip();
};
