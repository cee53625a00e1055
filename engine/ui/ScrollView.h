/*
 * Keeps a larger inner container behind a clipped view and turns drags, timed scrolls and jumps
 * into moves of that container. Child and layout calls are overridden to act on the container, so
 * calling code can treat the view itself as the parent. Recent touch moves are queued so that a
 * release can be given a speed, and a running auto-scroll lives in the `_autoScroll` members
 * between frames. The bars are separate nodes that read the container's size and position back
 * through this class. Events have two independent outlets, a function object and an older target
 * with a member pointer.
 */
#pragma once

#include "ui/Layout.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace kite::ui {

// Declared only, because ScrollViewBar.h includes this header to get `ScrollView::Direction`;
// including it here as well would make a circle. The bar can therefore be used only through a
// pointer in this header.
class ScrollViewBar;

// A clipping window onto a larger inner container: children go into the container, a drag
// moves it, a fast release goes on as an eased auto-scroll, an optional bounce lets it be
// pulled past its edges and springs it back, bars show where it is, and scroll events report
// every move, edge and phase. A drag that begins on a child widget becomes the view's once it
// has travelled far enough along the scroll axis. Main thread only.
class ScrollView : public Layout {
public:
    // The values work as bits: BOTH (3) is VERTICAL (1) | HORIZONTAL (2). Keep that relation if a
    // value is ever added.
    enum class Direction { NONE = 0, VERTICAL = 1, HORIZONTAL = 2, BOTH = 3 };
    enum class MoveDirection { TOP = 0, BOTTOM = 1, LEFT = 2, RIGHT = 3 };
    enum class EventType {
        SCROLL_TO_TOP = 0,
        SCROLL_TO_BOTTOM = 1,
        SCROLL_TO_LEFT = 2,
        SCROLL_TO_RIGHT = 3,
        SCROLLING = 4,
        BOUNCE_TOP = 5,
        BOUNCE_BOTTOM = 6,
        BOUNCE_LEFT = 7,
        CONTAINER_MOVED = 9,
        SCROLLING_BEGAN = 10,
        SCROLLING_ENDED = 11,
        AUTOSCROLL_ENDED = 12,
    };
    using ktScrollViewCallback = std::function<void(Ref*, EventType)>;
    // The older listener: a member of the target taking (sender, legacy code).
    using SEL_ScrollViewEvent = void (Ref::*)(Ref*, int);

    static ScrollView* create();

    ~ScrollView() override;

    std::string getDescription() const override { return "ScrollView"; }

    // ---- direction and container -----------------------------------------------------------
    virtual void setDirection(Direction direction);
    Direction getDirection() const { return _direction; }
    // Null until the container has been made. `ScrollViewBar` dereferences the result without a
    // check as early as its own `init`, so the container must exist before a bar is created.
    Layout* getInnerContainer() const { return _innerContainer; }
    // Never smaller than the view.
    void setInnerContainerSize(const Size& size);
    const Size& getInnerContainerSize() const;
    // The position goes negative as the view travels away from the container's lower left corner,
    // and the bars negate it to get an offset. With content 1000 high in a view of 400, y = 0
    // shows the bottom and y = -600 shows the top.
    void setInnerContainerPosition(const Vec2& position);
    const Vec2& getInnerContainerPosition() const;

    // ---- scrolling -------------------------------------------------------------------------
    virtual void stopScroll();
    virtual void stopAutoScroll();
    virtual void stopOverallScroll();
    virtual void scrollToBottom(float timeInSec, bool attenuated);
    virtual void scrollToTop(float timeInSec, bool attenuated);
    virtual void scrollToLeft(float timeInSec, bool attenuated);
    virtual void scrollToRight(float timeInSec, bool attenuated);
    virtual void scrollToTopLeft(float timeInSec, bool attenuated);
    virtual void scrollToTopRight(float timeInSec, bool attenuated);
    virtual void scrollToBottomLeft(float timeInSec, bool attenuated);
    virtual void scrollToBottomRight(float timeInSec, bool attenuated);
    // Percentages from 0 (top, left) to 100.
    virtual void scrollToPercentVertical(float percent, float timeInSec, bool attenuated);
    virtual void scrollToPercentHorizontal(float percent, float timeInSec, bool attenuated);
    virtual void scrollToPercentBothDirection(const Vec2& percent, float timeInSec, bool attenuated);
    virtual void jumpToBottom();
    virtual void jumpToTop();
    virtual void jumpToLeft();
    virtual void jumpToRight();
    virtual void jumpToTopLeft();
    virtual void jumpToTopRight();
    virtual void jumpToBottomLeft();
    virtual void jumpToBottomRight();
    // Percent counts down from the top while the container's y counts up from the bottom, so the
    // two run in opposite directions. With content 1000 high in a view of 400 the range is 600: 0
    // percent is y = -600, 25 percent is y = -450 and 100 percent is y = 0.
    virtual void jumpToPercentVertical(float percent);
    virtual void jumpToPercentHorizontal(float percent);
    virtual void jumpToPercentBothDirection(const Vec2& percent);
    bool isScrolling() const { return _scrolling; }
    bool isAutoScrolling() const { return _autoScrolling; }

