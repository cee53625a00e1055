#pragma once

#include <string>

// Posted by PlatformBridge::onDownloadProgress; the progress (0..99, 100 when unpacked, -1 on
// failure) travels in the object pointer.
inline constexpr const char* DOWNLOAD_PROGRESS_NOTIFICATION = "DOWNLOAD_PROGRESS_NOTIFICATION";
// Posted once a rewarded video has both granted its reward and been closed; its purpose waits
// under "video_placement".
inline constexpr const char* VIDEO_COMPLETED_NOTIFICATION = "VIDEO_COMPLETED_NOTIFICATION";
// Posted when a rewarded video that the bridge said it showed could not be shown after all, or
// closed without its reward, so a screen can offer its video button again.
inline constexpr const char* VIDEO_FAILED_NOTIFICATION = "VIDEO_FAILED_NOTIFICATION";

// The game's one road to the platform's services. The game calls these free functions on the
// main thread; the shell installs the platform side at launch. Without one (tests, tools) the
// service half of a call reaches nothing and the game-side half still happens.
namespace PlatformBridge {

// What the shell provides to the bridge. Every entry has a default that reaches nothing, so a
// test's side overrides only what it watches.
class PlatformSide {
public:
    virtual ~PlatformSide() = default;
    // Loads a banner unless one is shown or loading.
    virtual void showBannerAd() {}
    // Removes the banner, asynchronously.
    virtual void hideBannerAd() {}
    // An interstitial, when one is ready and the placement is not capped.
    virtual void showFullscreenAd(const std::string& placement) { (void)placement; }
    // True when the service was asked to show a rewarded video (one was available and no
    // earlier video's payout is still open).
    virtual bool showRewardedVideo(const std::string& placement)
    {
        (void)placement;
        return false;
    }
    virtual bool isRewardedVideoCapped(const std::string& placement)
    {
        (void)placement;
        return false;
    }
    virtual void trackEvent(const std::string& name) { (void)name; }
    virtual void setConsent(bool consent) { (void)consent; }
    virtual void requestUserData() {}
    virtual void fileDownloadAndUnZip(const std::string& url, const std::string& path, const std::string& id)
    {
        (void)url;
        (void)path;
        (void)id;
    }
    // One impact: light for 1, medium for 2, heavy for anything else.
    virtual void haptic(int level) { (void)level; }
    virtual void requestReview() {}
    // The maker's page in the store; empty when none is configured.
    virtual std::string developerPageAddress() { return {}; }
    // The base address of content server 1 or 2; empty when none is configured.
    virtual std::string contentServerBase(int server)
    {
        (void)server;
        return {};
    }
    // Scheme, host and port of the terms and ad-consent pages; empty when none is configured.
    virtual std::string privacyPageHost() { return {}; }
};

// Not owned; null uninstalls.
void setPlatformSide(PlatformSide* side);

// ---- called by the game -------------------------------------------------------------------
// Nothing while the player has removed ads (Game::isAdsOn).
void showBannerAd();
// Asks the platform to remove the banner, then drops the strip under it at once.
void hideBannerAd();
// Nothing while the player has removed ads.
void showFullscreenAd(const char* placement);
// Asks for a video, and once the service has taken the request stores the placement under
// "video_placement" (no flush). True when one is on its way: a screen may hide its video button
// then. Offered whatever the ads setting, since the player asks for these.
bool showRewardedVideo(const char* placement);
bool isRewardedVideoCapped(const char* placement);
void trackEvent(const char* name);
// consent = (value == 1); the answer is also stored, so a later launch can hand it to the
// service before the service starts.
void setConsent(int value);
void requestUserData();
void fileDownloadAndUnZip(const char* url, const char* path, const char* id);
void haptic(int level);
void requestReview();
void openDeveloperPage();
// Settings the screens read; "" without a platform side or when not configured.
std::string contentServerBase(int server);
std::string privacyPageHost();

// Coins a rewarded video pays where no screen can: 10 for "10_MORE_COINS", a spin's prize from
// the wheel's generator for "ROLL_AGAIN", none for the hints, which act on their puzzle.
int coinsOfVideo(const std::string& placement);

// ---- called by the shell, on the main thread ----------------------------------------------
void onDownloadProgress(const std::string& id, int progress);
// The service granted the reward of the video on its way: its placement is stored under
// kVideoRewardedKey at once, so a game that ends before the payout pays it at the next launch
// (Game::reloadCoins).
void onVideoRewarded();
// Posts VIDEO_COMPLETED_NOTIFICATION; a "10_MORE_COINS" or "ROLL_AGAIN" placement that no screen
// paid (and cleared) is paid here in coins. Then clears "video_placement" and the granted
// reward, in one batch with the payout, so a repeated completion or a relaunch pays nothing.
void onVideoCompleted();
void onVideoFailed();
// Stores "show_terms" and "consent_dialog_shown"; pushes the privacy screen once the home
// screen has been reached, else leaves the prompt pending for the splash screen.
void onPromptConsent();
// The black strip under the banner, installed as the director's notification node so that it
// covers every scene; a height of 0 removes it. The height is in pixels, the width unused.
void updateBannerStrip(int width, int height);
void onLevelSkip();

// The engine store's key for the player's last consent answer (1 or 0); absent until the
// privacy screen has been answered once.
inline constexpr const char* kAdConsentKey = "ad_consent";
// The engine store's key for the placement of a rewarded video whose reward has been granted
// and not yet paid; empty or absent otherwise.
inline constexpr const char* kVideoRewardedKey = "video_rewarded";

} // namespace PlatformBridge
