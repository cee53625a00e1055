/*
 * Drives the engine's frame loop and scene stack, and builds and tears down the services that each
 * frame uses. Scene calls such as push, replace and pop change the stack and record a pending
 * scene; the switch itself waits for the next drawn frame, after that frame's updates. Ending and
 * restarting are likewise requests, carried out at the start of a later main loop pass, so callers
 * inside a scene callback do not lose the director beneath them. Platform and renderer code reach
 * the director through hook structures filled at start-up and emptied at destruction. One shared
 * instance is created on first use.
 */
#include "scene/director/Director.h"

#include "foundation/AsyncTaskPool.h"
#include "foundation/AutoreleasePool.h"
#include "foundation/Configuration.h"
#include "foundation/Log.h"
#include "foundation/ObjectFactory.h"
#include "foundation/Scheduler.h"
#include "foundation/ScriptSupport.h"
#include "foundation/UserDefault.h"
#include "foundation/Value.h"
#include "foundation/events/EventCustom.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/Touch.h"
#include "platform/Application.h"
#include "platform/DirectorHooks.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "platform/Image.h"
#include "renderer/FrameBuffer.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramStateCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/GPUProbe.h"
#include "renderer/RenderState.h"
#include "renderer/RendererHooks.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scene/actions/ActionManager.h"
#include "scene/sprites/AnimationCache.h"
#include "scene/nodes/Camera.h"
#include "scene/director/Console.h"
#include "scene/sprites/DrawNode.h"
#include "scene/text/FontAtlasCache.h"
#include "scene/text/FontFNT.h"
#include "scene/text/FontFreeType.h"
#include "scene/text/LabelAtlas.h"
#include "scene/nodes/NodeSceneGraph.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/SpriteFrameCache.h"
#include "scene/nodes/TransitionScene.h"

#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>

