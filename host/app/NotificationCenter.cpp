/*
 * Keeps observers in one list under a mutex and delivers a post in two steps: it copies out the
 * matching ones under the lock, then calls their handlers with the lock free. A handler may
 * therefore add, remove or post itself without deadlock. Shared ownership keeps a removed
 * observer's handler alive while a delivery still has it in its copy.
 */
#include "host/app/NotificationCenter.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace host {

namespace {
struct Observer {
    int token;
    std::string name;
    const void* sender;
    NotificationCenter::Handler handler;
    std::atomic<bool> alive{true};
};
} // namespace

struct NotificationCenter::State {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;
    int nextToken = 1;
};

NotificationCenter::NotificationCenter() : _state(new State) {}

NotificationCenter& NotificationCenter::shared()
{
    static NotificationCenter* center = new NotificationCenter; // immortal
    return *center;
}

int NotificationCenter::addObserver(const std::string& name, const void* sender, Handler handler)
{
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->sender = sender;
    observer->handler = std::move(handler);
    std::lock_guard<std::mutex> lock(_state->mutex);
    observer->token = _state->nextToken++;
    _state->observers.push_back(observer);
    return observer->token;
}

void NotificationCenter::removeObserver(int token)
{
    std::lock_guard<std::mutex> lock(_state->mutex);
    auto& all = _state->observers;
    // Tokens are handed out once each, so the first match is the only one; an unknown token
    // changes nothing.
    for (auto it = all.begin(); it != all.end(); ++it) {
        if ((*it)->token == token) {
            (*it)->alive = false;
            all.erase(it);
            return;
        }
    }
}

void NotificationCenter::post(const std::string& name, const void* object, const NotificationInfo& info)
{
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        for (const auto& observer : _state->observers) {
            // An observer with a null sender matches any object; a post with a null object reaches
            // only such observers.
            if (observer->name == name && (!observer->sender || observer->sender == object)) {
                matching.push_back(observer);
            }
        }
    }
    for (const auto& observer : matching) {
        // An observer removed by an earlier handler of this same post is still in the copy; the
        // flag keeps it from being called.
        if (observer->alive) {
            observer->handler(object, info);
        }
    }
}

size_t NotificationCenter::observerCount(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(_state->mutex);
    size_t count = 0;
    for (const auto& observer : _state->observers) {
        count += observer->name == name ? 1 : 0;
    }
    return count;
}

} // namespace host
