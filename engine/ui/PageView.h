#pragma once

#include "ui/ListView.h"

#include <functional>
#include <string>

namespace kite::ui {

class PageIndicator;

// A list view of pages, each as large as the view, shown one at a time: a drag moves between
// neighbouring pages, a release settles on the page nearest the centre and a fast fling turns
// to the next or previous page. An optional row of page dots follows the pages. Main thread
// only.
class PageView : public ListView {
public:
    enum class EventType { TURNING = 0 };
    using ktPageViewCallback = std::function<void(Ref*, EventType)>;
    using SEL_PageViewEvent = void (Ref::*)(Ref*, int);

    static PageView* create();

    ~PageView() override;

    std::string getDescription() const override { return "PageView"; }

    // The page nearest the centre, -1 before the first press, layout or move.
    ssize_t getCurrentPageIndex() const { return _currentPageIndex; }
    // Centres the page over the list's scroll time; laid out first when needed.
    void scrollToItem(ssize_t itemIndex);
    using ListView::scrollToItem;

    // Adds the page dots as a protected child, or removes them.
    void setIndicatorEnabled(bool enabled);
    bool isIndicatorEnabled() const { return _indicator != nullptr; }
    PageIndicator* getIndicator() const { return _indicator; }
    // The dots' place as a fraction of the view's size.
    void setIndicatorPositionAsAnchorPoint(const Vec2& positionAsAnchorPoint);
    const Vec2& getIndicatorPositionAsAnchorPoint() const { return _indicatorPositionAsAnchorPoint; }

    // Kept and copied by a clone; nothing raises page events.
    using ListView::addEventListener;
    void addEventListener(const ktPageViewCallback& callback) { _pageViewEventCallback = callback; }

    void setDirection(Direction direction) override;
    void doLayout() override;
    bool init() override;

protected:
    PageView();

    void onSizeChanged() override;
    void onItemListChanged() override;
    void remedyLayoutParameter(Widget* item) override;
    void moveInnerContainer(const Vec2& deltaMove, bool canStartBounceBack) override;
    void handlePressLogic(Touch* touch) override;
    void handleReleaseLogic(Touch* touch) override;
    float getAutoScrollStopEpsilon() const override { return _autoScrollStopEpsilon; }
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    void refreshIndicatorPosition();

    PageIndicator* _indicator = nullptr;
    Vec2 _indicatorPositionAsAnchorPoint{0.5f, 0.1f};
    ssize_t _currentPageIndex = -1;
    Ref* _pageViewEventListener = nullptr;
    SEL_PageViewEvent _pageViewEventSelector = nullptr;
    ktPageViewCallback _pageViewEventCallback;
    float _autoScrollStopEpsilon = 0.001f;
    bool _touchBegan = false;
};

} // namespace kite::ui
