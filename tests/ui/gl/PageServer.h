#pragma once

// The development content server (tools/content-server) as a child process on a free loopback
// port, serving the test pages (--pages), stopped by its process id. Tests steer it through
// /__control and read /__requests with the curl command line.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if !defined(KITE_CONTENT_SERVER) || !defined(KITE_TEST_PAGES) || !defined(KITE_TLS_DIR)
#error "page tests need KITE_CONTENT_SERVER, KITE_TEST_PAGES and KITE_TLS_DIR from the build"
#endif

class PageServer {
public:
    // Serves `pages` (the checked-in test pages by default) and an empty archive folder.
    explicit PageServer(const std::string& scratch, const std::string& pages = KITE_TEST_PAGES)
    {
        const std::string portFile = scratch + "/.port";
        std::remove(portFile.c_str());
        // The server speaks TLS only; the web engine trusts the development CA through this setting.
        ::setenv("HOST_TLS_CA_FILE", caFile().c_str(), 0);
        const std::string command = std::string("exec ") + KITE_CONTENT_SERVER + " --dir '" + scratch +
                                    "' --no-generate --port 0 --port-file '" + portFile + "' --pages '" + pages +
                                    "' --tls-dir '" + KITE_TLS_DIR + "' > /dev/null 2>&1";
        _pid = ::fork();
        if (_pid == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 400 && _port == 0; ++i) {
            std::ifstream in(portFile);
            if (!(in >> _port)) {
                _port = 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
        if (_port == 0) {
            ADD_FAILURE() << "the content server did not start";
        }
    }
    ~PageServer()
    {
        if (_pid > 0) {
            ::kill(_pid, SIGTERM);
            ::waitpid(_pid, nullptr, 0);
        }
    }
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    int port() const { return _port; }
    static std::string caFile() { return std::string(KITE_TLS_DIR) + "/ca.pem"; }
    std::string scheme() const { return "https"; }
    std::string first() const { return scheme() + "://127.0.0.1:" + std::to_string(_port); }
    std::string page(const std::string& name) const { return first() + "/" + name; }

    // "/__control?<query>"; "pages=1&fail=404" makes page requests fail.
    void control(const std::string& query) const { fetch("/__control?" + query); }
    void reset() const
    {
        control("reset=1&clear=1");
        control("pages=1&reset=1");
    }
    // The paths asked for so far, in order.
    std::vector<std::string> requests() const
    {
        const std::string json = fetch("/__requests");
        std::vector<std::string> out;
        static const std::regex entry(R"re("path": "([^"]*)")re");
        for (auto it = std::sregex_iterator(json.begin(), json.end(), entry); it != std::sregex_iterator(); ++it) {
            out.push_back((*it)[1]);
        }
        return out;
    }

private:
    std::string fetch(const std::string& path) const
    {
        const std::string command = "curl -s --max-time 10 --cacert '" + caFile() + "' '" + first() + path + "'";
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
