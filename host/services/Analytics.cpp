/*
 * Turns analytics and push calls into record lines; the only state is the push delegate pointer,
 * which is stored but not deleted here.
 */
#include "host/services/Analytics.h"

#include "host/app/AppDiagnostics.h"

#include <atomic>

namespace host::analytics {

void configure()
{
    record("analytics.configure");
}

void logEvent(const std::string& name, const std::map<std::string, std::string>& parameters)
{
    std::string params = "{";
    for (const auto& [key, value] : parameters) {
        // The size exceeds 1 once a pair follows the brace, so a=1 and b=2 give {a=1,b=2}.
        params += (params.size() > 1 ? "," : "") + key + "=" + value;
    }
    record("analytics.event", {{"name", name}, {"params", params + "}"}});
}

} // namespace host::analytics

namespace host::push {

namespace {
std::atomic<Delegate*> s_delegate{nullptr};
}

void setDelegate(Delegate* delegate)
{
    s_delegate = delegate;
    record("push.setDelegate");
}

Delegate* delegate()
{
    return s_delegate;
}

} // namespace host::push
