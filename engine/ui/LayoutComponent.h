#pragma once

#include "foundation/math/Vec2.h"
#include "scene/nodes/Component.h"

namespace kite::ui {

// Keeps its owner placed and sized relative to the owner's parent: pinned to an edge with a
// margin, centred, positioned or sized as a fraction of the parent, or stretched between two
// margins. A refresh sets the owner's position and size, then refreshes the owner's children.
// Main thread only.
class LayoutComponent : public Component {
public:
    static const char* const COMPONENT_NAME; // "__ui_layout"

    enum class HorizontalEdge { None = 0, Left = 1, Right = 2, Center = 3 };
    enum class VerticalEdge { None = 0, Bottom = 1, Top = 2, Center = 3 };

    static LayoutComponent* create();

    bool init() override;

    void setHorizontalEdge(HorizontalEdge edge) { _horizontalEdge = edge; }
    void setVerticalEdge(VerticalEdge edge) { _verticalEdge = edge; }
    void setLeftMargin(float margin) { _leftMargin = margin; }
    void setRightMargin(float margin) { _rightMargin = margin; }
    void setBottomMargin(float margin) { _bottomMargin = margin; }
    void setTopMargin(float margin) { _topMargin = margin; }
    float getLeftMargin() const { return _leftMargin; }
    float getRightMargin() const { return _rightMargin; }
    float getBottomMargin() const { return _bottomMargin; }
    float getTopMargin() const { return _topMargin; }
    void setPositionPercentX(float percent);
    void setPositionPercentY(float percent);
    void setStretchWidthEnabled(bool enabled) { _usingStretchWidth = enabled; }
    void setStretchHeightEnabled(bool enabled) { _usingStretchHeight = enabled; }
    // Only the percentage rules apply; edges and stretching are ignored.
    void setPercentOnlyEnabled(bool enabled) { _isPercentOnly = enabled; }

    void setUsingPercentContentSize(bool enabled);
    void setPercentContentSize(const Vec2& percent);
    // With the percent width on and a parent, the owner's width follows at once.
    void setPercentWidth(float percent);
    void setPercentHeight(float percent);
    float getPercentWidth() const { return _percentWidth; }
    float getPercentHeight() const { return _percentHeight; }
    // The margins from where the owner now stands.
    void refreshHorizontalMargin();
    void refreshVerticalMargin();
    void refreshLayout();

protected:
    LayoutComponent();

    // One axis of refreshLayout: the owner's extent and position along it.
    struct Axis {
        int edge;
        float parentExtent, anchor, margin0, margin1, positionPercent, percent;
        bool stretch, usingPositionPercent, usingPercent;
    };
    void refreshAxis(const Axis& axis, float& extent, float& position) const;

    HorizontalEdge _horizontalEdge = HorizontalEdge::None;
    VerticalEdge _verticalEdge = VerticalEdge::None;
    float _leftMargin = 0.0f;
    float _rightMargin = 0.0f;
    float _bottomMargin = 0.0f;
    float _topMargin = 0.0f;
    bool _usingPositionPercentX = false;
    float _positionPercentX = 0.0f;
    bool _usingPositionPercentY = false;
    float _positionPercentY = 0.0f;
    bool _usingStretchWidth = false;
    bool _usingStretchHeight = false;
    float _percentWidth = 0.0f;
    bool _usingPercentWidth = false;
    float _percentHeight = 0.0f;
    bool _usingPercentHeight = false;
    bool _actived = true;
    bool _isPercentOnly = false;
};

} // namespace kite::ui
