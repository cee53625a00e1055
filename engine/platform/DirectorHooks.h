#pragma once

#include "foundation/Geometry.h"

#include <functional>

namespace kite {

class EventDispatcher;
class GLView;
class Renderer;
class Scene;

// What the platform layer asks of the director and of the layers above it. The director
// fills these in when it is created and empties them when it goes; an empty entry makes the
// platform skip that call (no director yet, or a test that drives the platform alone).
struct DirectorHooks {
    std::function<void(float deltaTime)> mainLoop;              // Director::mainLoop
    std::function<void()> drawScene;                            // Director::drawScene
    std::function<bool()> isInvalid;                            // the animation is stopped
    std::function<GLView*()> openGLView;                        // the director's GL view
    std::function<EventDispatcher*()> eventDispatcher;          // the director's dispatcher
    // The design size becomes the director's window size; statistics labels are rebuilt and
    // the projection is applied again.
    std::function<void(const Size& designSize)> designResolutionChanged;
    std::function<void(float x, float y, float w, float h)> setDefaultViewport; // Camera::setDefaultViewport
    std::function<void(Scene* scene, Renderer* renderer)> renderScene;        // Scene::render, identity, no eye
};

// Header-only, so the director can fill it in from whichever library it lives in.
inline DirectorHooks& directorHooks()
{
    static DirectorHooks* hooks = new DirectorHooks; // immortal: the process ends inside a tick
    return *hooks;
}

} // namespace kite
