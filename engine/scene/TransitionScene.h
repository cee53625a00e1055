#pragma once

#include "scene/Scene.h"

namespace kite {

// A scene that animates from an outgoing to an incoming scene. The director knows it by its
// type: switching to one does not exit the outgoing scene, and switching away from one does
// not enter the incoming scene, because the transition does both itself.
class TransitionScene : public Scene {
protected:
    TransitionScene() = default;
    ~TransitionScene() override = default;
};

} // namespace kite