    // Only stores the flag. Switching bounce off does not by itself move a container that is past
    // an edge at that moment.
    void setBounceEnabled(bool enabled) { _bounceEnabled = enabled; }
    bool isBounceEnabled() const { return _bounceEnabled; }
    void setInertiaScrollEnabled(bool enabled) { _inertiaScrollEnabled = enabled; }
    bool isInertiaScrollEnabled() const { return _inertiaScrollEnabled; }

    // ---- events ----------------------------------------------------------------------------
    virtual void addEventListener(const ktScrollViewCallback& callback) { _eventCallback = callback; }
    // Not retained: the target must outlive the view's events.
    void addEventListenerScrollView(Ref* target, SEL_ScrollViewEvent selector)
    {
        // This slot is separate from `_eventCallback`, so registering here leaves a function
        // listener in place. A second call replaces target and selector together, which keeps the
        // member pointer matched to its object.
        _scrollViewEventListener = target;
        _scrollViewEventSelector = selector;
    }

    // ---- bars ------------------------------------------------------------------------------
    // Off removes both bars; on again makes new ones with the default settings.
    void setScrollBarEnabled(bool enabled);
    bool isScrollBarEnabled() const { return _scrollBarEnabled; }
    void setScrollBarPositionFromCorner(const Vec2& positionFromCorner);
    void setScrollBarPositionFromCornerForVertical(const Vec2& positionFromCorner);
    Vec2 getScrollBarPositionFromCornerForVertical() const;
    void setScrollBarPositionFromCornerForHorizontal(const Vec2& positionFromCorner);
    Vec2 getScrollBarPositionFromCornerForHorizontal() const;
    void setScrollBarWidth(float width);
    float getScrollBarWidth() const;
    void setScrollBarColor(const Color3B& color);
    const Color3B& getScrollBarColor() const;
    void setScrollBarOpacity(uint8_t opacity);
    // This is the opacity a bar has while fully shown, not what is on screen:
    // `ScrollViewBar::getOpacity` returns the stored value even when the bar has faded out.
    uint8_t getScrollBarOpacity() const;
    void setScrollBarAutoHideEnabled(bool enabled);
    bool isScrollBarAutoHideEnabled() const;
    // In the units of the frame's delta time, and it is the length of the fade itself. With zero
    // or less a bar is hidden at its next update without a touch down.
    void setScrollBarAutoHideTime(float time);
    float getScrollBarAutoHideTime() const;
    // Null when there is no such bar. Don't hold on to the pointer across `setScrollBarEnabled`,
    // since switching off removes the bar and switching on makes a different one.
    ScrollViewBar* getVerticalScrollBar() const { return _verticalScrollBar; }
    ScrollViewBar* getHorizontalScrollBar() const { return _horizontalScrollBar; }

    // ---- children (those of the inner container) -----------------------------------------
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void removeChild(Node* child, bool cleanup = true) override;
    Vector<Node*>& getChildren() override;
    const Vector<Node*>& getChildren() const override;
    ssize_t getChildrenCount() const override;
    Node* getChildByTag(int tag) const override;
    Node* getChildByName(const std::string& name) const override;
    void setLayoutType(Type type) override;
    Type getLayoutType() const override;
    void doLayout() override;

    // ---- widget overrides ------------------------------------------------------------------
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;
    Widget* findNextFocusedWidget(FocusDirection direction, Widget* current) override;
    void onEnter() override;
    void onExit() override;
    void update(float deltaTime) override;
    bool init() override;

protected:
    ScrollView();

    void initRenderer() override;
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    virtual void initScrollBar();
    virtual void removeScrollBar();
    // How far the container, moved by `addition`, lies past the edges (cached for no move).
    virtual Vec2 getHowMuchOutOfBoundary(const Vec2& addition = Vec2());
    virtual void moveInnerContainer(const Vec2& deltaMove, bool canStartBounceBack);
    virtual void startAttenuatingAutoScroll(const Vec2& deltaMove, const Vec2& initialVelocity);
    virtual void scrollChildren(const Vec2& deltaMove);
    virtual void handlePressLogic(Touch* touch);
    virtual void handleMoveLogic(Touch* touch);
    virtual void handleReleaseLogic(Touch* touch);
    virtual float getAutoScrollStopEpsilon() const;

