#pragma once

#include "foundation/Types.h"
#include "foundation/math/Vec2.h"
#include "renderer/CustomCommand.h"
#include "scene/nodes/Node.h"

#include <vector>

namespace kite {

class Sprite;

// Shows part of a sprite's picture by a percentage: a sector swept clockwise from 12 o'clock
// around a midpoint (RADIAL) or a rectangle that grows from a midpoint (BAR). The sprite is not
// a child: only its quad, texture, colour and blend function are used. Drawn with one custom
// command; without a sprite nothing is built or drawn. Main thread only.
class ProgressTimer : public Node {
public:
    enum class Type : int32_t {
        RADIAL = 0,
        BAR = 1,
    };

    // The sprite may be null (a sheet frame that is missing): such a timer draws nothing.
    static ProgressTimer* create(Sprite* sprite);

    ~ProgressTimer() override;

    bool initWithSprite(Sprite* sprite);

    Type getType() const { return _type; }
    // A change frees the geometry: nothing is drawn until the percentage changes.
    void setType(Type type);

    float getPercentage() const { return _percentage; }
    // Clamped to 0..100; the geometry is rebuilt only when the value differs.
    void setPercentage(float percentage);

    Sprite* getSprite() const { return _sprite; }
    void setSprite(Sprite* sprite);

    // Radial: centre of the sweep; bar: where the bar grows from. Each coordinate clamped to
    // 0..1 in the sprite's unit square; takes effect at the next percentage change.
    Vec2 getMidpoint() const { return _midpoint; }
    void setMidpoint(const Vec2& point);

    // Bar only: per axis 1 grows with the percentage, 0 keeps the full size.
    Vec2 getBarChangeRate() const { return _barChangeRate; }
    void setBarChangeRate(const Vec2& rate) { _barChangeRate = rate; }

    // Radial: sweep counter-clockwise; bar: show what lies outside the bar.
    bool isReverseDirection() const { return _reverseDirection; }
    void setReverseDirection(bool reverse);

    int getVertexCount() const { return static_cast<int>(_vertexData.size()); }
    const V2F_C4B_T2F* getVertexData() const { return _vertexData.data(); }

    // Colour and opacity are the sprite's.
    void setColor(const Color3B& color) override;
    const Color3B& getColor() const override;
    void setOpacity(uint8_t opacity) override;
    uint8_t getOpacity() const override;
    void updateColor() override;

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;

    ProgressTimer(const ProgressTimer&) = delete;
    ProgressTimer& operator=(const ProgressTimer&) = delete;

protected:
    ProgressTimer();

    void updateProgress();
    void updateRadial();
    void updateBar();
    void onDraw(const Mat4& transform, uint32_t flags);

    // A point of the unit square on the sprite: its position and texture coordinate.
    void placeVertex(V2F_C4B_T2F& vertex, const Vec2& alpha) const;
    Vec2 boundaryTexCoord(int index) const;

    Type _type = Type::RADIAL;
    Vec2 _midpoint;
    Vec2 _barChangeRate;
    float _percentage = 0.0f;
    Sprite* _sprite = nullptr;
    std::vector<V2F_C4B_T2F> _vertexData;
    CustomCommand _customCommand;
    bool _reverseDirection = false;
};

} // namespace kite
