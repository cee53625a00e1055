/*
 * Keeps a device id and a tracking answer in one process-wide Tracker, backed by a property list,
 * and writes record lines for events and revenue. The first call that needs the state loads it
 * under the mutex; later calls use the copy in memory. launch creates the id when none is kept,
 * and the first tracking request that yields an answer fixes the status. Both save while still
 * holding the mutex, but completions run outside it.
 */
#include "host/services/Attribution.h"

#include "host/app/AppDiagnostics.h"
#include "host/app/AppSettings.h"
#include "host/app/Log.h"
#include "host/app/ServiceQueue.h"
#include "host/storage/Directories.h"
#include "host/storage/Plist.h"

#include <cctype>
#include <cstdio>
#include <mutex>
#include <random>
#include <sys/stat.h>

namespace host::attribution {

const char* const kAdRevenueSourceMediation = "mediation";

namespace {

constexpr const char* kDeviceIdKey = "deviceId";
constexpr const char* kTrackingStatusKey = "trackingStatus";

struct Tracker {
    std::mutex mutex;
    bool loaded = false;
    bool enabled = true; // HOST_SERVICES, read with the state
    std::string statePath;
    bool launched = false;
    std::string deviceId;
    int status = kNotDetermined;
    ServiceQueue queue{"attribution"};
};

Tracker& tracker()
{
    static Tracker* shared = new Tracker; // immortal: its queue stops at process exit
    return *shared;
}

// Under the tracker's mutex; the settings are read on the calling thread of the first call,
// never on the tracker's queue.
void load(Tracker& t)
{
    if (t.loaded) {
        return;
    }
    // Set before the file is read, so a missing or unreadable file is not tried again until reset.
    t.loaded = true;
    t.deviceId.clear();
    t.status = kNotDetermined;
    t.enabled = servicesEnabled();
    t.statePath = stateFilePath();
    if (!t.enabled) {
        return;
    }
    const std::string& path = t.statePath;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        log("host: attribution: no service state at %s, a first launch", path.c_str());
        return;
    }
    std::optional<plist::Value> state = plist::readFile(path);
    if (!state || state->type() != plist::Type::Dict) {
        log("host: attribution: the service state %s is unreadable, a first launch", path.c_str());
        return;
    }
    if (const plist::Value* id = state->find(kDeviceIdKey); id && id->type() == plist::Type::String) {
        t.deviceId = id->stringValue();
    }
    if (const plist::Value* status = state->find(kTrackingStatusKey); status && status->type() == plist::Type::Int64) {
        const int64_t value = status->intValue();
        // A kept number outside 0 to 3 counts as undetermined, so 7 becomes 0 and the next request
        // may decide anew.
        t.status = value >= kNotDetermined && value <= kAuthorized ? static_cast<int>(value) : kNotDetermined;
    }
}

// Under the tracker's mutex, so the writes land in the order of the changes.
void save(const Tracker& t)
{
    const plist::Value state = plist::Value::makeDict({{kDeviceIdKey, plist::Value::makeString(t.deviceId)},
                                                       {kTrackingStatusKey, plist::Value::makeInt(t.status)}});
    // A failed write is only logged; the values in memory stay in use for this run.
    if (!plist::writeFile(state, t.statePath)) {
        log("host: attribution: cannot write the service state");
    }
}

std::string newDeviceId()
{
    std::random_device random;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string id;
    for (int i = 0; i < 32; ++i) {
        id += "0123456789abcdef"[digit(random)];
    }
    return id;
}

bool isToken(const std::string& value, size_t length, bool lowerCaseAndDigits)
{
    if (value.size() != length) {
        return false;
    }
    for (char c : value) {
        // The character functions need a value in unsigned char range; a negative char would be
        // undefined behaviour.
        const auto u = static_cast<unsigned char>(c);
        if (lowerCaseAndDigits ? !(std::isdigit(u) || std::islower(u)) : !std::isalnum(u)) {
            return false;
        }
    }
    return true;
}

std::string decimal(double value)
{
    // %g keeps six significant digits: 0.01234567 is written as 0.0123457, and 1234567 as
    // 1.23457e+06.
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

std::string deviceId()
{
    Tracker& t = tracker();
    std::lock_guard<std::mutex> lock(t.mutex);
    load(t);
    return t.deviceId;
}

bool launch(const std::string& appToken, const std::string& environment)
{
    record("attribution.launch", {{"token", appToken}, {"environment", environment}});
    if (!isToken(appToken, 12, true)) {
        log("host: attribution: the app token is not 12 lower-case letters and digits; not started");
        return false;
    }
    Tracker& t = tracker();
    std::lock_guard<std::mutex> lock(t.mutex);
    load(t);
    t.launched = true;
    // A kept id is not replaced. With services off none is made, so deviceId() stays empty
    // although the launch succeeds.
    if (t.deviceId.empty() && t.enabled) {
        t.deviceId = newDeviceId();
        save(t);
    }
    return true;
}

bool isLaunched()
{
    Tracker& t = tracker();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.launched;
}

void trackEvent(const std::string& eventToken)
{
    record("attribution.event", {{"token", eventToken}});
    if (!isToken(eventToken, 6, false)) {
        log("host: attribution: \"%s\" is not a 6-character event token; not sent", eventToken.c_str());
    }
}

void trackAdRevenue(const AdRevenue& revenue)
{
    record("attribution.adRevenue", {{"source", revenue.source},
                                     {"revenue", decimal(revenue.revenue)},
                                     {"currency", revenue.currency},
                                     {"network", revenue.network},
                                     {"unit", revenue.unit},
                                     {"placement", revenue.placement}});
}

int trackingStatus()
{
    Tracker& t = tracker();
    std::lock_guard<std::mutex> lock(t.mutex);
    load(t);
    return t.status;
}

void requestTrackingAuthorization(std::function<void(int status)> completion)
{
    record("attribution.requestTracking");
    // With services off the completion runs at once on the caller's thread, and no status line is
    // recorded.
    if (!servicesEnabled()) {
        if (completion) {
            completion(kNotDetermined);
        }
        return;
    }
    const double answer = settingNumber("HOST_ATT", kDenied);
    // An answer outside 0 to 3 becomes denied, so 7 gives 2; a fraction is cut, so 1.8 gives 1.
    const int given = answer >= kNotDetermined && answer <= kAuthorized ? static_cast<int>(answer) : kDenied;
    Tracker& t = tracker();
    {
        // Loading here keeps the settings reads on the caller's thread; the queued job relies on
        // it and does not load.
        std::lock_guard<std::mutex> lock(t.mutex);
        load(t);
    }
    t.queue.post([given, completion = std::move(completion)] {
        Tracker& t = tracker();
        int status = kNotDetermined;
        {
            std::lock_guard<std::mutex> lock(t.mutex);
            // Only an undetermined status changes: with HOST_ATT 3 the first request keeps 3, and
            // a later one with 1 still answers 3. An answer of 0 saves nothing and leaves the
            // question open.
            if (t.status == kNotDetermined && given != kNotDetermined) {
                t.status = given;
                save(t);
            }
            status = t.status;
        }
        record("attribution.trackingStatus", {{"status", std::to_string(status)}});
        // Called after the mutex is released, so the completion may call trackingStatus(), which
        // locks it again.
        if (completion) {
            completion(status);
        }
    });
}

std::string stateFilePath()
{
    return libraryDirectory() + "/attribution.plist";
}

void reset()
{
    Tracker& t = tracker();
    // Stopped before the mutex is taken, because a queued job may need that mutex to finish. The
    // id and status are cleared by the next load.
    t.queue.stop();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.loaded = false;
    t.launched = false;
}

} // namespace host::attribution
