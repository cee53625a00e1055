/*
 * Declares the container on top of Widget and answers LayoutProtocol, through which a layout
 * manager gets the size and the elements to arrange. Setters store their value and pass it to a
 * helper node if that node exists, while changes that affect the arrangement raise a dirty flag
 * that visit() settles. Clipping state is split in two: what is chosen ahead of time, and what the
 * draw hooks save and restore while a frame is executed.
 */
#pragma once

#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"
#include "ui/LayoutProtocol.h"
#include "ui/Widget.h"

#include <functional>
#include <memory>
#include <string>

namespace kite {
class DrawNode;
class LayerColor;
class LayerGradient;
class StencilStateManager;
} // namespace kite

namespace kite::ui {

class Scale9Sprite;

// The container widget: arranges its widget children with a layout manager (absolute, a row,
// a column or relative), paints a background (an image, a colour or a gradient), clips what it
// draws to its rectangle by stencil or by scissor (nested clips cut each other), and passes the
// focus between its children. Main thread only; a layout must outlive the frame it was
// visited in, since its clipping hooks run when the renderer executes the frame.
class Layout : public Widget, public LayoutProtocol {
public:
    // Decides both the manager that createLayoutManager() builds and the kind of parameter a child
    // must carry: linear for the row and the column, relative for RELATIVE, none for ABSOLUTE.
    enum class Type { ABSOLUTE = 0, VERTICAL = 1, HORIZONTAL = 2, RELATIVE = 3 };
    // STENCIL draws the rectangle with the layout's transform, so it follows rotation. SCISSOR
    // uses a box parallel to the axes and needs no extra node.
    enum class ClippingType { STENCIL = 0, SCISSOR = 1 };
    enum class BackgroundColorType { NONE = 0, SOLID = 1, GRADIENT = 2 };

    // The image has the higher of the two values, so it is drawn over the colour, which shows
    // through its transparent parts.
    static constexpr int BACKGROUND_IMAGE_Z = -1;
    static constexpr int BACKGROUND_COLOR_Z = -2;

    static Layout* create();

    // Defined in Layout.cpp, where StencilStateManager is a complete type. The unique_ptr below
    // could not delete it from this header, which only declares the class.
    ~Layout() override;

    std::string getDescription() const override { return "Layout"; }

    // ---- children (a null child is ignored) ------------------------------------------------
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    // ---- arrangement -----------------------------------------------------------------------
    virtual void setLayoutType(Type type);
    virtual Type getLayoutType() const { return _layoutType; }
    virtual void forceDoLayout();
    // Only raises the flag; the work happens at the next visit of a visible layout. Use
    // forceDoLayout() when the positions are needed straight away.
    virtual void requestDoLayout() { _doLayoutDirty = true; }
    bool isLayoutDirty() const { return _doLayoutDirty; }
    // May return nullptr, so test the result before use.
    LayoutManager* createLayoutManager() override;
    // The two answers given to a layout manager: the layout's own content size and its ordinary
    // children. The background nodes are protected children and are not part of that list.
    Size getLayoutContentSize() const override { return getContentSize(); }
    const Vector<Node*>& getLayoutElements() const override { return getChildren(); }
    void doLayout() override;

    // ---- clipping --------------------------------------------------------------------------
    virtual void setClippingEnabled(bool enabled);
    virtual bool isClippingEnabled() const { return _clippingEnabled; }
    // Safe to call while clipping is on: it is switched off and on again around the change.
    void setClippingType(ClippingType type);
    ClippingType getClippingType() const { return _clippingType; }
    // The scissor box in world space: the content rectangle scaled (not rotated), cut to the
    // clipping layouts above.
    const Rect& getClippingRect();
    // Exists only while stencil clipping is on.
    DrawNode* getClippingStencil() const { return _clippingStencil; }

