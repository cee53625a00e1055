#include "app/NDKHelper.h"

#include "app/ZipFileDownloader.h"
#include "game/PlatformBridge.h"

namespace {

class ShellPlatformSide : public PlatformBridge::PlatformSide {
public:
    void hideBannerAd() override {}
    void fileDownloadAndUnZip(const std::string& url, const std::string& path, const std::string& id) override
    {
        ZipFileDownloader::sharedZipFileDownloader()->fileDownloadAndUnZip(url.c_str(), path.c_str(), id.c_str());
    }
};

} // namespace

void NDKHelper::installPlatformSide()
{
    static ShellPlatformSide side;
    PlatformBridge::setPlatformSide(&side);
}

void NDKHelper::_downloadProgressId(const std::string& downloadId, int progress)
{
    PlatformBridge::onDownloadProgress(downloadId, progress);
}
