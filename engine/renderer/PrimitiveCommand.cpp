/*
 * Carries the state for drawing one primitive from the time it is queued until the renderer
 * executes it. init stores the values and borrowed pointers, and execute applies texture, blending
 * and program state before the draw, which relies on them.
 */
#include "renderer/PrimitiveCommand.h"

#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Primitive.h"
#include "renderer/Renderer.h"
#include "renderer/RendererHooks.h"

namespace kite {

PrimitiveCommand::PrimitiveCommand()
{
    _type = Type::PRIMITIVE_COMMAND;
}

PrimitiveCommand::~PrimitiveCommand() = default;

void PrimitiveCommand::init(float globalOrder, GLuint textureID, GLProgramState* glProgramState,
                            BlendFunc blendType, Primitive* primitive, const Mat4& mv, uint32_t flags)
{
    RenderCommand::init(globalOrder, mv, flags);
    _textureID = textureID;
    _glProgramState = glProgramState;
    _blendType = blendType;
    _primitive = primitive;
    _mv = mv;
}

void PrimitiveCommand::execute() const
{
    GL::bindTexture2D(_textureID);
    GL::blendFunc(_blendType.src, _blendType.dst);
    if (_glProgramState) {
        _glProgramState->apply(_mv);
    }
    // Without a primitive the state above is still applied, but nothing is drawn or counted.
    if (!_primitive) {
        return;
    }
    _primitive->draw();
    // The statistics are skipped when no renderer is hooked.
    if (Renderer* renderer = hookedRenderer()) {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(static_cast<size_t>(_primitive->getCount() > 0 ? _primitive->getCount() : 0));
    }
}

} // namespace kite
