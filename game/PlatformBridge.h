#pragma once

#include <string>

// Posted by PlatformBridge::onDownloadProgress with the progress in the object pointer: 0 to 99
// while downloading, 100 once the pack is in place, -1 on failure.
inline constexpr const char* DOWNLOAD_PROGRESS_NOTIFICATION = "DOWNLOAD_PROGRESS_NOTIFICATION";

// The game's one road to the platform's services. The game calls these free functions on the
// main thread; the shell installs the platform side at launch. Without one (tests, tools) the
// service half of a call reaches nothing and the game-side half still happens.
namespace PlatformBridge {

// What the shell provides to the bridge.
class PlatformSide {
public:
    virtual ~PlatformSide() = default;
    // Removes the banner, asynchronously.
    virtual void hideBannerAd() = 0;
    // Fetches and unpacks a level pack; results come back through onDownloadProgress. A side
    // without downloads fails at once.
    virtual void fileDownloadAndUnZip(const std::string& url, const std::string& path, const std::string& id);
};

// Not owned; null uninstalls.
void setPlatformSide(PlatformSide* side);

// Asks the platform to remove the banner, then drops the strip under it at once.
void hideBannerAd();
// The black strip under the banner, installed as the director's notification node so that it
// covers every scene; a height of 0 removes it. The height is in pixels, the width unused.
void updateBannerStrip(int width, int height);

// Starts fetching the archive at url and unpacking it into the directory path; returns at once.
// Without a platform side the download fails at once (-1).
void fileDownloadAndUnZip(const char* url, const char* path, const char* id);
// The shell's report for a download: posts DOWNLOAD_PROGRESS_NOTIFICATION (the id is not used).
void onDownloadProgress(const std::string& id, int progress);

} // namespace PlatformBridge
