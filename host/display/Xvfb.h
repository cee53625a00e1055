#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace host {

// A private X server (Xvfb) on a display it picks itself (-displayfd), so that servers started
// side by side never share one: no TCP, one screen of the given size at 24 bits. With
// `endWithParent` the server is ended with the process that started it.
class Xvfb {
public:
    Xvfb() = default;
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Waits for the server to name its display, however long a busy machine makes that, and
    // starts it again when it ends first (a few times). False, with the reason in error(), when
    // Xvfb is missing, ends before naming its display each time, or stays silent for a minute.
    bool start(const std::string& screenSize, bool endWithParent);
    // The same start without waiting on the main thread, which calls it: each try is started
    // there (so that `endWithParent` ties the server to the main thread, not to a passing one),
    // its display is waited for on a thread of its own, and `done` runs on the main thread once
    // the server runs or has failed. Nothing else may use the object, nor end it, until then.
    void startInBackground(const std::string& screenSize, bool endWithParent, std::function<void()> done);
    // The longest a start may take before it gives up, in seconds.
    static double longestStart();
    void stop();

    bool running() const { return _pid > 0; }
    const std::string& display() const { return _display; } // ":N"
    const std::string& error() const { return _error; }

private:
    enum class Outcome { Started, Ended, Failed };
    struct Child {
        pid_t pid = 0;
        int output = -1; // where the server names its display
    };
    bool spawn(const std::string& screenSize, bool endWithParent, Child& child);
    Outcome awaitDisplay(const Child& child);
    void tryInBackground(const std::string& screenSize, bool endWithParent, int attempt, std::function<void()> done);

    pid_t _pid = 0;
    std::string _display;
    std::string _error;
};

} // namespace host
