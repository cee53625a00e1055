#pragma once

#include "renderer/RenderCommand.h"

#include <functional>

namespace kite {

// A command whose work is a function the renderer calls when its queue is executed.
class CustomCommand : public RenderCommand {
public:
    CustomCommand();
    ~CustomCommand() override;

    // Only the global z order.
    void init(float globalZOrder);
    void init(float globalZOrder, const Mat4& modelViewTransform, uint32_t flags);

    // Calls the function when one is set.
    void execute();

    std::function<void()> func;
};

} // namespace kite
