#include "scene/nodes/TransitionScene.h"

#include "foundation/Log.h"
#include "foundation/events/EventDispatcher.h"
#include "scene/actions/ActionManager.h"
#include "scene/director/Director.h"


namespace kite {

TransitionScene::~TransitionScene()
{
    KITE_SAFE_RELEASE(_inScene);
    KITE_SAFE_RELEASE(_outScene);
}

bool TransitionScene::initWithDuration(float duration, Scene* scene)
{
    if (!scene) {
        log("TransitionScene: no incoming scene");
        return false;
    }
    if (!Scene::init()) {
        return false;
    }
    Scene* out = _director->getRunningScene();
    if (auto* running = dynamic_cast<TransitionScene*>(out)) {
        out = running->getInScene();
    }
    if (out == scene) {
        log("TransitionScene: the incoming scene is already running");
        return false;
    }
    _duration = duration;
    _inScene = scene;
    _inScene->retain();
    const bool madeEmpty = !out;
    if (madeEmpty) {
        // Something must be there to move away, and it must run to run actions.
        out = Scene::create();
        if (!out) {
            return false;
        }
    }
    _outScene = out;
    _outScene->retain();
    if (madeEmpty) {
        _outScene->onEnter();
    }
    sceneOrder();
    return true;
}

void TransitionScene::sceneOrder()
{
    _isInSceneOnTop = true;
}

void TransitionScene::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Scene::draw(renderer, transform, flags);
    Scene* first = _isInSceneOnTop ? _outScene : _inScene;
    Scene* second = _isInSceneOnTop ? _inScene : _outScene;
    if (first) {
        first->visit(renderer, transform, flags);
    }
    if (second) {
        second->visit(renderer, transform, flags);
    }
}

void TransitionScene::finish()
{
    placeScenes(false);
    schedule(static_cast<SEL_SCHEDULE>(&TransitionScene::setNewScene), 0);
}

void TransitionScene::finishAtOnce()
{
    // A slide still running would move its scene away, or call finish on a freed transition.
    for (Action* action : _sceneActions) {
        _actionManager->removeAction(action);
    }
    _sceneActions.clear();
    placeScenes(true);
}

void TransitionScene::runOnScene(Scene* scene, Action* action)
{
    _sceneActions.pushBack(action);
    scene->runAction(action);
}

void TransitionScene::placeScenes(bool outSceneVisible)
{
    for (Scene* scene : {_inScene, _outScene}) {
        if (!scene) {
            continue;
        }
        scene->setVisible(scene == _inScene || outSceneVisible);
        scene->setPosition(0, 0);
        scene->setScale(1.0f);
        scene->setRotation(0.0f);
        scene->setAdditionalTransform(nullptr);
    }
}

void TransitionScene::setNewScene(float)
{
    unschedule(static_cast<SEL_SCHEDULE>(&TransitionScene::setNewScene));
    _isSendCleanupToScene = _director->isSendCleanupToScene();
    _handedOver = true;
    _director->replaceScene(_inScene);
    if (_outScene) {
        _outScene->setVisible(true);
    }
}

void TransitionScene::onEnter()
{
    Scene::onEnter();
    // What the scene change that brought it in does with the outgoing scene. The hand-over at
    // its end asks the director again; one left before its end goes by this.
    _isSendCleanupToScene = _director->isSendCleanupToScene();
    if (_eventDispatcher) {
        _eventDispatcher->setEnabled(false);
    }
    if (_outScene) {
        // An outgoing scene that has left the stage already (its transition was covered by
        // another before it ran) comes back for the slide, which cannot move it otherwise.
        _outSceneEnteredHere = !_outScene->isRunning();
        if (_outSceneEnteredHere) {
            _outScene->onEnter();
        }
        _outScene->onExitTransitionDidStart();
    }
    if (_inScene) {
        _inScene->onEnter();
    }
}

void TransitionScene::onExit()
{
    Scene::onExit();
    if (_eventDispatcher) {
        _eventDispatcher->setEnabled(true);
    }
    if (_outScene) {
        _outScene->onExit();
    }
    if (_inScene) {
        _inScene->onEnterTransitionDidFinish();
    }
}

void TransitionScene::cleanup()
{
    Scene::cleanup();
    // A scene this transition had to bring back was not handed over by a replace: it is still
    // on the stack, or was cleaned up when it left.
    if (_isSendCleanupToScene && _outScene && !_outSceneEnteredHere) {
        _outScene->cleanup();
    }
}

} // namespace kite
