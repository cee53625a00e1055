#pragma once

#include "ui/ScrollView.h"

#include <functional>
#include <string>

namespace kite::ui {

// A scroll view whose widget children are an ordered list of items, stacked along the scroll
// direction by a linear layout, aligned across it by a gravity, separated by a margin and framed
// by padding. A touch on an item reports it as selected; scrolling can settle magnetically with
// the nearest item on a chosen point of the view. Main thread only.
class ListView : public ScrollView {
public:
    enum class Gravity { LEFT = 0, RIGHT = 1, CENTER_HORIZONTAL = 2, TOP = 3, BOTTOM = 4, CENTER_VERTICAL = 5 };
    enum class MagneticType { NONE = 0, CENTER = 1, BOTH_END = 2, LEFT = 3, RIGHT = 4, TOP = 5, BOTTOM = 6 };
    enum class EventType { ON_SELECTED_ITEM_START = 0, ON_SELECTED_ITEM_END = 1 };
    using ktListViewCallback = std::function<void(Ref*, EventType)>;
    using SEL_ListViewEvent = void (Ref::*)(Ref*, int);

    static ListView* create();

    ~ListView() override;

    std::string getDescription() const override { return "ListView"; }

    // ---- items -----------------------------------------------------------------------------
    // Kept (and copied by a clone); no item is made from it. Null is ignored.
    void setItemModel(Widget* model);
    Widget* getItemModel() const { return _model; }
    // A null item is ignored.
    void pushBackCustomItem(Widget* item);
    // Null outside the list.
    Widget* getItem(ssize_t index) const;
    Vector<Widget*>& getItems() { return _items; }
    // -1 for null or a widget that is not an item.
    ssize_t getIndex(Widget* item) const;
    ssize_t getCurSelectedIndex() const { return _curSelectedIndex; }

    // ---- arrangement -----------------------------------------------------------------------
    void setGravity(Gravity gravity);
    Gravity getGravity() const { return _gravity; }
    void setItemsMargin(float margin);
    float getItemsMargin() const { return _itemsMargin; }
    void setPadding(float left, float top, float right, float bottom);
    float getLeftPadding() const { return _leftPadding; }
    float getTopPadding() const { return _topPadding; }
    float getRightPadding() const { return _rightPadding; }
    float getBottomPadding() const { return _bottomPadding; }
    void setDirection(Direction direction) override;

    // ---- magnetic scrolling ----------------------------------------------------------------
    // Settles at once on the new type's point.
    void setMagneticType(MagneticType type);
    MagneticType getMagneticType() const { return _magneticType; }
    void setMagneticAllowedOutOfBoundary(bool allowed) { _magneticAllowedOutOfBoundary = allowed; }
    bool getMagneticAllowedOutOfBoundary() const { return _magneticAllowedOutOfBoundary; }
    float getScrollDuration() const { return _scrollTime; }

    // ---- finding and scrolling to items ----------------------------------------------------
    Widget* getClosestItemToPosition(const Vec2& targetPosition, const Vec2& itemAnchorPoint);
    Widget* getClosestItemToPositionInCurrentView(const Vec2& positionRatioInView, const Vec2& itemAnchorPoint);
    Widget* getCenterItemInCurrentView();
    // The container position that puts the item's anchor point at that point of the view.
    Vec2 calculateItemDestination(const Vec2& positionRatioInView, Widget* item, const Vec2& itemAnchorPoint);
    // Nothing for an index outside the list.
    void scrollToItem(ssize_t itemIndex, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint);
    void scrollToItem(ssize_t itemIndex, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint,
                      float timeInSec);

    // ---- events ----------------------------------------------------------------------------
    using ScrollView::addEventListener;
    void addEventListener(const ktListViewCallback& callback) { _listViewEventCallback = callback; }

    // ---- overrides -------------------------------------------------------------------------
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void requestDoLayout() override;
    void doLayout() override;
    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;
    void jumpToBottom() override;
    void jumpToTop() override;
    void jumpToLeft() override;
    void jumpToRight() override;
    void jumpToTopLeft() override;
    void jumpToTopRight() override;
    void jumpToBottomLeft() override;
    void jumpToBottomRight() override;
    void jumpToPercentVertical(float percent) override;
    void jumpToPercentHorizontal(float percent) override;
    void jumpToPercentBothDirection(const Vec2& percent) override;
    bool init() override;

protected:
    ListView();

    virtual void onItemListChanged();
    virtual void remedyLayoutParameter(Widget* item);

    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;
    Vec2 getHowMuchOutOfBoundary(const Vec2& addition = Vec2()) override;
    void startAttenuatingAutoScroll(const Vec2& deltaMove, const Vec2& initialVelocity) override;
    void handleReleaseLogic(Touch* touch) override;

    void updateInnerContainerSize();
    void remedyVerticalLayoutParameter(LinearLayoutParameter* parameter, ssize_t itemIndex);
    void remedyHorizontalLayoutParameter(LinearLayoutParameter* parameter, ssize_t itemIndex);
    void startMagneticScroll();
    void selectedItemEvent(TouchEventType event);
    Vec2 calculateItemPositionWithAnchor(Widget* item, const Vec2& itemAnchorPoint) const;
    Widget* findClosestItem(const Vec2& target, const Vec2& anchor, ssize_t first, float distanceFromFirst,
                            ssize_t last, float distanceFromLast);
    static Vec2 anchorPointOf(MagneticType type);

    Widget* _model = nullptr;
    Vector<Widget*> _items;
    Gravity _gravity = Gravity::CENTER_VERTICAL;
    MagneticType _magneticType = MagneticType::NONE;
    bool _magneticAllowedOutOfBoundary = true;
    float _itemsMargin = 0.0f;
    float _leftPadding = 0.0f;
    float _topPadding = 0.0f;
    float _rightPadding = 0.0f;
    float _bottomPadding = 0.0f;
    float _scrollTime = 1.0f;
    ssize_t _curSelectedIndex = -1;
    bool _innerContainerDoLayoutDirty = true;
    Ref* _listViewEventListener = nullptr;
    SEL_ListViewEvent _listViewEventSelector = nullptr;
    ktListViewCallback _listViewEventCallback;
};

} // namespace kite::ui
