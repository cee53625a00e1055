#include "host/app/TestSeam.h"

#ifndef NDEBUG

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace host::seam {

namespace {

struct Handlers {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const std::function<void()>>> byName;
    // Lets the streaming threads pass without the lock while no test has installed anything.
    std::atomic<size_t> count{0};
};

Handlers& handlers()
{
    static auto* all = new Handlers; // immortal: threads may pass a seam during exit
    return *all;
}

} // namespace

void reach(const char* name)
{
    Handlers& all = handlers();
    if (all.count.load() == 0) {
        return;
    }
    std::shared_ptr<const std::function<void()>> handler;
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        auto found = all.byName.find(name);
        if (found == all.byName.end()) {
            return;
        }
        handler = found->second;
    }
    (*handler)();
}

void install(const std::string& name, std::function<void()> handler)
{
    Handlers& all = handlers();
    std::lock_guard<std::mutex> lock(all.mutex);
    if (handler) {
        all.byName[name] = std::make_shared<const std::function<void()>>(std::move(handler));
    } else {
        all.byName.erase(name);
    }
    all.count.store(all.byName.size());
}

} // namespace host::seam

#endif
