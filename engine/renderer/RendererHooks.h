#pragma once

#include <functional>

namespace kite {

class MatrixStacks;
class Renderer;

// What renderer code asks of the director, which lives in the scene library above this one.
// The director fills these in when it is created and empties them when it goes; an empty
// entry gives the stated fallback (a test that drives the renderer alone).
struct RendererHooks {
    std::function<Renderer*()> renderer;              // the director's renderer; null
    std::function<MatrixStacks*()> matrixStacks;      // the director's matrix stacks; null
    std::function<float()> contentScaleFactor;        // Director::getContentScaleFactor; 1
    std::function<unsigned int()> totalFrames;        // Director::getTotalFrames; 0
    std::function<float()> animationInterval;         // Director::getAnimationInterval; 1/60
};

// Header-only, so the director can fill it in from the scene library.
inline RendererHooks& rendererHooks()
{
    static RendererHooks* hooks = new RendererHooks; // immortal: the process ends inside a tick
    return *hooks;
}

inline Renderer* hookedRenderer()
{
    const RendererHooks& hooks = rendererHooks();
    return hooks.renderer ? hooks.renderer() : nullptr;
}

inline MatrixStacks* hookedMatrixStacks()
{
    const RendererHooks& hooks = rendererHooks();
    return hooks.matrixStacks ? hooks.matrixStacks() : nullptr;
}

inline float hookedContentScaleFactor()
{
    const RendererHooks& hooks = rendererHooks();
    return hooks.contentScaleFactor ? hooks.contentScaleFactor() : 1.0f;
}

} // namespace kite