namespace kite {

const char* const Director::EVENT_PROJECTION_CHANGED = "director_projection_changed";
const char* const Director::EVENT_BEFORE_SET_NEXT_SCENE = "director_before_set_next_scene";
const char* const Director::EVENT_AFTER_SET_NEXT_SCENE = "director_after_set_next_scene";
const char* const Director::EVENT_AFTER_DRAW = "director_after_draw";
const char* const Director::EVENT_BEFORE_DRAW = "director_before_draw";
const char* const Director::EVENT_AFTER_VISIT = "director_after_visit";
const char* const Director::EVENT_BEFORE_UPDATE = "director_before_update";
const char* const Director::EVENT_AFTER_UPDATE = "director_after_update";
const char* const Director::EVENT_RESET = "director_reset";

namespace {

Director* s_sharedDirector = nullptr;

// log() may run on any thread: the console it writes to is reached under this lock, so the
// director can take the console away before deleting it.
std::mutex s_consoleMutex;
// Null while no console is attached; read and written under s_consoleMutex.
Console* s_logConsole = nullptr;

// The lock is held for the whole write, so attachLogConsole(nullptr) cannot return while another
// thread is still inside the console. A thread that fetched the sink earlier and arrives late
// finds null and drops its line.
void logToConsole(const std::string& line)
{
    std::lock_guard<std::mutex> lock(s_consoleMutex);
    if (s_logConsole) {
        s_logConsole->log(line.c_str());
    }
}

// The inner scope releases the mutex before the sink is changed, so the two are not held together
// with whatever setLogConsoleSink does.
void attachLogConsole(Console* console)
{
    {
        std::lock_guard<std::mutex> lock(s_consoleMutex);
        s_logConsole = console;
    }
    setLogConsoleSink(console ? &logToConsole : nullptr);
}

// Each event carries the director as its user data and is reused for every dispatch instead of
// being made per frame. A failed allocation gives null, which dispatch() skips.
EventCustom* makeEvent(const char* name, Director* director)
{
    auto* event = new (std::nothrow) EventCustom(name);
    if (event) {
        event->setUserData(director);
    }
    return event;
}

} // namespace

// The pointer is stored before init() runs: code reached from init() that asks for the instance
// gets this object, still being set up, rather than starting a second one.
Director* Director::getInstance()
{
    if (!s_sharedDirector) {
        s_sharedDirector = new (std::nothrow) Director();
        if (s_sharedDirector) {
            s_sharedDirector->init();
        }
    }
    return s_sharedDirector;
}

Director::Director() = default;

bool Director::init()
{
    setDefaultValues();
    _scenesStack.reserve(15);
    _lastUpdate = std::chrono::steady_clock::now();

    _console = new (std::nothrow) Console();
    attachLogConsole(_console);

    _scheduler = new (std::nothrow) Scheduler();
    _actionManager = new (std::nothrow) ActionManager();
    if (_scheduler && _actionManager) {
        // INT_MIN is the smallest priority an int can hold, so no other update can be given a
        // lower number. reset() unschedules everything, which is why restartDirector() repeats
        // this call.
        _scheduler->scheduleUpdate(_actionManager, INT_MIN, false);
    }
    // Work done on other threads comes back through this scheduler's queue.
    AsyncTaskPool::setMainLoopScheduler(_scheduler);

    _eventDispatcher = new (std::nothrow) EventDispatcher();
    if (_eventDispatcher) {
        _eventDispatcher->setSceneGraph(NodeSceneGraph::getInstance());
    }

    _beforeSetNextScene = makeEvent(EVENT_BEFORE_SET_NEXT_SCENE, this);
    _afterSetNextScene = makeEvent(EVENT_AFTER_SET_NEXT_SCENE, this);
    _afterDraw = makeEvent(EVENT_AFTER_DRAW, this);
    _beforeDraw = makeEvent(EVENT_BEFORE_DRAW, this);
    _afterVisit = makeEvent(EVENT_AFTER_VISIT, this);
    _beforeUpdate = makeEvent(EVENT_BEFORE_UPDATE, this);
    _afterUpdate = makeEvent(EVENT_AFTER_UPDATE, this);
    _eventProjectionChanged = makeEvent(EVENT_PROJECTION_CHANGED, this);
    _resetDirector = makeEvent(EVENT_RESET, this);

    initTextureCache();
    initMatrixStack();

    _renderer = new (std::nothrow) Renderer();
    if (_renderer) {
        // The renderer gets the address of a member, so it must not be used after the director is
        // gone; the destructor deletes it first.
        _renderer->setMatrixStacks(&_matrixStacks);
    }
    RenderState::initialize();

    installHooks();
    // Off unless a host setting turns it on; last, so that its handlers find a whole director.
    if (_console) {
        _console->listenFromSettings();
    }
    return true;
}

// The hooks capture this without holding a reference, so the destructor replaces both structures
// with empty ones before it releases anything they return.
void Director::installHooks()
{
    DirectorHooks& hooks = directorHooks();
    hooks.mainLoop = [this](float deltaTime) { mainLoop(deltaTime); };
    hooks.drawScene = [this] { drawScene(); };
    hooks.isInvalid = [this] { return _invalid; };
    hooks.openGLView = [this] { return _openGLView; };
    hooks.eventDispatcher = [this] { return _eventDispatcher; };
    hooks.designResolutionChanged = [this](const Size& designSize) {
        // The new size is stored before setProjection() runs with the unchanged mode, so anything
        // it reads from the director is already up to date.
        _winSizeInPoints = designSize;
        _isStatusLabelUpdated = true;
        setProjection(_projection);
    };
    hooks.setDefaultViewport = [](float x, float y, float w, float h) {
        Camera::setDefaultViewport(Viewport(x, y, w, h));
    };
    hooks.renderScene = [](Scene* scene, Renderer* renderer) {
        if (scene) {
            scene->render(renderer, Mat4::IDENTITY, nullptr);
        }
    };

    RendererHooks& rendering = rendererHooks();
    rendering.renderer = [this] { return _renderer; };
    rendering.matrixStacks = [this] { return &_matrixStacks; };
    rendering.contentScaleFactor = [this] { return _contentScaleFactor; };
    rendering.totalFrames = [this] { return _totalFrames; };
    rendering.animationInterval = [this] { return _animationInterval; };

    // Touch locations in GL coordinates, through the projection the director set up.
    Touch::setViewToGLConverter([](const Vec2& viewPoint) { return Director::getInstance()->convertToGL(viewPoint); });
}

Director::~Director()
{
    // The console's thread hands work to the scheduler: it ends before anything goes.
    if (_console) {
        _console->stop();
    }
    // The hooks, the touch converter and the task pool's scheduler are cut off before the objects
    // behind them are released, so later calls cannot reach a half-destroyed director.
    directorHooks() = DirectorHooks();
    rendererHooks() = RendererHooks();
    Touch::setViewToGLConverter(nullptr);
    AsyncTaskPool::setMainLoopScheduler(nullptr);

    KITE_SAFE_RELEASE(_FPSLabel);
    KITE_SAFE_RELEASE(_drawnVerticesLabel);
    KITE_SAFE_RELEASE(_drawnBatchesLabel);
    KITE_SAFE_RELEASE(_runningScene);
    KITE_SAFE_RELEASE(_notificationNode);
    KITE_SAFE_RELEASE(_scheduler);
    KITE_SAFE_RELEASE(_actionManager);

    KITE_SAFE_RELEASE(_beforeSetNextScene);
    KITE_SAFE_RELEASE(_afterSetNextScene);
    KITE_SAFE_RELEASE(_beforeUpdate);
    KITE_SAFE_RELEASE(_afterUpdate);
    KITE_SAFE_RELEASE(_afterDraw);
    KITE_SAFE_RELEASE(_beforeDraw);
    KITE_SAFE_RELEASE(_afterVisit);
    KITE_SAFE_RELEASE(_eventProjectionChanged);
    KITE_SAFE_RELEASE(_resetDirector);

    delete _renderer;
    _renderer = nullptr;
    // The log path lets go of the console before it goes.
    attachLogConsole(nullptr);
    KITE_SAFE_RELEASE_NULL(_console);

    KITE_SAFE_RELEASE(_eventDispatcher);
    Configuration::destroyInstance();
    ObjectFactory::destroyInstance();
    s_sharedDirector = nullptr;
    ScriptEngineManager::destroyInstance();
    // Ends the process from within the destructor: whoever dropped the last reference does not get
    // control back, so nothing may be placed after that release in the expectation that it runs.
    std::exit(0);
}

void Director::setDefaultValues()
{
    Configuration* conf = Configuration::getInstance();
    const double fps = conf->getValue("kite.fps", Value(60)).asDouble();
    // The setting is in frames per second and the interval in seconds: the default 60 gives about
    // 0.0167. Both fields start equal, so the saved interval is valid before the first pause().
    _oldAnimationInterval = _animationInterval = static_cast<float>(1.0 / fps);
    _displayStats = conf->getValue("kite.display_fps", Value(false)).asBool();

    const std::string projection = conf->getValue("kite.gl.projection", Value("3d")).asString();
    // A value that matches none of the three names leaves _projection as it was; the pixel format
    // below is handled the same way.
    if (projection == "3d") {
        _projection = Projection::_3D;
    } else if (projection == "2d") {
        _projection = Projection::_2D;
    } else if (projection == "custom") {
        _projection = Projection::CUSTOM;
    }

    const std::string pixelFormat =
        conf->getValue("kite.texture.pixel_format_for_png", Value("rgba8888")).asString();
    if (pixelFormat == "rgba8888") {
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA8888);
    } else if (pixelFormat == "rgba4444") {
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA4444);
    } else if (pixelFormat == "rgba5551") {
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGB5A1);
    }

    Image::setPVRImagesHavePremultipliedAlpha(
        conf->getValue("kite.texture.pvrv2_has_alpha_premultiplied", Value(false)).asBool());
}

