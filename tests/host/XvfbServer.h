#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// A private X server for one test: the window path, as a desktop would run it. Xvfb picks a
// free display itself (-displayfd), so tests running side by side never share one. It sets
// DISPLAY for this process while it runs.
class XvfbServer {
public:
    XvfbServer()
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x800x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (child > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fds[0], POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) {
                continue;
            }
            char c = 0;
            if (read(fds[0], &c, 1) != 1) {
                break; // Xvfb ended before naming its display
            }
            if (c == '\n') {
                break;
            }
            number += c;
        }
        close(fds[0]);
        if (child > 0 && !number.empty()) {
            _pid = child;
            _display = ":" + number;
            setenv("DISPLAY", _display.c_str(), 1);
        } else if (child > 0) {
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
        }
    }
    ~XvfbServer()
    {
        if (_pid) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return _pid != 0; }
    const std::string& display() const { return _display; }

private:
    pid_t _pid = 0;
    std::string _display;
};
