#pragma once

#include "foundation/Geometry.h"
#include "foundation/Ref.h"
#include "foundation/Vector.h"
#include "foundation/math/Mat4.h"
#include "renderer/MatrixStacks.h"
#include "scene/nodes/Scene.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace kite {

class ActionManager;
class Console;
class EventCustom;
class EventDispatcher;
class GLView;
class LabelAtlas;
class Node;
class Renderer;
class Scheduler;
class TextureCache;
class TransitionScene;

// The engine's central singleton: it owns the scheduler, the action manager, the event
// dispatcher, the renderer, the texture cache, the console and the matrix stacks, keeps the
// stack of scenes, switches scenes between frames and runs one frame each time the frame
// driver calls its main loop. Main thread only.
class Director : public Ref {
public:
    static const char* const EVENT_PROJECTION_CHANGED;
    static const char* const EVENT_BEFORE_SET_NEXT_SCENE;
    static const char* const EVENT_AFTER_SET_NEXT_SCENE;
    static const char* const EVENT_AFTER_DRAW;
    static const char* const EVENT_BEFORE_DRAW;
    static const char* const EVENT_AFTER_VISIT;
    static const char* const EVENT_BEFORE_UPDATE;
    static const char* const EVENT_AFTER_UPDATE;
    static const char* const EVENT_RESET;

    enum class Projection {
        _2D = 0,
        _3D = 1,
        CUSTOM = 2,
        DEFAULT = _3D,
    };

    // Created on first use; init runs after the singleton is recorded, so what it calls may
    // ask for the director.
    static Director* getInstance();

    bool init();
    // Ends the process with exit status 0: the director goes only when the engine ends.
    ~Director() override;

    // ---- scene stack ---------------------------------------------------------------------
    Scene* getRunningScene() const { return _runningScene; }
    // The first scene; starts the animation.
    void runWithScene(Scene* scene);
    // The covered scene stays on the stack without cleanup.
    void pushScene(Scene* scene);
    // Replaces the top of the stack; the outgoing scene is cleaned up at the switch.
    void replaceScene(Scene* scene);
    // Popping the last scene ends the director at the next pass of the main loop.
    void popScene();
    // Pops every scene above the given level (level 1 leaves the root scene); level 0 ends the
    // director; a level at or above the stack size does nothing.
    void popToSceneStackLevel(int level);
    bool isSendCleanupToScene() const { return _sendCleanupToScene; }
    // A scene asked for by run, push, replace or pop that the next frame switches to.
    bool isSceneSwitchPending() const { return _nextScene != nullptr; }
    ssize_t getSceneStackSize() const { return _scenesStack.size(); }

    // Served at the start of the next pass of the main loop, also while stopped.
    void end();
    void restart();

    // ---- the frame -----------------------------------------------------------------------
    // With the time since the last frame; the step the director then takes is this one.
    void mainLoop(float deltaTime);
    void mainLoop();
    void drawScene();

    // The next frame's step is 0.
    void startAnimation();
    // Nothing is drawn and the autorelease pool is not drained until the animation starts.
    void stopAnimation();
    bool isInvalid() const { return _invalid; }
    // Four frames a second, no updates, timers, actions or handed-over functions.
    void pause();
    void resume();
    bool isPaused() const { return _paused; }

    // Drawn after the scene every frame; null removes it.
    void setNotificationNode(Node* node);
    Node* getNotificationNode() const { return _notificationNode; }

    // Probes the GPU, takes the view's design size as the window size, sets the GL defaults,
    // creates the renderer's buffers and enables event dispatch.
    void setOpenGLView(GLView* openGLView);
    GLView* getOpenGLView() const { return _openGLView; }

