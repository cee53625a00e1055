#pragma once

#include "foundation/math/Mat4.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"

namespace kite {

// What render commands and the culling test ask of the camera whose visit of a scene is under
// way. Cameras are nodes and live in the scene library; each one implements this, and the
// scene names the visiting one here for the length of its pass. Main thread only.
class RenderCamera {
public:
    // Null outside a camera's pass.
    static const RenderCamera* getVisiting();
    static void setVisiting(const RenderCamera* camera);

    // Depth of the transform's origin in the camera's view space.
    virtual float getDepthInView(const Mat4& transform) const = 0;
    // A world point in window coordinates, y up.
    virtual Vec2 project(const Vec3& world) const = 0;
    // Whether nodes visited through this camera are culled against the visible area: only the
    // running scene's default camera culls.
    virtual bool cullsToVisibleArea() const = 0;

protected:
    ~RenderCamera() = default;
};

} // namespace kite
