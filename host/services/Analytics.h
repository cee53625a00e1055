#pragma once

#include <map>
#include <string>

// The analytics service and its push-messaging part. Every call answers at once on the caller's
// thread and is one record line: analytics.configure, analytics.event name= params=,
// push.setDelegate. Nothing leaves the process.
namespace host::analytics {

void configure();
// An event by name; the parameters are written as {key=value,...}.
void logEvent(const std::string& name, const std::map<std::string, std::string>& parameters = {});

} // namespace host::analytics

namespace host::push {

// The messaging part's delegate. Without a network no message arrives, so nothing is called.
struct Delegate {
    virtual ~Delegate() = default;
};

void setDelegate(Delegate* delegate);
Delegate* delegate();

} // namespace host::push
