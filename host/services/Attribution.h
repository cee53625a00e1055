#pragma once

#include <functional>
#include <string>

// The attribution tracker. Its calls are safe from any thread; each is one record line written
// on the caller's thread when it is made. Its own work (the state file, the tracking answer)
// runs on its queue, the thread "attribution", which also calls the tracking completion.
//
// Record lines: attribution.launch token= environment=, attribution.event token=,
// attribution.adRevenue source= revenue= currency= network= unit= placement=,
// attribution.requestTracking, and on its queue attribution.trackingStatus status=.
//
// Kept across launches in <Library>/attribution.plist (never under Documents, which pack
// downloads wipe): the device id and the tracking answer. A missing or unreadable file counts as
// a first launch, with a log line.
//
// Settings: HOST_ATT, the answer to the first tracking request (0 not determined, 1 restricted,
// 2 denied, 3 authorised; 2 by default).
namespace host::attribution {

enum TrackingStatus { kNotDetermined = 0, kRestricted = 1, kDenied = 2, kAuthorized = 3 };

// The tracker's name for the ad-mediation service as a source of ad revenue.
extern const char* const kAdRevenueSourceMediation;

struct AdRevenue {
    std::string source;
    double revenue = 0;
    std::string currency;
    std::string network;
    std::string unit;
    std::string placement;
};

// "" until a first launch has run; the same id at every launch after it.
std::string deviceId();
// Starts the tracker. False, with a log line, when the token is not 12 lower-case letters and
// digits: the tracker then stays off.
bool launch(const std::string& appToken, const std::string& environment);
bool isLaunched();
// An event by its 6-character token (others are refused with a log line).
void trackEvent(const std::string& eventToken);
void trackAdRevenue(const AdRevenue& revenue);

int trackingStatus();
// The first request turns "not determined" into the HOST_ATT answer and keeps it; later
// requests answer with the kept status. No dialog is drawn.
void requestTrackingAuthorization(std::function<void(int status)> completion);

std::string stateFilePath();
// Tests: stops the queue and forgets what was read, as a new launch of the process would.
void reset();

} // namespace host::attribution
