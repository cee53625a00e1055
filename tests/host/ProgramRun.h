#pragma once

// Running a built program as a player starts it: a clean environment plus the test's settings,
// headless on SDL's offscreen driver unless told otherwise, its output in a log file beside its
// record, and a kill when it hangs.

#include "host/RecordLines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <map>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

struct ProgramRun {
    int status = -1; // the exit status; -1 when it had to be killed
    std::vector<RecordLine> record;

    std::vector<std::string> events(const std::string& prefix, const std::vector<std::string>& keys = {}) const
    {
        std::vector<std::string> out;
        for (const RecordLine& line : record) {
            if (line.event.rfind(prefix, 0) != 0) {
                continue;
            }
            std::string text = line.event;
            for (const std::string& key : keys) {
                text += " " + key + "=" + line.field(key);
            }
            out.push_back(text);
        }
        return out;
    }
};

// A program started by startBuiltProgram: its process, its record and its log.
struct StartedProgram {
    pid_t pid = -1;
    std::string record;
    std::string log;
};

// Starts the program with the test's environment plus `settings`.
inline StartedProgram startBuiltProgram(const std::string& program, const std::string& dir,
                                        std::map<std::string, std::string> settings)
{
    static int runs = 0;
    StartedProgram started;
    started.record = dir + "/record-" + std::to_string(++runs) + ".txt";
    started.log = dir + "/run-" + std::to_string(runs) + ".log";
    settings["HOST_RECORD"] = started.record;
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        environment[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    for (const char* name : {"HOST_ADS", "HOST_AD_CLOSE", "HOST_SERVICES", "HOST_QUIT_AFTER", "HOST_QUIT_AFTER_FRAMES",
                             "HOST_SCRIPT", "HOST_ATT", "HOST_REGION", "HOST_TIME", "HOST_BUNDLE"}) {
        environment.erase(name);
    }
    environment["SDL_VIDEODRIVER"] = "offscreen";
    environment["HOST_SCREEN"] = "180x360@1";
    for (const auto& [name, value] : settings) {
        environment[name] = value;
    }
    std::vector<std::string> texts;
    for (const auto& [name, value] : environment) {
        texts.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& text : texts) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    started.pid = fork();
    if (started.pid == 0) {
        const int out = ::open(started.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    return started;
}

// Waits for a started program to end, and kills it if it has not ended within the limit (a hang).
inline ProgramRun finishBuiltProgram(const StartedProgram& started, double limitSeconds = 60)
{
    ProgramRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    int status = 0;
    while (waitpid(started.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(started.pid, SIGKILL);
            waitpid(started.pid, &status, 0);
            ADD_FAILURE() << "the program did not end within " << limitSeconds << " s; see " << started.log;
            run.record = RecordFile::readRecord(started.record);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.record = RecordFile::readRecord(started.record);
    return run;
}

// Runs the program with the test's environment plus `settings`, and kills it if it has not
// ended within the limit (a hang).
inline ProgramRun runBuiltProgram(const std::string& program, const std::string& dir,
                                  std::map<std::string, std::string> settings, double limitSeconds = 60)
{
    return finishBuiltProgram(startBuiltProgram(program, dir, std::move(settings)), limitSeconds);
}
