#pragma once

#include "host/app/ViewGeometry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>

namespace host {

using NotificationValue = std::variant<int64_t, double, std::string, ui::Rect>;
using NotificationInfo = std::map<std::string, NotificationValue>;

// The platform's notification centre: observers by name, optionally only for one sender.
// Delivery is synchronous on the posting thread; an observer may remove itself or others
// while a post is delivered. Immortal. [any thread]
class NotificationCenter {
public:
    using Handler = std::function<void(const void* object, const NotificationInfo& info)>;

    static NotificationCenter& shared();

    // sender null: any sender. Returns a token for removeObserver.
    int addObserver(const std::string& name, const void* sender, Handler handler);
    void removeObserver(int token);
    void post(const std::string& name, const void* object = nullptr, const NotificationInfo& info = {});

    size_t observerCount(const std::string& name) const;

    struct State;

private:
    NotificationCenter();
    State* _state;
};

} // namespace host