    Scheduler* getScheduler() const { return _scheduler; }
    ActionManager* getActionManager() const { return _actionManager; }
    EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }
    Renderer* getRenderer() const { return _renderer; }
    TextureCache* getTextureCache() const { return _textureCache; }
    Console* getConsole() const { return _console; }

    float getDeltaTime() const { return _deltaTime; }
    float getAnimationInterval() const { return _animationInterval; }
    unsigned int getTotalFrames() const { return _totalFrames; }
    float getFrameRate() const { return _frameRate; }
    float getSecondsPerFrame() const { return _secondsPerFrame; }
    bool isDisplayStats() const { return _displayStats; }
    void setDisplayStats(bool displayStats) { _displayStats = displayStats; }

    // ---- sizes ---------------------------------------------------------------------------
    const Size& getWinSize() const { return _winSizeInPoints; }
    Size getWinSizeInPixels() const;
    // The GL view's; zero without a view.
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    // Rebuilds the statistics labels when it changes.
    void setContentScaleFactor(float scaleFactor);
    float getContentScaleFactor() const { return _contentScaleFactor; }
    // The eye distance of the 3D projection: window height / 1.1547005.
    float getZEye() const;

    // ---- matrix stacks ---------------------------------------------------------------------
    void initMatrixStack();
    void resetMatrixStack();
    void pushMatrix(MATRIX_STACK_TYPE type) { _matrixStacks.push(type); }
    void popMatrix(MATRIX_STACK_TYPE type) { _matrixStacks.pop(type); }
    void loadIdentityMatrix(MATRIX_STACK_TYPE type) { _matrixStacks.loadIdentity(type); }
    void loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat) { _matrixStacks.load(type, mat); }
    const Mat4& getMatrix(MATRIX_STACK_TYPE type) const { return _matrixStacks.get(type); }
    size_t getProjectionMatrixStackSize() const { return _matrixStacks.getProjectionStackCount(); }
    void pushProjectionMatrix(size_t index) { _matrixStacks.pushProjection(index); }
    void popProjectionMatrix(size_t index) { _matrixStacks.popProjection(index); }
    void loadProjectionMatrix(const Mat4& mat, size_t index) { _matrixStacks.loadProjection(mat, index); }
    const Mat4& getProjectionMatrix(size_t index) const { return _matrixStacks.getProjection(index); }
    MatrixStacks& getMatrixStacks() { return _matrixStacks; }

    // ---- projection and coordinates ----------------------------------------------------------
    // Nothing with a zero window size; the custom projection leaves the stacks to whoever
    // listens for the projection-changed event.
    void setProjection(Projection projection);
    Projection getProjection() const { return _projection; }
    void setGLDefaultValues();
    // A view point (origin top left, design units) in GL coordinates; needs a GL view.
    Vec2 convertToGL(const Vec2& point);

    Director(const Director&) = delete;
    Director& operator=(const Director&) = delete;

protected:
    Director();

    void setDefaultValues();
    void initTextureCache();
    void destroyTextureCache();
    void calculateDeltaTime();
    void setNextScene();
    void handOverFromTransition(TransitionScene* transition);
    void showStats();
    void createStatsLabel();
    void calculateMPF();
    void reset();
    void purgeDirector();
    void restartDirector();
    void installHooks();
    void dispatch(EventCustom* event);

    bool _purgeDirectorInNextLoop = false;
    bool _restartDirectorInNextLoop = false;
    MatrixStacks _matrixStacks;
    Scheduler* _scheduler = nullptr;
    ActionManager* _actionManager = nullptr;
    EventDispatcher* _eventDispatcher = nullptr;
    EventCustom* _eventProjectionChanged = nullptr;
    EventCustom* _beforeDraw = nullptr;
    EventCustom* _afterDraw = nullptr;
    EventCustom* _afterVisit = nullptr;
    EventCustom* _beforeUpdate = nullptr;
    EventCustom* _afterUpdate = nullptr;
    EventCustom* _resetDirector = nullptr;
    EventCustom* _beforeSetNextScene = nullptr;
    EventCustom* _afterSetNextScene = nullptr;
    float _deltaTime = 0.0f;
    bool _deltaTimePassedByCaller = false;
    GLView* _openGLView = nullptr;
    TextureCache* _textureCache = nullptr;
    float _animationInterval = 0.0f;
    float _oldAnimationInterval = 0.0f;
    bool _displayStats = false;
    float _accumDt = 0.0f;
    float _frameRate = 0.0f;
    bool _paused = false;
    unsigned int _totalFrames = 0;
    unsigned int _frames = 0;
    float _secondsPerFrame = 1.0f;
    Scene* _runningScene = nullptr;
    Scene* _nextScene = nullptr;
    bool _sendCleanupToScene = false;
    Vector<Scene*> _scenesStack;
    std::chrono::steady_clock::time_point _lastUpdate;
    bool _nextDeltaTimeZero = false;
    Projection _projection = Projection::DEFAULT;
    Size _winSizeInPoints;
    float _contentScaleFactor = 1.0f;
    Node* _notificationNode = nullptr;
    Renderer* _renderer = nullptr;
    Console* _console = nullptr;
    bool _isStatusLabelUpdated = true;
    LabelAtlas* _FPSLabel = nullptr;
    LabelAtlas* _drawnBatchesLabel = nullptr;
    LabelAtlas* _drawnVerticesLabel = nullptr;
    std::thread::id _engineThreadId;
    bool _invalid = false;
};

// The top of the first projection stack times the top of the model-view stack; nothing for a
// null destination.
void glToClipTransform(Mat4* transformOut);

} // namespace kite
