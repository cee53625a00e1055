/*
 * Maps two opposite corners of a node through world space and the GL view's scale into native
 * points, turning y over on the way.
 */
#include "ui/PlatformViewFrame.h"

#include "platform/GLView.h"
#include "platform/ios/KTEAGLView.h"
#include "scene/director/Director.h"
#include "scene/nodes/Node.h"

namespace kite::ui {

host::ui::Rect platformViewFrame(const Node* node)
{
    Director* director = Director::getInstance();
    GLView* glView = director->getOpenGLView();
    if (!glView || !node) {
        return host::ui::Rect{};
    }
    const Size frame = glView->getFrameSize();
    const KTEAGLView* native = glView->getEAGLView();
    const double scale = native ? native->contentScaleFactor() : glView->getContentScaleFactor();
    const Size win = director->getWinSize();
    const double sx = glView->getScaleX();
    const double sy = glView->getScaleY();
    const Vec2 leftBottom = node->convertToWorldSpace(Vec2(0, 0));
    const Vec2 rightTop = node->convertToWorldSpace(Vec2(node->getContentSize().width, node->getContentSize().height));
    host::ui::Rect out;
    // Both axes are measured from the centre. With a frame 2000 wide, a design width of 1000, sx 2
    // and scale 2, a left edge at 100 gives (1000 - 800) / 2 = 100 points. The top edge supplies
    // y, because native y grows downwards.
    out.x = (frame.width / 2.0 + (leftBottom.x - win.width / 2.0) * sx) / scale;
    out.y = (frame.height / 2.0 - (rightTop.y - win.height / 2.0) * sy) / scale;
    out.width = (rightTop.x - leftBottom.x) * sx / scale;
    out.height = (rightTop.y - leftBottom.y) * sy / scale;
    return out;
}

} // namespace kite::ui
