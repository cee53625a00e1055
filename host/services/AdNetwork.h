#pragma once

// The ad network's advertiser-tracking flag, kept for this run only. Calls answer at once on the
// caller's thread. Record line: adnet.advertiserTracking enabled=0|1.
namespace host::adnet {

void setAdvertiserTrackingEnabled(bool enabled);
bool advertiserTrackingEnabled();

} // namespace host::adnet
