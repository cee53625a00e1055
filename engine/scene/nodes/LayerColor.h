#pragma once

#include "foundation/Types.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"
#include "renderer/CustomCommand.h"
#include "scene/nodes/Layer.h"
#include "scene/sprites/TextureProtocol.h"

namespace kite {

// A layer filled with one colour: four vertices with float colours, drawn by one custom
// command (not batched with sprites). Main thread only.
class LayerColor : public Layer, public BlendProtocol {
public:
    // Transparent black over the window.
    KITE_CREATE_FUNC(LayerColor)
    // Over the window.
    static LayerColor* create(const Color4B& color);
    static LayerColor* create(const Color4B& color, float width, float height);

    bool init() override;
    bool initWithColor(const Color4B& color);
    bool initWithColor(const Color4B& color, float width, float height);

    const BlendFunc& getBlendFunc() const override { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }

    std::string getDescription() const override;
    void setContentSize(const Size& size) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;
    void updateColor() override;

    // What draw hands the GL: bottom-left, bottom-right, top-left, top-right.
    const Color4F* getSquareColors() const { return _squareColors; }
    const Vec3* getWorldVertices() const { return _noMVPVertices; }

protected:
    LayerColor();
    ~LayerColor() override;

    void onDraw(const Mat4& transform, uint32_t flags);

    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    Vec2 _squareVertices[4];
    Color4F _squareColors[4];
    CustomCommand _customCommand;
    Vec3 _noMVPVertices[4];
};

// A two-colour gradient over a colour layer's rectangle: the start colour is the node's
// displayed colour, the end colour its own, blended along a direction.
class LayerGradient : public LayerColor {
public:
    KITE_CREATE_FUNC(LayerGradient)
    // Along (0, -1): start at the bottom, end at the top.
    static LayerGradient* create(const Color4B& start, const Color4B& end);
    static LayerGradient* create(const Color4B& start, const Color4B& end, const Vec2& vector);

    bool init() override;
    bool initWithColor(const Color4B& start, const Color4B& end);
    bool initWithColor(const Color4B& start, const Color4B& end, const Vec2& vector);

    void setStartColor(const Color3B& color) { setColor(color); }
    const Color3B& getStartColor() const { return _realColor; }
    void setEndColor(const Color3B& color);
    const Color3B& getEndColor() const { return _endColor; }
    void setStartOpacity(uint8_t opacity);
    uint8_t getStartOpacity() const { return _startOpacity; }
    void setEndOpacity(uint8_t opacity);
    uint8_t getEndOpacity() const { return _endOpacity; }
    void setVector(const Vec2& vector);
    const Vec2& getVector() const { return _alongVector; }
    // On: a diagonal gradient reaches the full colours at the corners.
    void setCompressedInterpolation(bool compress);
    bool isCompressedInterpolation() const { return _compressedInterpolation; }

    std::string getDescription() const override;
    void updateColor() override;

protected:
    LayerGradient() = default;
    ~LayerGradient() override = default;

    Color3B _startColor = Color3B::BLACK;
    Color3B _endColor = Color3B::BLACK;
    uint8_t _startOpacity = 255;
    uint8_t _endOpacity = 255;
    Vec2 _alongVector{0.0f, -1.0f};
    bool _compressedInterpolation = true;
};

} // namespace kite
