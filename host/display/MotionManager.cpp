/*
 * Delivers simulated accelerometer samples through a chain of delayed main-queue calls, each of
 * which schedules the next. A pending call holds the shared State only weakly and carries the
 * generation it was started with, so it can tell whether it is still wanted. One simulated
 * acceleration serves all managers.
 */
#include "host/display/MotionManager.h"

#include "host/app/AppDiagnostics.h"
#include "host/app/RunLoop.h"

#include <string>

namespace host::motion {

namespace {

AccelerometerData s_simulated{0, -1, 0, 0};

} // namespace

struct MotionManager::State {
    const MotionManager* owner = nullptr;
    std::function<void(const AccelerometerData&)> handler;
    bool active = false;
    int generation = 0; // a stop or restart retires the pending tick
};

namespace {

void scheduleTick(const std::shared_ptr<MotionManager::State>& state, double interval, int generation)
{
    std::weak_ptr<MotionManager::State> weak = state;
    // A zero or negative interval falls back to 0.01 seconds.
    dispatchMainAfter(interval > 0 ? interval : 0.01, [weak, generation] {
        auto s = weak.lock();
        if (!s || !s->active || s->generation != generation) {
            return;
        }
        AccelerometerData sample = s_simulated;
        sample.timestamp = secondsSinceLaunch();
        auto handler = s->handler; // the handler may stop or restart the updates
        handler(sample);
        // The handler may have stopped, restarted or destroyed the manager. The locked pointer
        // keeps State alive, and the destructor clears active, so owner is read only while the
        // manager exists.
        if (s->active && s->generation == generation) {
            scheduleTick(s, s->owner->accelerometerUpdateInterval, generation);
        }
    });
}

} // namespace

MotionManager::MotionManager() : _state(std::make_shared<State>())
{
    _state->owner = this;
}

MotionManager::~MotionManager()
{
    _state->active = false;
}

void MotionManager::startAccelerometerUpdates(std::function<void(const AccelerometerData&)> handler)
{
    _state->handler = std::move(handler);
    _state->active = true;
    // Restarting with a tick of generation 2 pending moves to 3; the old tick then returns early,
    // so two chains never run side by side.
    _state->generation += 1;
    record("motion.accelerometer", {{"state", "on"}, {"interval", std::to_string(accelerometerUpdateInterval)}});
    scheduleTick(_state, accelerometerUpdateInterval, _state->generation);
}

void MotionManager::stopAccelerometerUpdates()
{
    if (_state->active) {
        record("motion.accelerometer", {{"state", "off"}});
    }
    _state->active = false;
    _state->generation += 1;
}

bool MotionManager::isAccelerometerActive() const
{
    return _state->active;
}

void setSimulatedAcceleration(double x, double y, double z)
{
    s_simulated = AccelerometerData{x, y, z, 0};
}

} // namespace host::motion