// Takes its own reference to the view. Setting the current view again does nothing, so the old one
// can be released before the new one is retained: past the first test they are different objects.
// Null drops the current view and stops there, leaving a director that still updates but has
// nothing to render through.
void Director::setOpenGLView(GLView* openGLView)
{
    if (openGLView == _openGLView) {
        return;
    }
    Configuration::getInstance()->gatherGPUInfo(probeGPU());
    KITE_SAFE_RELEASE(_openGLView);
    _openGLView = openGLView;
    if (!_openGLView) {
        return;
    }
    _openGLView->retain();
    _winSizeInPoints = _openGLView->getDesignResolutionSize();
    _isStatusLabelUpdated = true;
    setGLDefaultValues();
    if (_renderer) {
        _renderer->initGLView();
    }
    if (_eventDispatcher) {
        _eventDispatcher->setEnabled(true);
    }
}

void Director::initTextureCache()
{
    _textureCache = new (std::nothrow) TextureCache();
}

void Director::destroyTextureCache()
{
    if (_textureCache) {
        _textureCache->waitForQuit();
        KITE_SAFE_RELEASE_NULL(_textureCache);
    }
}

// Tolerates a null dispatcher or event, since both come from allocations that may return null.
void Director::dispatch(EventCustom* event)
{
    if (_eventDispatcher && event) {
        _eventDispatcher->dispatchEvent(event);
    }
}

