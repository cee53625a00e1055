#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace host {

// HOST_SERVICES=none turns every simulated outside service into a no-op that answers at once:
// no thread, no delay, no overlay, no file.
bool servicesEnabled();

// A serial queue on a thread of its own: where a simulated outside service does its work and
// calls its delegates. The thread carries the queue's name into record lines. Each task holds
// the virtual clock from the moment it is posted until it has run, so time moves on only once
// the service has handled everything that was due. The thread starts with the first task and
// ends with stop(), the destructor or the process. [any thread]
class ServiceQueue {
public:
    explicit ServiceQueue(std::string name);
    ~ServiceQueue();
    ServiceQueue(const ServiceQueue&) = delete;
    ServiceQueue& operator=(const ServiceQueue&) = delete;

    void post(std::function<void()> task);
    // Runs the task once the host clock reaches now + seconds.
    void postAfter(double seconds, std::function<void()> task);
    // Drops the tasks not run yet and ends the thread once its current task is done; a later
    // post starts a new one. Not from the queue's own thread.
    void stop();
    // Stops every queue; registered to run at process exit.
    static void stopAll();

    bool isCurrent() const;
    const std::string& name() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

} // namespace host
