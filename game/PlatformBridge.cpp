#include "game/PlatformBridge.h"

#include "foundation/Log.h"
#include "platform/GLView.h"
#include "scene/director/Director.h"
#include "scene/nodes/LayerColor.h"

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

} // namespace PlatformBridge