// ---- scene stack -------------------------------------------------------------------------------

void Director::runWithScene(Scene* scene)
{
    if (!scene) {
        log("Director::runWithScene: the scene is null");
        return;
    }
    // The scene is only queued here; setNextScene() puts it on stage during the next drawn frame.
    // startAnimation() clears _invalid, without which mainLoop() would not draw that frame.
    _sendCleanupToScene = false;
    _scenesStack.pushBack(scene);
    _nextScene = scene;
    startAnimation();
}

void Director::pushScene(Scene* scene)
{
    if (!scene) {
        log("Director::pushScene: the scene is null");
        return;
    }
    // The covered scene stays on the stack and will come back on a pop, so it leaves the stage
    // without being cleaned up.
    _sendCleanupToScene = false;
    _scenesStack.pushBack(scene);
    _nextScene = scene;
}

void Director::replaceScene(Scene* scene)
{
    if (!scene) {
        log("Director::replaceScene: the scene is null");
        return;
    }
    // With nothing on stage there is no scene to replace, so the call becomes a first run.
    if (!_runningScene) {
        runWithScene(scene);
        return;
    }
    if (scene == _nextScene) {
        return;
    }
    // A scene still waiting for its turn is given up. With A running, replacing by B and then by C
    // in one frame cleans up B and leaves C as the top of the stack; A leaves at the switch.
    if (_nextScene) {
        if (_nextScene->isRunning()) {
            _nextScene->onExit();
        }
        _nextScene->cleanup();
        _nextScene = nullptr;
    }
    // The running scene has lost its place on the stack, so setNextScene() must clean it up as
    // well as take it off the stage.
    _sendCleanupToScene = true;
    _scenesStack.replace(_scenesStack.size() - 1, scene);
    _nextScene = scene;
}

void Director::popScene()
{
    if (_scenesStack.empty()) {
        return;
    }
    Scene* popped = _scenesStack.back();
    // This may free the scene, so from here on the popped pointer is compared but not
    // dereferenced.
    _scenesStack.popBack();
    if (popped == _nextScene) {
        // A scene that never became running may be gone now.
        _nextScene = nullptr;
    }
    if (_scenesStack.empty()) {
        // Popping the last scene ends the director. The scene may still be on stage until reset()
        // takes it off in a later pass of the main loop.
        end();
    } else {
        _sendCleanupToScene = true;
        _nextScene = _scenesStack.back();
    }
}

// Keeps the lowest level scenes of the stack. With A, B, C and D stacked, D running and level 2, D
// is popped and left for the switch to clean up, C is cleaned up and popped, and B becomes
// pending. A level at or above the stack's size changes nothing; zero or less ends the director.
void Director::popToSceneStackLevel(int level)
{
    if (level <= 0) {
        end();
        return;
    }
    if (level >= _scenesStack.size()) {
        return;
    }
    while (_scenesStack.size() > level) {
        Scene* current = _scenesStack.back();
        // The running scene exits and is cleaned up at the switch; the covered or pending
        // ones never run again.
        if (current != _runningScene) {
            // Cleaned up before the pop, which may drop the last reference.
            current->cleanup();
        }
        _scenesStack.popBack();
    }
    _nextScene = _scenesStack.back();
    _sendCleanupToScene = true;
}

// Only marks the request. mainLoop() tests this flag before the restart flag, so an end wins when
// both are set.
void Director::end()
{
    _purgeDirectorInNextLoop = true;
}

void Director::restart()
{
    _restartDirectorInNextLoop = true;
}

