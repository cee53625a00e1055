#pragma once

#include <functional>
#include <memory>

// The phone's motion sensor. The host has none: its accelerometer reads a simulated
// acceleration that tests and scripts set.
namespace host::motion {

struct AccelerometerData {
    double x = 0; // units of gravity, device axes
    double y = 0;
    double z = 0;
    double timestamp = 0; // host-clock seconds since launch
};

class MotionManager {
public:
    MotionManager();
    ~MotionManager();
    MotionManager(const MotionManager&) = delete;
    MotionManager& operator=(const MotionManager&) = delete;

    // Seconds between samples; a change takes effect from the next sample.
    double accelerometerUpdateInterval = 0.01;

    // One sample per interval to the handler, on the main queue, until stopped.
    void startAccelerometerUpdates(std::function<void(const AccelerometerData&)> handler);
    void stopAccelerometerUpdates();
    bool isAccelerometerActive() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

// What the simulated sensor reads from now on; (0, -1, 0), upright in portrait, by default.
void setSimulatedAcceleration(double x, double y, double z);

} // namespace host::motion
