#include "host/display/Xvfb.h"

#include "host/app/RunLoop.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace host {

namespace {

// Servers that end before naming their display are started again this many times in all.
constexpr int kAttempts = 3;
// Servers started side by side on a busy machine take many seconds each before they name their
// display; only one that stays silent this long is given up.
constexpr int kSilentSeconds = 60;

bool isDisplayNumber(const std::string& text)
{
    return !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

Xvfb::~Xvfb()
{
    stop();
}

bool Xvfb::start(const std::string& screenSize, bool endWithParent)
{
    stop();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Child child;
        if (!spawn(screenSize, endWithParent, child) || awaitDisplay(child) != Outcome::Ended) {
            break;
        }
    }
    return running();
}

double Xvfb::longestStart()
{
    return kAttempts * kSilentSeconds;
}

void Xvfb::startInBackground(const std::string& screenSize, bool endWithParent, std::function<void()> done)
{
    stop();
    tryInBackground(screenSize, endWithParent, 1, std::move(done));
}

void Xvfb::tryInBackground(const std::string& screenSize, bool endWithParent, int attempt, std::function<void()> done)
{
    Child child;
    if (!spawn(screenSize, endWithParent, child)) {
        dispatchMain(std::move(done));
        return;
    }
    std::thread([this, child, screenSize, endWithParent, attempt, done = std::move(done)]() mutable {
        const Outcome outcome = awaitDisplay(child);
        dispatchMain([this, outcome, screenSize, endWithParent, attempt, done = std::move(done)]() mutable {
            if (outcome == Outcome::Ended && attempt < kAttempts) {
                tryInBackground(screenSize, endWithParent, attempt + 1, std::move(done));
            } else {
                done();
            }
        });
    }).detach();
}

bool Xvfb::spawn(const std::string& screenSize, bool endWithParent, Child& started)
{
    _error.clear();
    // Close-on-exec, so that no other child of this process holds the pipe open: the server's
    // end must close when the server ends.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        _error = "no pipe for Xvfb";
        return false;
    }
    // Everything the child needs is made before the fork.
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = screenSize + "x24";
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        if (endWithParent) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) {
                _exit(0);
            }
        }
        fcntl(fds[1], F_SETFD, 0);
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
    started.pid = child;
    started.output = fds[0];
    return true;
}

Xvfb::Outcome Xvfb::awaitDisplay(const Child& child)
{
    // The server writes the number and the newline apart: read up to the newline or its end.
    std::string line;
    bool ended = false;
    bool named = false;
    const auto silentUntil = std::chrono::steady_clock::now() + std::chrono::seconds(kSilentSeconds);
    while (!ended && !named && std::chrono::steady_clock::now() < silentUntil) {
        pollfd ready{child.output, POLLIN, 0};
        if (poll(&ready, 1, 250) <= 0) {
            continue;
        }
        char c = 0;
        const ssize_t got = read(child.output, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 1) {
            ended = true; // the server ended (or was never there) before naming its display
        } else if (c == '\n') {
            named = true;
        } else {
            line += c;
        }
    }
    close(child.output);
    if (named && isDisplayNumber(line)) {
        _pid = child.pid;
        _display = ":" + line;
        return Outcome::Started;
    }
    kill(child.pid, SIGTERM);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended && !named) {
        _error = "Xvfb named no display within " + std::to_string(kSilentSeconds) + " s";
        return Outcome::Failed;
    }
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        _error = "Xvfb is not installed";
        return Outcome::Failed;
    }
    _error = "Xvfb did not start";
    return Outcome::Ended;
}

void Xvfb::stop()
{
    if (_pid > 0) {
        kill(_pid, SIGTERM);
        while (waitpid(_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    _pid = 0;
    _display.clear();
}

} // namespace host