// Needs a non-null _nextScene, which drawScene() checks before calling. The before event goes out
// while the old scene is still running, the after event once the new one is in place.
void Director::setNextScene()
{
    dispatch(_beforeSetNextScene);

    // A transition is left at its end for its incoming scene, as its end asked; left at any
    // other time or for anything else, it hands over first.
    auto* leaving = dynamic_cast<TransitionScene*>(_runningScene);
    if (leaving && leaving->getInScene() && !(leaving->hasHandedOver() && _nextScene == leaving->getInScene())) {
        handOverFromTransition(leaving);
        if (_nextScene == _runningScene) {
            // Replaced by its own incoming scene: the hand-over was the whole change.
            _nextScene = nullptr;
            dispatch(_afterSetNextScene);
            return;
        }
    }
    // Tested again after the hand-over, which puts the incoming scene in _runningScene: a
    // transition left early no longer counts here, so the scene that follows gets its enter calls.
    const bool runningIsTransition = dynamic_cast<TransitionScene*>(_runningScene) != nullptr;
    // A transition sees off only the scene it slides out. One brought back by a pop (two were
    // pushed in one frame) slides out a scene that has left already: the running one is seen
    // off here, or it would be freed without ever leaving the stage.
    const auto* nextTransition = dynamic_cast<TransitionScene*>(_nextScene);
    const bool transitionTakesOver =
        nextTransition && (!nextTransition->getOutScene() || nextTransition->getOutScene() == _runningScene);
    if (!transitionTakesOver && _runningScene) {
        _runningScene->onExitTransitionDidStart();
        _runningScene->onExit();
        if (_sendCleanupToScene) {
            _runningScene->cleanup();
        }
    }
    // Retained first: the next scene may be the running one.
    Scene* next = _nextScene;
    next->retain();
    // Drops the reference the director held for the running scene; the stack's reference is
    // separate, which is how a covered scene survives this.
    KITE_SAFE_RELEASE(_runningScene);
    _runningScene = next;
    _nextScene = nullptr;
    // When a finished transition gives way to its incoming scene, that scene is already on stage
    // and must not enter a second time.
    if (!runningIsTransition) {
        _runningScene->onEnter();
        _runningScene->onEnterTransitionDidFinish();
    }

    dispatch(_afterSetNextScene);
}

// A transition left before its end (popped, covered or replaced while it runs) hands over
// first, as it would at its end: its incoming scene takes its place on the stack and on stage,
// and the scene change goes on from there.
void Director::handOverFromTransition(TransitionScene* transition)
{
    // Fetched first because the transition may be freed by the release at the end.
    Scene* in = transition->getInScene();
    transition->finishAtOnce();
    // The index is negative when the transition has already been popped. Its incoming scene then
    // runs without a place on the stack, and setNextScene() sees it off in favour of the pending
    // one.
    const ssize_t at = _scenesStack.getIndex(transition);
    if (at >= 0) {
        _scenesStack.replace(at, in);
    }
    if (_nextScene == transition) {
        _nextScene = in;
    }
    transition->onExitTransitionDidStart();
    transition->onExit();
    transition->cleanup();
    // Retained before the transition is released, since the transition may hold the last other
    // reference. That release gives back the reference the director took when the transition
    // became the running scene.
    in->retain();
    _runningScene = in;
    transition->release();
}

// The node lives outside the scene stack, so the director sends it the enter and exit calls a
// scene would give its children, and it stays across scene changes. Null removes the current node.
void Director::setNotificationNode(Node* node)
{
    if (node == _notificationNode) {
        return;
    }
    if (_notificationNode) {
        _notificationNode->onExitTransitionDidStart();
        _notificationNode->onExit();
        _notificationNode->cleanup();
        _notificationNode->release();
    }
    _notificationNode = node;
    if (node) {
        node->onEnter();
        node->onEnterTransitionDidFinish();
        node->retain();
    }
}

// ---- animation ---------------------------------------------------------------------------------

void Director::startAnimation()
{
    _lastUpdate = std::chrono::steady_clock::now();
    _invalid = false;
    // The thread that starts the animation is recorded as the engine's thread.
    _engineThreadId = std::this_thread::get_id();
    if (Application* application = Application::getInstance()) {
        application->setAnimationInterval(_animationInterval);
    }
    // The first frame after a start gets a zero step, so time spent stopped does not reach the
    // scheduler as one large jump.
    _nextDeltaTimeZero = true;
}

