#pragma once

// Another process holding a store's database locked: the sqlite3 shell, given the statements that
// lock it, says when it holds the lock and keeps it until it is let go (its input closed).

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class StoreHolder {
public:
    // Returns once the shell holds the lock, or has failed to take it (held() tells).
    StoreHolder(const std::string& databasePath, const std::string& sql)
    {
        int input[2], output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        // In the pipe before the shell starts, so nothing is written to a shell that ended.
        const std::string script = sql + ";\nSELECT 'holding';\n";
        if (::write(input[1], script.data(), script.size()) != static_cast<ssize_t>(script.size())) {
            ADD_FAILURE() << "the statements did not fit the pipe";
            return;
        }
        _pid = ::fork();
        if (_pid == 0) {
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            ::dup2(output[1], STDERR_FILENO);
            for (const int fd : {input[0], input[1], output[0], output[1]}) {
                ::close(fd);
            }
            ::execlp("sqlite3", "sqlite3", "-batch", "-bail", databasePath.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        _input = input[1];
        _output = output[0];
        if (_pid < 0) {
            ADD_FAILURE() << "no process for the sqlite3 shell";
            return;
        }
        char buffer[256];
        for (ssize_t n; _said.find("holding\n") == std::string::npos &&
                        ((n = ::read(_output, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR));) {
            _said.append(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        }
        _held = _said.find("holding\n") != std::string::npos;
        if (!_held && _said.empty()) {
            _said = "nothing: is the sqlite3 shell installed (tools/setup.sh)?";
        }
    }
    ~StoreHolder() { letGo(); }
    StoreHolder(const StoreHolder&) = delete;
    StoreHolder& operator=(const StoreHolder&) = delete;

    bool held() const { return _held; }
    // What the shell wrote, for a failure message.
    const std::string& said() const { return _said; }

    // Ends the shell and returns once it has ended, its lock with it.
    void letGo()
    {
        if (_input >= 0) {
            ::close(_input);
            _input = -1;
        }
        if (_pid > 0) {
            int status = 0;
            while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
            }
            _pid = -1;
        }
        if (_output >= 0) {
            ::close(_output);
            _output = -1;
        }
        _held = false;
    }

private:
    pid_t _pid = -1;
    int _input = -1;
    int _output = -1;
    bool _held = false;
    std::string _said;
};
