#pragma once

#include "scene/nodes/ProtectedNode.h"
#include "ui/ScrollView.h"

namespace kite {
class Sprite;
}

namespace kite::ui {

// The thin rounded bar that shows where a scroll view's content is: its length is the visible
// fraction of the content, shrinking while the content is pulled past an edge, and it fades
// out shortly after scrolling stops. Not a widget: the scroll view reports touches and moves
// to it. Main thread only.
class ScrollViewBar : public ProtectedNode {
public:
    // The parent is not retained; the direction is VERTICAL or HORIZONTAL.
    static ScrollViewBar* create(ScrollView* parent, ScrollView::Direction direction);

    ~ScrollViewBar() override;

    // VERTICAL: (margin from the right edge, margin at each end); HORIZONTAL the other way.
    void setPositionFromCorner(const Vec2& positionFromCorner);
    Vec2 getPositionFromCorner() const;
    // The body exactly that wide, the ends scaled with it.
    void setWidth(float width);
    float getWidth() const;
    void setAutoHideEnabled(bool enabled);
    bool isAutoHideEnabled() const { return _autoHideEnabled; }
    void setAutoHideTime(float time) { _autoHideTime = time; }
    float getAutoHideTime() const { return _autoHideTime; }
    // The opacity while shown; what is shown now is driven by the auto-hide.
    void setOpacity(uint8_t opacity) override { _opacity = opacity; }
    uint8_t getOpacity() const override { return _opacity; }

    void onTouchBegan();
    void onTouchEnded();
    // The content moved; `outOfBoundary` is how far it lies past an edge.
    void onScrolled(const Vec2& outOfBoundary);

    void onEnter() override;
    void update(float deltaTime) override;
    bool init() override;

protected:
    ScrollViewBar(ScrollView* parent, ScrollView::Direction direction);

    void setLength(float length);
    void processAutoHide(float deltaTime);

    ScrollView* _scrollView;
    ScrollView::Direction _direction;
    Sprite* _upperHalfCircle = nullptr;
    Sprite* _lowerHalfCircle = nullptr;
    Sprite* _body = nullptr;
    uint8_t _opacity = 102;
    float _marginFromBoundary = 20.0f;
    float _marginForLength = 20.0f;
    bool _touching = false;
    bool _autoHideEnabled = true;
    float _autoHideTime = 0.2f;
    float _autoHideRemainingTime = 0.0f;
};

} // namespace kite::ui