void Director::stopAnimation()
{
    _invalid = true;
}

// Slows the loop to one frame every 0.25 seconds, four a second, instead of stopping it:
// drawScene() goes on polling, switching scenes and drawing, but skips the scheduler and the
// update events. A second call returns early, or it would save 0.25 as the interval to go back to.
void Director::pause()
{
    if (_paused) {
        return;
    }
    _oldAnimationInterval = _animationInterval;
    _animationInterval = 0.25f;
    // startAnimation() passes the new interval to the application. It would also wake a stopped
    // director, so it is called only when the loop is running.
    if (!_invalid) {
        _invalid = true;
        startAnimation();
    }
    _paused = true;
}

void Director::resume()
{
    if (!_paused) {
        return;
    }
    _animationInterval = _oldAnimationInterval;
    if (!_invalid) {
        _invalid = true;
        startAnimation();
    }
    _paused = false;
    _deltaTime = 0.0f;
    _nextDeltaTimeZero = true;
}

// ---- the frame ---------------------------------------------------------------------------------

void Director::mainLoop(float deltaTime)
{
    _deltaTime = deltaTime;
    // Makes calculateDeltaTime() keep the given step instead of measuring the clock; a pending
    // zero step still overrides it.
    _deltaTimePassedByCaller = true;
    mainLoop();
}

void Director::mainLoop()
{
    // The console's queued work runs before the flags are tested, so an end or restart requested
    // there takes effect in this same pass.
    if (_console) {
        _console->runPassQueue();
    }
    if (_purgeDirectorInNextLoop) {
        // Cleared first because purgeDirector() may delete this object; no member may be touched
        // after it returns.
        _purgeDirectorInNextLoop = false;
        purgeDirector();
    } else if (_restartDirectorInNextLoop) {
        _restartDirectorInNextLoop = false;
        restartDirector();
    } else if (!_invalid) {
        drawScene();
        // Objects autoreleased during the frame live until it has been drawn, then go here.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

// Sets the frame's step in seconds. A pending zero step comes first, then a step passed by the
// caller, then the time measured since _lastUpdate: 20000 microseconds become 0.02.
void Director::calculateDeltaTime()
{
    const auto now = std::chrono::steady_clock::now();
    if (_nextDeltaTimeZero) {
        _deltaTime = 0.0f;
        _nextDeltaTimeZero = false;
        _lastUpdate = now;
    } else if (!_deltaTimePassedByCaller) {
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - _lastUpdate).count();
        _deltaTime = static_cast<float>(static_cast<double>(micros) / 1000000.0);
        _lastUpdate = now;
    }
    // A negative or not-a-number step becomes 0; large steps pass unchanged.
    if (!(_deltaTime > 0.0f)) {
        _deltaTime = 0.0f;
    }
}

void Director::drawScene()
{
    calculateDeltaTime();
    if (_openGLView) {
        _openGLView->pollEvents();
    }
    if (!_paused) {
        dispatch(_beforeUpdate);
        if (_scheduler) {
            _scheduler->update(_deltaTime);
        }
        dispatch(_afterUpdate);
    }

    if (_renderer) {
        _renderer->clear();
    }
    experimental::FrameBuffer::clearAllFBOs();
    dispatch(_beforeDraw);

    // Switching after the updates lets a scene change requested by an update show in this very
    // frame; doing it here also keeps the running scene in place while the scheduler is calling
    // into it.
    if (_nextScene) {
        setNextScene();
    }

    // Matched by the popMatrix() after the draw event; an early return between the two would leave
    // the stack one deeper with every frame.
    pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    if (_runningScene) {
        _runningScene->stepPhysicsAndNavigation(_deltaTime);
        if (_renderer) {
            _renderer->clearDrawStats();
        }
        if (_openGLView && _renderer) {
            _openGLView->renderScene(_runningScene, _renderer);
        }
        dispatch(_afterVisit);
    }
    if (_notificationNode && _renderer) {
        _notificationNode->visit(_renderer, Mat4::IDENTITY, 0);
    }

    // The rate from this frame's step alone: 0.02 seconds give 50. calculateMPF() keeps the
    // smoothed time.
    _frameRate = 1.0f / _deltaTime;
    if (_displayStats) {
        showStats();
    }
    if (_renderer) {
        // Comes after the notification node and the statistics, so what they queue is drawn in
        // this frame, over the scene.
        _renderer->render();
    }
    dispatch(_afterDraw);
    popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);

    _totalFrames++;
    if (_openGLView) {
        _openGLView->swapBuffers();
    }
    if (_displayStats) {
        calculateMPF();
    }
}