    // How far the container, moved by `addition`, lies past these boundaries.
    Vec2 outOfBoundaries(const Vec2& addition, float left, float right, float top, float bottom) const;
    bool isOutOfBoundary(MoveDirection direction);
    bool isOutOfBoundary();
    Vec2 flattenVectorByDirection(const Vec2& vector) const;
    bool startBounceBackIfNeeded();
    void startAutoScroll(const Vec2& deltaMove, float timeInSec, bool attenuated);
    // Takes a position for the container, whereas `startAutoScroll` takes the distance to travel
    // from where it is now.
    void startAutoScrollToDestination(const Vec2& destination, float timeInSec, bool attenuated);
    bool isNecessaryAutoScrollBrake();
    void processAutoScrolling(float deltaTime);
    void jumpToDestination(const Vec2& destination);
    Vec2 calculateTouchMoveVelocity() const;
    void gatherTouchMove(const Vec2& delta);
    bool calculateCurrAndPrevTouchPoints(Touch* touch, Vec3* currPt, Vec3* prevPt);
    float convertDistanceFromPointToInch(const Vec2& distance) const;
    void updateScrollBar(const Vec2& outOfBoundary);
    void processScrollEvent(MoveDirection direction, bool bounce);
    void processScrollingEvent();
    // Takes both codes because the listeners differ: the older one receives a plain int, the
    // function object an `EventType`.
    void dispatchEvent(int legacyEvent, EventType event);
    template <class Step>
    void forEachBar(Step step)
    {
        // A missing bar is skipped, so setters can use this whichever bars the direction calls
        // for. Both pointers are copied into the list before the first step runs, so a step must
        // not remove a bar: the loop would still go on to use the old pointer.
        for (ScrollViewBar* bar : {_verticalScrollBar, _horizontalScrollBar}) {
            if (bar) {
                step(bar);
            }
        }
    }
    // The vertical bar, else the horizontal one, else null: the one the getters read.
    const ScrollViewBar* firstBar() const { return _verticalScrollBar ? _verticalScrollBar : _horizontalScrollBar; }

    Layout* _innerContainer = nullptr;
    Direction _direction = Direction::VERTICAL;
    float _topBoundary = 0.0f;
    float _bottomBoundary = 0.0f;
    float _leftBoundary = 0.0f;
    float _rightBoundary = 0.0f;
    bool _bePressed = false;
    // Measured in inches so that the finger has to travel equally far whatever the screen's
    // density. At 160 dots per inch it comes to 7 dots.
    float _childFocusCancelOffsetInInch = 0.04375f;
    // This queue and the next belong together: entry i of one is the movement, entry i of the
    // other the time it took. Add and drop entries in both at once, or the speed is worked out
    // from mismatched pairs.
    std::deque<Vec2> _touchMoveDisplacements;
    std::deque<float> _touchMoveTimeDeltas;
    int64_t _touchMovePreviousTimestamp = 0;
    float _touchTotalTimeThreshold = 0.5f;
    bool _scrolling = false;
    bool _autoScrolling = false;
    bool _autoScrollAttenuate = true;
    // An auto-scroll is held as a starting point and a whole distance, with the elapsed and total
    // time beside them, rather than as a speed per frame.
    Vec2 _autoScrollStartPosition;
    Vec2 _autoScrollTargetDelta;
    float _autoScrollTotalTime = 0.0f;
    float _autoScrollAccumulatedTime = 0.0f;
    bool _autoScrollCurrentlyOutOfBoundary = false;
    bool _autoScrollBraking = false;
    Vec2 _autoScrollBrakingStartPosition;
    bool _inertiaScrollEnabled = true;
    bool _bounceEnabled = false;
    // Valid only while `_outOfBoundaryAmountDirty` is false. The flag starts out true so that the
    // first query computes the amount; whatever moves the container or changes a size or boundary
    // has to set it again, or a stale amount is used.
    Vec2 _outOfBoundaryAmount;
    bool _outOfBoundaryAmountDirty = true;
    // True from the start although both bar pointers begin as null, so the flag alone does not
    // prove that a bar exists; test the pointer.
    bool _scrollBarEnabled = true;
    // Plain pointers that `forEachBar` and `firstBar` trust when they are not null, so they must
    // be cleared when the bars are removed.
    ScrollViewBar* _verticalScrollBar = nullptr;
    ScrollViewBar* _horizontalScrollBar = nullptr;
    Ref* _scrollViewEventListener = nullptr;
    SEL_ScrollViewEvent _scrollViewEventSelector = nullptr;
    ktScrollViewCallback _eventCallback;
};

} // namespace kite::ui
