/*
 * Feeds motion samples into the engine's event system. The motion manager calls back with each
 * sample, its axes are remapped for the current status bar orientation, and the event goes to the
 * director's dispatcher within the same call. The shared instance owns the manager, so enabling,
 * disabling and the interval all act on one sensor stream.
 */
#include "platform/ios/KTAccelerometerDispatcher.h"

#include "foundation/events/EventAcceleration.h"
#include "foundation/events/EventDispatcher.h"
#include "host/app/AppDiagnostics.h"
#include "host/app/Device.h"
#include "host/display/MotionManager.h"
#include "platform/DirectorHooks.h"

namespace kite {

namespace {

KTAccelerometerDispatcher* s_sharedDispatcher = nullptr;

} // namespace

KTAccelerometerDispatcher* KTAccelerometerDispatcher::sharedAccelerometerDispatcher()
{
    if (!s_sharedDispatcher) {
        s_sharedDispatcher = new KTAccelerometerDispatcher();
    }
    return s_sharedDispatcher;
}

KTAccelerometerDispatcher::KTAccelerometerDispatcher()
    : _motionManager(std::make_unique<host::motion::MotionManager>())
{
    // In seconds: 50 samples a second until setAccelerometerInterval changes it.
    _motionManager->accelerometerUpdateInterval = 0.02;
}

KTAccelerometerDispatcher::~KTAccelerometerDispatcher()
{
    // The constructor is public, so a separate instance may die without clearing the shared
    // pointer.
    if (s_sharedDispatcher == this) {
        s_sharedDispatcher = nullptr;
    }
}

void KTAccelerometerDispatcher::setAccelerometerEnabled(bool isEnabled)
{
    if (isEnabled) {
        _motionManager->startAccelerometerUpdates(
            [this](const host::motion::AccelerometerData& sample) { accelerometer(sample); });
    } else {
        _motionManager->stopAccelerometerUpdates();
    }
}

void KTAccelerometerDispatcher::setAccelerometerInterval(float interval)
{
    _motionManager->accelerometerUpdateInterval = interval;
}

void KTAccelerometerDispatcher::accelerometer(const host::motion::AccelerometerData& sample)
{
    _acceleration.x = sample.x;
    _acceleration.y = sample.y;
    _acceleration.z = sample.z;
    _acceleration.timestamp = sample.timestamp;
    // Copies, because each remapping overwrites x before y is computed from it. In orientation 3 a
    // sample of (0.5, -0.2) becomes (0.2, 0.5).
    const double x = _acceleration.x;
    const double y = _acceleration.y;
    switch (host::device::statusBarOrientation()) {
    case 1: break;
    case 2:
        _acceleration.x = -y;
        _acceleration.y = -x;
        break;
    case 3:
        _acceleration.x = -y;
        _acceleration.y = x;
        break;
    case 4:
        _acceleration.x = y;
        _acceleration.y = -x;
        break;
    default: host::assertionFailure("unknown orientation", "engine/platform/ios/KTDevice-ios", 270); break;
    }
    // The event lives on the stack, so a listener must not keep its address after the dispatch.
    EventAcceleration event(_acceleration);
    auto& hooks = directorHooks();
    // The hook is empty when no director is set up, and the sample is then dropped.
    if (hooks.eventDispatcher) {
        if (EventDispatcher* dispatcher = hooks.eventDispatcher()) {
            dispatcher->dispatchEvent(&event);
        }
    }
}

} // namespace kite
