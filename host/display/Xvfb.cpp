#include "host/display/Xvfb.h"

#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace host {

Xvfb::~Xvfb()
{
    stop();
}

bool Xvfb::start(const std::string& screenSize, bool endWithParent)
{
    stop();
    _error.clear();
    int fds[2];
    if (pipe(fds) != 0) {
        _error = "no pipe for Xvfb";
        return false;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        if (endWithParent) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) {
                _exit(0);
            }
        }
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = screenSize + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        _error = "cannot start Xvfb";
        return false;
    }
    std::string number;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fds[0], POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        if (read(fds[0], &c, 1) != 1) {
            ended = true; // Xvfb ended (or was never there) before naming its display
            break;
        }
        if (c == '\n') {
            break;
        }
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
        _error = ended && WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "Xvfb is not installed"
                                                                         : "Xvfb did not start";
        return false;
    }
    _pid = child;
    _display = ":" + number;
    return true;
}

void Xvfb::stop()
{
    if (_pid > 0) {
        kill(_pid, SIGTERM);
        waitpid(_pid, nullptr, 0);
    }
    _pid = 0;
    _display.clear();
}

} // namespace host
