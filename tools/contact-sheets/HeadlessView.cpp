/*
 * Builds an autoreleased view whose frame and design sizes are equal, or returns null when memory
 * runs out.
 */
#include "HeadlessView.h"

#include <new>

HeadlessView* HeadlessView::create(int width, int height)
{
    auto* view = new (std::nothrow) HeadlessView();
    if (!view) {
        return nullptr;
    }
    view->setFrameSize(float(width), float(height));
    view->setDesignResolutionSize(float(width), float(height), kite::ResolutionPolicy::STRETCH);
    view->autorelease();
    return view;
}
