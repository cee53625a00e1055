/*
 * Keeps one process-wide flag, off until set; it is atomic so that the setter and getter may run
 * on different threads.
 */
#include "host/services/AdNetwork.h"

#include "host/app/AppDiagnostics.h"

#include <atomic>

namespace host::adnet {

namespace {
std::atomic<bool> s_enabled{false};
}

void setAdvertiserTrackingEnabled(bool enabled)
{
    s_enabled = enabled;
    record("adnet.advertiserTracking", {{"enabled", enabled ? "1" : "0"}});
}

bool advertiserTrackingEnabled()
{
    return s_enabled;
}

} // namespace host::adnet
