#include "platform/ios/KTDirectorCaller.h"

#include "host/app/App.h"
#include "host/app/DisplayLink.h"
#include "host/app/NotificationCenter.h"
#include "host/app/RunLoop.h"
#include "host/display/GLContext.h"
#include "platform/DirectorHooks.h"
#include "platform/GLView.h"
#include "platform/ios/KTEAGLView.h"

#include <GLES2/gl2.h>

#include <new>

namespace {
KTDirectorCaller* s_sharedDirectorCaller = nullptr;
} // namespace

KTDirectorCaller* KTDirectorCaller::sharedDirectorCaller()
{
    if (!s_sharedDirectorCaller) {
        auto* caller = new (std::nothrow) KTDirectorCaller();
        if (caller && caller->init()) {
            s_sharedDirectorCaller = caller;
        } else {
            delete caller;
        }
    }
    return s_sharedDirectorCaller;
}

void KTDirectorCaller::destroy()
{
    if (s_sharedDirectorCaller) {
        s_sharedDirectorCaller->stopMainLoop();
        delete s_sharedDirectorCaller;
        s_sharedDirectorCaller = nullptr;
    }
}

bool KTDirectorCaller::init()
{
    _isAppActive = host::app::state() == host::app::State::Active;
    host::NotificationCenter& center = host::NotificationCenter::shared();
    auto active = [this](const void*, const host::NotificationInfo&) { appDidBecomeActive(); };
    auto inactive = [this](const void*, const host::NotificationInfo&) { appDidBecomeInactive(); };
    _observers.push_back(center.addObserver(host::app::kDidBecomeActive, nullptr, active));
    _observers.push_back(center.addObserver(host::app::kWillEnterForeground, nullptr, active));
    _observers.push_back(center.addObserver(host::app::kWillResignActive, nullptr, inactive));
    _observers.push_back(center.addObserver(host::app::kDidEnterBackground, nullptr, inactive));
    _interval = 1;
    return true;
}

KTDirectorCaller::~KTDirectorCaller()
{
    for (int token : _observers) {
        host::NotificationCenter::shared().removeObserver(token);
    }
    if (_displayLink) {
        _displayLink->invalidate();
    }
}

void KTDirectorCaller::appDidBecomeActive()
{
    initLastDisplayTime();
    _isAppActive = true;
}

void KTDirectorCaller::appDidBecomeInactive()
{
    _isAppActive = false;
}

void KTDirectorCaller::initLastDisplayTime()
{
    uint32_t numerator = 1;
    uint32_t denominator = 1;
    host::machTimebase(&numerator, &denominator);
    const double now = static_cast<double>(host::machAbsoluteTime()) * numerator / denominator / 1e9;
    // One frame before now, so the first step after a return is one frame, not the time away.
    _lastDisplayTime = now - static_cast<double>(_interval) / 60.0;
}

void KTDirectorCaller::scheduleDisplayLink()
{
    if (!host::app::classExists("CADisplayLink")) {
        return;
    }
    _displayLink = host::DisplayLink::create([this](host::DisplayLink& link) { doCaller(link); });
    _displayLink->setFrameInterval(_interval);
    _displayLink->addToRunLoop(host::RunLoop::main());
}

void KTDirectorCaller::startMainLoop()
{
    stopMainLoop();
    scheduleDisplayLink();
}

void KTDirectorCaller::stopMainLoop()
{
    if (_displayLink) {
        _displayLink->invalidate();
        _displayLink.reset();
    }
}

void KTDirectorCaller::setAnimationInterval(double seconds)
{
    stopMainLoop();
    const double refreshes = 60.0 * seconds;
    // More than 60 frames a second (or a nonsense interval) runs at every refresh.
    _interval = refreshes >= 1.0 && refreshes < 1e6 ? static_cast<int>(refreshes) : 1;
    scheduleDisplayLink();
}

void KTDirectorCaller::doCaller(host::DisplayLink& displayLink)
{
    if (!_isAppActive) {
        return;
    }
    kite::DirectorHooks& hooks = kite::directorHooks();
    kite::GLView* view = hooks.openGLView ? hooks.openGLView() : nullptr;
    KTEAGLView* surface = view ? view->getEAGLView() : nullptr;
    if (surface && !surface->isLaidOut()) {
        // Its frame buffer has no storage yet: a frame now would only make GL errors. Its
        // layout at the end of this pass draws the first frame.
        surface->setNeedsLayout();
        return;
    }
    if (host::GLContext* context = surface ? surface->context() : nullptr) {
        host::GLContext* current = host::GLContext::current();
        if (current && current != context) {
            glFlush();
        }
        host::GLContext::setCurrent(context);
    }
    const float deltaTime = static_cast<float>(displayLink.timestamp() - _lastDisplayTime);
    _lastDisplayTime = displayLink.timestamp();
    // A copy: the main loop may end the director, which empties the hooks (and may destroy
    // this driver); nothing here is touched after it returns.
    if (std::function<void(float)> mainLoop = hooks.mainLoop) {
        mainLoop(deltaTime);
    }
}
