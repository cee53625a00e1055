/*
 * Fits the game to the screen and pauses it with the application. The launch step takes the
 * director's GL view or creates one, turns the frame's shape into a device class and a design
 * height, and runs the first scene once both are applied. Going to the background stops the
 * director and the audio, and returning starts both again.
 */
#include "app/AppDelegate.h"

#include "audio/AudioEngine.h"
#include "game/Game.h"
#include "game/SplashScene.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "platform/ios/GLViewImpl.h"
#include "scene/director/Director.h"

AppDelegate::~AppDelegate()
{
    kite::experimental::AudioEngine::end();
}

AppDelegate::Design AppDelegate::designFor(float frameWidth, float frameHeight)
{
    // The limits are tested from the tallest shape down, so the first match wins. A 750 by 1334
    // frame gives 1.779, hence class 3 and height 1136; 768 by 1024 gives 1.333 and falls through
    // to class 0.
    const float ratio = frameHeight / frameWidth;
    if (ratio >= 2) {
        return {4, 1280};
    }
    if (ratio >= 1.73) {
        return {3, 1136};
    }
    if (ratio >= 1.6) {
        return {2, 1048};
    }
    if (ratio >= 1.4) {
        return {1, 960};
    }
    return {0, 854};
}

bool AppDelegate::applicationDidFinishLaunching()
{
    kite::Director* director = kite::Director::getInstance();
    kite::GLView* view = director->getOpenGLView();
    if (!view) {
        view = kite::GLViewImpl::create("Plovix");
        director->setOpenGLView(view);
    }
    if (!view) {
        return false;
    }
    const kite::Size frame = view->getFrameSize();
    const Design design = designFor(frame.width, frame.height);
    Game::getInstance()->setDeviceClass(design.deviceClass);
    // The design height follows the frame's shape to keep the stretch nearly even: 750 by 1334
    // scales by 750/640 = 1.172 across and 1334/1136 = 1.174 down.
    view->setDesignResolutionSize(640, design.height, kite::ResolutionPolicy::STRETCH);
    director->setContentScaleFactor(2.5f);
    kite::FileUtils::getInstance()->setSearchResolutionsOrder({"w1600"});
    director->runWithScene(firstScene());
    return true;
}

kite::Scene* AppDelegate::firstScene()
{
    return SplashScene::createScene();
}

void AppDelegate::applicationDidEnterBackground()
{
    kite::Director::getInstance()->stopAnimation();
    kite::experimental::AudioEngine::pauseAll();
}

void AppDelegate::applicationWillEnterForeground()
{
    kite::Director::getInstance()->startAnimation();
    kite::experimental::AudioEngine::resumeAll();
}

void AppDelegate::initGLContextAttrs()
{
    kite::GLContextAttrs attrs = {8, 8, 8, 8, 24, 8, 0};
    kite::GLView::setGLContextAttrs(attrs);
}