void Director::calculateMPF()
{
    static float s_previousSecondsPerFrame = 0.0f;
    // A moving average with a tenth of the new step: a previous 0.020 and a step of 0.030 give
    // 0.021. It starts from zero, so the first values read low, and being static it carries on
    // across a restart.
    _secondsPerFrame = _deltaTime * 0.1f + s_previousSecondsPerFrame * 0.9f;
    s_previousSecondsPerFrame = _secondsPerFrame;
}

// ---- ending and restarting ---------------------------------------------------------------------

void Director::reset()
{
    // The scene exits first, while the scheduler, the dispatcher and the caches it may use on its
    // way out are still there.
    if (_runningScene) {
        _runningScene->onExit();
        _runningScene->cleanup();
        _runningScene->release();
    }
    _runningScene = nullptr;
    // Not released: the director holds no reference through this pointer, and it is cleared before
    // the stack that keeps the scene alive is emptied.
    _nextScene = nullptr;

    // Sent before the listeners are removed, or none of them would hear it.
    dispatch(_resetDirector);
    if (_scheduler) {
        _scheduler->unscheduleAll();
    }
    if (_eventDispatcher) {
        _eventDispatcher->removeAllEventListeners();
    }
    if (_notificationNode) {
        _notificationNode->onExit();
        _notificationNode->cleanup();
        _notificationNode->release();
        _notificationNode = nullptr;
    }
    _scenesStack.clear();
    // Keeps mainLoop() from drawing until startAnimation() clears it.
    _invalid = true;

    // The labels go before the font caches they may draw from, and the cached atlases before
    // FreeType is shut down.
    KITE_SAFE_RELEASE_NULL(_FPSLabel);
    KITE_SAFE_RELEASE_NULL(_drawnBatchesLabel);
    KITE_SAFE_RELEASE_NULL(_drawnVerticesLabel);
    _isStatusLabelUpdated = true; // a restarted director shows its statistics again

    FontFNT::purgeCachedData();
    FontAtlasCache::purgeCachedData();
    FontFreeType::shutdownFreeType();
    freeDrawPrimitives();
    AnimationCache::destroyInstance();
    SpriteFrameCache::destroyInstance();
    GLProgramCache::destroyInstance();
    GLProgramStateCache::destroyInstance();
    // The task pool's workers are joined before the file utilities they may be using go.
    AsyncTaskPool::destroyInstance();
    FileUtils::destroyInstance();
    UserDefault::destroyInstance();
    GL::invalidateStateCache();
    resetMatrixStack();
    RenderState::finalize();
    // Left until the scenes, labels and sprite caches that may hold textures have been let go.
    destroyTextureCache();
}

void Director::purgeDirector()
{
    reset();
    if (_openGLView) {
        // The view's end lets go of the view as well.
        _openGLView->end();
        _openGLView = nullptr;
    }
    // Gives up the shared instance's own reference. If it is the last, the destructor runs and the
    // process ends there.
    release();
}

// Rebuilds what reset() took away while keeping the same scheduler, dispatcher, renderer, console
// and view. The stack is empty afterwards, so a scene has to be run again.
void Director::restartDirector()
{
    reset();
    RenderState::initialize();
    initTextureCache();
    if (_scheduler && _actionManager) {
        _scheduler->scheduleUpdate(_actionManager, INT_MIN, false);
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    startAnimation();
    // The script engine is told last, when the texture cache, the action updates and the loop are
    // ready for a scene it may start.
    if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine()) {
        ScriptEvent event(kRestartGame, nullptr);
        engine->sendEvent(&event);
    }
}

} // namespace kite
