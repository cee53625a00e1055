#pragma once

#include "foundation/math/Mat4.h"

#include <cstdint>

namespace kite {

// What a node hands the renderer instead of drawing: where in the frame the work goes and,
// in the subclass, what to draw. Nodes own their commands and queue them again every frame.
class RenderCommand {
public:
    enum class Type : int {
        UNKNOWN_COMMAND = 0,
        CUSTOM_COMMAND = 2,
        BATCH_COMMAND = 3,
        GROUP_COMMAND = 4,
        MESH_COMMAND = 5,
        PRIMITIVE_COMMAND = 6,
        TRIANGLES_COMMAND = 7,
    };

    // The node's visit flag for content drawn as 3D.
    static constexpr uint32_t FLAGS_RENDER_AS_3D = 1u << 3;

    virtual ~RenderCommand();

    // With FLAGS_RENDER_AS_3D the command is 3D and, while a camera visits, takes its depth
    // from it; otherwise it is 2D at depth 0.
    void init(float globalZOrder, const Mat4& modelViewTransform, uint32_t flags);

    Type getType() const { return _type; }
    float getGlobalOrder() const { return _globalOrder; }
    bool isTransparent() const { return _isTransparent; }
    void setTransparent(bool isTransparent) { _isTransparent = isTransparent; }
    bool isSkipBatching() const { return _isSkipBatching; }
    void setSkipBatching(bool value) { _isSkipBatching = value; }
    bool is3D() const { return _is3D; }
    void set3D(bool value) { _is3D = value; }
    float getDepth() const { return _depth; }

protected:
    RenderCommand() = default;

    Type _type = Type::UNKNOWN_COMMAND;
    float _globalOrder = 0.0f;
    bool _isTransparent = true;
    bool _isSkipBatching = false;
    bool _is3D = false;
    float _depth = 0.0f;
};

} // namespace kite