    // ---- background ------------------------------------------------------------------------
    // An empty name is ignored.
    void setBackgroundImage(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    // Turning this on stretches the image to the content size; turning it off returns it to its
    // texture size.
    void setBackgroundImageScale9Enabled(bool enabled);
    bool isBackgroundImageScale9Enabled() const { return _backgroundScale9Enabled; }
    void setBackgroundImageCapInsets(const Rect& capInsets);
    const Rect& getBackgroundImageCapInsets() const { return _backgroundImageCapInsets; }
    void setBackgroundImageColor(const Color3B& color);
    void setBackgroundImageOpacity(uint8_t opacity);
    const Size& getBackgroundImageTextureSize() const { return _backgroundImageTextureSize; }
    // The layer of the old type is removed, so a pointer obtained earlier from the getters below
    // must not be kept across this call.
    void setBackgroundColorType(BackgroundColorType type);
    BackgroundColorType getBackgroundColorType() const { return _colorType; }
    void setBackgroundColor(const Color3B& color);
    const Color3B& getBackgroundColor() const { return _cColor; }
    void setBackgroundColor(const Color3B& startColor, const Color3B& endColor);
    const Color3B& getBackgroundStartColor() const { return _gStartColor; }
    const Color3B& getBackgroundEndColor() const { return _gEndColor; }
    void setBackgroundColorOpacity(uint8_t opacity);
    uint8_t getBackgroundColorOpacity() const { return _cOpacity; }
    void setBackgroundColorVector(const Vec2& vector);
    const Vec2& getBackgroundColorVector() const { return _alongVector; }
    // Null until an image is set or scale-9 is first enabled. The two layer getters return null
    // unless the colour type is the matching one.
    Scale9Sprite* getBackgroundImage() const { return _backgroundImage; }
    LayerColor* getBackgroundColorLayer() const { return _colorRender; }
    LayerGradient* getBackgroundGradientLayer() const { return _gradientRender; }

    // ---- focus -----------------------------------------------------------------------------
    Widget* findNextFocusedWidget(FocusDirection direction, Widget* current) override;
    void setLoopFocus(bool loop) { _loopFocus = loop; }
    bool isLoopFocus() const { return _loopFocus; }
    void setPassFocusToChild(bool pass) { _passFocusToChild = pass; }
    bool isPassFocusToChild() const { return _passFocusToChild; }
    // Picks the index of the child that receives the focus entering the layout.
    std::function<int(FocusDirection, Widget*)> onPassFocusToChild;

    // ---- node overrides --------------------------------------------------------------------
    void setGlobalZOrder(float globalZOrder) override;
    void setCameraMask(unsigned short mask, bool applyChildren = true) override;
    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;
    bool init() override;

protected:
    Layout();

    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    // Called when a child is added and when the type changes; it is what keeps the parameters in
    // step with _layoutType.
    void supplyMissingLayoutParameter(Widget* child);
    void setStencilClippingSize(const Size& size);
    void stencilClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    void scissorClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    // Called by the renderer through the scissor commands, not during visit(). The two must run as
    // a pair, since the second restores what the first saved.
    void onBeforeVisitScissor();
    void onAfterVisitScissor();
    void addBackgroundImage();

    // Focus search (see Layout.cpp for how each search is kept finite).
    Widget* passFocusToChild(FocusDirection direction, Widget* current);
    bool checkFocusEnabledChild() const;
    void chooseFocusSearchRule(FocusDirection direction, Widget* baseWidget);
    int findNearestChildWidgetIndex(FocusDirection direction, Widget* baseWidget);
    int findFarthestChildWidgetIndex(FocusDirection direction, Widget* baseWidget);
    int findFirstFocusEnabledWidgetIndex() const;
    float calculateNearestDistance(Widget* baseWidget);
    float calculateFarthestDistance(Widget* baseWidget);
    // The nearest or the farthest by the distances above.
    int findChildWidgetIndexByDistance(FocusDirection direction, Widget* baseWidget, bool nearest);
    float calculateDistance(Widget* baseWidget, bool nearest);
    Vec2 getWorldCenterPoint(Widget* widget) const;
    Size getAccumulatedLayoutSize() const;
    Widget* getChildWidgetByIndex(ssize_t index) const;
    Widget* findFirstNonLayoutWidget();
    Widget* getNextFocusedWidget(FocusDirection direction, Widget* current);
    Widget* getPreviousFocusedWidget(FocusDirection direction, Widget* current);
    Widget* focusChild(FocusDirection direction, Widget* current, Widget* child);
    bool isLastWidgetInContainer(Widget* widget, FocusDirection direction) const;
    bool hasLoopFocusAncestor(Widget* widget, FocusDirection direction) const;

    bool _backgroundScale9Enabled = false;
    // Not retained here, like the two colour layers: the list of protected children keeps it
    // alive.
    Scale9Sprite* _backgroundImage = nullptr;
    std::string _backgroundImageFileName;
    Rect _backgroundImageCapInsets;
    BackgroundColorType _colorType = BackgroundColorType::NONE;
    TextureResType _bgImageTexType = TextureResType::LOCAL;
    // The natural size of the loaded image, used to restore it when scale-9 is off.
    Size _backgroundImageTextureSize;
    Color3B _backgroundImageColor = Color3B::WHITE;
    uint8_t _backgroundImageOpacity = 255;
    // At most one of these two is set, according to _colorType; both are null for NONE.
    LayerColor* _colorRender = nullptr;
    LayerGradient* _gradientRender = nullptr;
    Color3B _cColor = Color3B::WHITE;
    Color3B _gStartColor = Color3B::WHITE;
    Color3B _gEndColor = Color3B::WHITE;
    Vec2 _alongVector{0.0f, -1.0f};
    uint8_t _cOpacity = 255;
    bool _clippingEnabled = false;
    Type _layoutType = Type::ABSOLUTE;
    // Change it only through setClippingType(). A direct write while clipping is on would leave
    // the stencil node out of step with the type.
    ClippingType _clippingType = ClippingType::STENCIL;
    // Owned through an explicit retain, as it has no parent. Set exactly while clipping is enabled
    // with the stencil type.
    DrawNode* _clippingStencil = nullptr;
    // The scissor state found by the first hook. This and the rectangle below have a meaning only
    // between the two hooks.
    bool _scissorOldState = false;
    Rect _clippingOldRect;
    // The cached box in world space, valid while _clippingRectDirty is false.
    Rect _clippingRect;
    // Not retained, and looked up again whenever the box is recomputed.
    Layout* _clippingParent = nullptr;
    bool _clippingRectDirty = true;
    std::unique_ptr<StencilStateManager> _stencilStateManager;
    // The commands are members because the renderer is handed their addresses and runs them after
    // visit() has returned; as local variables they would be gone by then.
    GroupCommand _groupCommand;
    CustomCommand _beforeVisitStencil;
    CustomCommand _afterDrawStencil;
    CustomCommand _afterVisitStencil;
    CustomCommand _beforeVisitScissor;
    CustomCommand _afterVisitScissor;
    // Starts raised so that the first visit arranges the children.
    bool _doLayoutDirty = true;
    bool _isInterceptTouch = false;
    bool _loopFocus = false;
    bool _passFocusToChild = true;
    bool _isFocusPassing = false;
};

} // namespace kite::ui
