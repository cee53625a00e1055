/*
 * Wraps a caller's function as a render command, with its global order set by whichever init ran
 * last.
 */
#include "renderer/CustomCommand.h"

namespace kite {

CustomCommand::CustomCommand()
{
    _type = Type::CUSTOM_COMMAND;
}

CustomCommand::~CustomCommand() = default;

void CustomCommand::init(float globalZOrder)
{
    _globalOrder = globalZOrder;
}

void CustomCommand::init(float globalZOrder, const Mat4& modelViewTransform, uint32_t flags)
{
    RenderCommand::init(globalZOrder, modelViewTransform, flags);
}

void CustomCommand::execute()
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (func) {
        func();
    }
}

} // namespace kite
