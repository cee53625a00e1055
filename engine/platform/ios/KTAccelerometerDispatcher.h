#pragma once

#include "foundation/events/Acceleration.h"

#include <memory>

namespace host::motion {
class MotionManager;
struct AccelerometerData;
} // namespace host::motion

namespace kite {

// Turns motion-sensor samples into acceleration events in the screen's orientation. One shared
// instance, made on first use and kept for the rest of the process.
class KTAccelerometerDispatcher {
public:
    static KTAccelerometerDispatcher* sharedAccelerometerDispatcher();

    void setAccelerometerEnabled(bool isEnabled);
    void setAccelerometerInterval(float interval);
    // One sample: mapped to the status bar's orientation, then dispatched synchronously.
    void accelerometer(const host::motion::AccelerometerData& sample);

    KTAccelerometerDispatcher();
    ~KTAccelerometerDispatcher();
    KTAccelerometerDispatcher(const KTAccelerometerDispatcher&) = delete;
    KTAccelerometerDispatcher& operator=(const KTAccelerometerDispatcher&) = delete;

private:
    Acceleration _acceleration; // the last sample, as dispatched
    std::unique_ptr<host::motion::MotionManager> _motionManager;
};

} // namespace kite
