#include "game/PlatformBridge.h"

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "platform/GLView.h"
#include "scene/director/Director.h"
#include "scene/nodes/LayerColor.h"

#include <cstdint>

namespace PlatformBridge {

namespace {
PlatformSide* s_side = nullptr;
}

void setPlatformSide(PlatformSide* side)
{
    s_side = side;
}

void hideBannerAd()
{
    if (s_side) {
        s_side->hideBannerAd();
    }
    updateBannerStrip(0, 0);
}

void updateBannerStrip(int /*width*/, int height)
{
    kite::Director* director = kite::Director::getInstance();
    if (height == 0) {
        if (director->getNotificationNode()) {
            director->setNotificationNode(nullptr);
        }
        return;
    }
    if (director->getNotificationNode()) {
        return;
    }
    kite::GLView* view = director->getOpenGLView();
    const float frameHeight = view ? view->getFrameSize().height : 0.0f;
    if (!(frameHeight > 0.0f)) {
        // Without a frame the banner's share of the screen is unknown.
        kite::log("PlatformBridge: no GL view frame, banner strip not shown");
        return;
    }
    const kite::Size visible = director->getVisibleSize();
    const float stripHeight = static_cast<float>(height) / frameHeight * visible.height + 4.0f;
    kite::LayerColor* strip = kite::LayerColor::create(kite::Color4B(0, 0, 0, 255), visible.width, stripHeight);
    if (!strip) {
        return;
    }
    strip->setPosition(kite::Vec2(0.0f, 0.0f));
    director->setNotificationNode(strip);
}

void PlatformSide::fileDownloadAndUnZip(const std::string& /*url*/, const std::string& /*path*/, const std::string& id)
{
    onDownloadProgress(id, -1);
}

void fileDownloadAndUnZip(const char* url, const char* path, const char* id)
{
    const std::string theId = id ? id : "";
    if (!s_side) {
        onDownloadProgress(theId, -1);
        return;
    }
    s_side->fileDownloadAndUnZip(url ? url : "", path ? path : "", theId);
}

void onDownloadProgress(const std::string& /*id*/, int progress)
{
    kite::__NotificationCenter::getInstance()->postNotification(
        DOWNLOAD_PROGRESS_NOTIFICATION, reinterpret_cast<kite::Ref*>(static_cast<intptr_t>(progress)));
}

} // namespace PlatformBridge
