#pragma once

// The development content server (tools/content-server) as a child process on a free loopback
// port, serving a folder of fixture archives over TLS with the build's development CA. Tests
// steer it through /__control and read /__requests with the curl command line.
#ifndef KITE_CONTENT_SERVER_PROBLEM
#include <gtest/gtest.h>
#define KITE_CONTENT_SERVER_PROBLEM(message) ADD_FAILURE() << message
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if !defined(KITE_TLS_DIR) || !defined(KITE_CONTENT_SERVER)
#error "network tests need KITE_TLS_DIR and KITE_CONTENT_SERVER from the build"
#endif

class ContentServer {
public:
    struct Request {
        std::string path;
        int status = 0;
        long bytes = 0;
        std::string range;
        double start = 0; // server clock, seconds
        double end = 0;
    };

    static std::string tlsDir() { return KITE_TLS_DIR; }
    static std::string caFile() { return tlsDir() + "/ca.pem"; }

    // Extra arguments go to the server as they are (--tls-cert F --tls-key K).
    explicit ContentServer(const std::string& fixtures, const std::vector<std::string>& extra = {})
    {
        const std::string portFile = fixtures + "/.port";
        std::remove(portFile.c_str());
        std::string command = std::string("exec ") + KITE_CONTENT_SERVER + " --dir '" + fixtures +
                              "' --no-generate --port 0 --port-file '" + portFile + "' --tls-dir '" + tlsDir() + "'";
        for (const auto& arg : extra) {
            command += " '" + arg + "'";
        }
        command += " > /dev/null 2>&1";
        _pid = ::fork();
        if (_pid == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Python and its TLS set-up start slowly on a busy machine.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (_port == 0 && std::chrono::steady_clock::now() < giveUp) {
            std::ifstream in(portFile);
            if (!(in >> _port)) {
                _port = 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
        if (_port == 0) {
            KITE_CONTENT_SERVER_PROBLEM("the content server did not start");
        }
    }
    ~ContentServer()
    {
        if (_pid > 0) {
            ::kill(_pid, SIGTERM);
            int status = 0;
            ::waitpid(_pid, &status, 0);
        }
    }
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    int port() const { return _port; }
    std::string first() const { return "https://127.0.0.1:" + std::to_string(_port); }
    std::string second() const { return first() + "/Plovix"; }

    // "/__control?<query>"; "reset=1&clear=1" serves normally and forgets the request log.
    void control(const std::string& query) const
    {
        const std::string answer = fetch("/__control?" + query);
        if (answer.find('{') == std::string::npos) {
            KITE_CONTENT_SERVER_PROBLEM("control " + query + ": " + answer);
        }
    }
    void reset() const { control("reset=1&clear=1"); }

    // The archive requests so far, in order.
    std::vector<Request> requests() const
    {
        const std::string json = fetch("/__requests");
        std::vector<Request> out;
        static const std::regex entry(
            R"re(\{"path": "([^"]*)", "method": "[A-Z]+", "status": (\d+), "bytes": (\d+), "range": (null|"([^"]*)"), "start": ([0-9.]+), "end": ([0-9.]+))re");
        for (auto it = std::sregex_iterator(json.begin(), json.end(), entry); it != std::sregex_iterator(); ++it) {
            out.push_back(Request{(*it)[1], std::stoi((*it)[2]), std::stol((*it)[3]), (*it)[5], std::stod((*it)[6]),
                                  std::stod((*it)[7])});
        }
        return out;
    }

private:
    std::string fetch(const std::string& path) const
    {
        const std::string command = "curl -s --max-time 60 --cacert '" + caFile() + "' '" + first() + path + "'";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t got;
            while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
                out.append(buffer, got);
            }
            ::pclose(pipe);
        }
        return out;
    }

    pid_t _pid = -1;
    int _port = 0;
};
