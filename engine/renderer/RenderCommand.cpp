/*
 * Keeps the pointer to the visiting camera and sets up the ordering data common to render
 * commands. A 3D command asks that camera for its depth in init, so the camera must be set before
 * the command is initialised.
 */
#include "renderer/RenderCommand.h"

#include "renderer/RenderCamera.h"

namespace kite {

namespace {
// Borrowed, not owned: whoever sets it must reset it before the camera is destroyed.
const RenderCamera* s_visitingCamera = nullptr;
}

const RenderCamera* RenderCamera::getVisiting()
{
    return s_visitingCamera;
}

void RenderCamera::setVisiting(const RenderCamera* camera)
{
    s_visitingCamera = camera;
}

RenderCommand::~RenderCommand() = default;

void RenderCommand::init(float globalZOrder, const Mat4& modelViewTransform, uint32_t flags)
{
    _globalOrder = globalZOrder;
    if (flags & FLAGS_RENDER_AS_3D) {
        _is3D = true;
        if (const RenderCamera* camera = RenderCamera::getVisiting()) {
            _depth = camera->getDepthInView(modelViewTransform);
        }
    } else {
        _is3D = false;
        _depth = 0.0f;
    }
}

} // namespace kite
