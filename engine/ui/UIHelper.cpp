/*
 * Runs a layout pass over the direct children of a node, behind one shared on/off switch, and fits
 * cap insets to a texture's size.
 */
#include "ui/UIHelper.h"

#include "scene/nodes/Node.h"
#include "ui/LayoutComponent.h"

namespace kite::ui {

bool Helper::_activeLayout = true;

void Helper::doLayout(Node* rootNode)
{
    if (!rootNode || !_activeLayout) {
        return;
    }
    const Vector<Node*>& children = rootNode->getChildren();
    for (ssize_t i = 0; i < children.size(); ++i) {
        Node* child = children.at(i);
        auto* component = dynamic_cast<LayoutComponent*>(child->getComponent(LayoutComponent::COMPONENT_NAME));
        if (component && child->getParent()) {
            component->refreshLayout();
        }
    }
}

Rect Helper::restrictCapInsetRect(const Rect& capInsets, const Size& textureSize)
{
    float x = capInsets.origin.x;
    float y = capInsets.origin.y;
    float width = capInsets.size.width;
    float height = capInsets.size.height;
    // Each axis is checked by itself: insets 40 wide on a texture 10 wide give x 5 and width 1,
    // while y and height stay as they are if the height fits.
    if (textureSize.width < width) {
        x = textureSize.width / 2.0f;
        width = textureSize.width > 0.0f ? 1.0f : 0.0f;
    }
    if (textureSize.height < height) {
        y = textureSize.height / 2.0f;
        height = textureSize.height > 0.0f ? 1.0f : 0.0f;
    }
    return Rect(x, y, width, height);
}

} // namespace kite::ui
