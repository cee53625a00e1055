#pragma once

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
    void stop();

    bool running() const { return _pid > 0; }
    const std::string& display() const { return _display; } // ":N"
    const std::string& error() const { return _error; }

private:
    enum class Outcome { Started, Ended, Failed };
    Outcome launch(const std::string& screenSize, bool endWithParent);

    pid_t _pid = 0;
    std::string _display;
    std::string _error;
};

} // namespace host
