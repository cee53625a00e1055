#pragma once

#include "foundation/Vector.h"
#include "scene/actions/Action.h"
#include "scene/nodes/Scene.h"

namespace kite {

class ActionInterval;

// A scene that animates from an outgoing to an incoming scene. The director knows it by its
// type: switching to one does not exit the scene it slides out, and switching away from one
// does not enter the incoming scene, because the transition does both itself. While it runs
// the event dispatcher is off, so no touch reaches any screen. Main thread only.
class TransitionScene : public Scene {
public:
    // The outgoing scene is the running one (the incoming scene of a running transition, which
    // hands over before this one starts), or a fresh empty scene when nothing runs. False for
    // a missing incoming scene or one that is already running.
    virtual bool initWithDuration(float duration, Scene* scene);

    // Puts both scenes back in place and hands the director the incoming scene at the next
    // scheduler tick.
    void finish();
    // For a transition left before its end: what it runs on its scenes stops and both are put
    // back in place now. The director then sets the incoming scene where the transition was.
    void finishAtOnce();

    // The slide has ended and asked the director for its incoming scene.
    bool hasHandedOver() const { return _handedOver; }

    Scene* getInScene() const { return _inScene; }
    Scene* getOutScene() const { return _outScene; }
    float getDuration() const { return _duration; }

    // Which scene is drawn on top.
    virtual void sceneOrder();

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;
    void onEnter() override;
    void onExit() override;
    void cleanup() override;

protected:
    TransitionScene() = default;
    ~TransitionScene() override;

    // Runs one of the transition's own actions on one of its scenes; finishAtOnce stops it.
    void runOnScene(Scene* scene, Action* action);

    Scene* _inScene = nullptr;
    Scene* _outScene = nullptr;
    float _duration = 0.0f;
    bool _isInSceneOnTop = false;
    bool _isSendCleanupToScene = false;
    bool _outSceneEnteredHere = false;
    bool _handedOver = false;

private:
    void placeScenes(bool outSceneVisible);
    void setNewScene(float delta);

    Vector<Action*> _sceneActions;
};

// Transitions whose movement is eased.
class TransitionEaseScene {
public:
    virtual ~TransitionEaseScene() = default;
    virtual ActionInterval* easeActionWithAction(ActionInterval* action) = 0;
};

} // namespace kite
