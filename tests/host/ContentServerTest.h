#pragma once

// A test suite sharing one content server over a folder of fixture archives; each test starts
// with the server serving normally and the development CA trusted. The network time-out is half
// a minute, so that a loaded machine (a TLS handshake with a starved server can take seconds)
// does not fail a transfer; the cases that wait for a time-out set 1 s themselves.
#include "host/ContentServer.h"
#include "host/EnvOverride.h"
#include "host/NetTestSupport.h"
#include "host/ScratchDir.h"

#include <gtest/gtest.h>

// OpenSSL is built without ThreadSanitizer: its own locking inside libcrypto is invisible to it.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libcrypto.so\n";
}

class ContentServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_fixtures = new ScratchDir;
        s_server = new ContentServer(s_fixtures->str());
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        delete s_fixtures;
        s_server = nullptr;
        s_fixtures = nullptr;
    }
    void SetUp() override
    {
        env.set("HOST_TLS_CA_FILE", ContentServer::caFile());
        env.set("HOST_NET_TIMEOUT", "30");
        s_server->reset();
    }

    // Puts an archive in the served folder; returns its name.
    static std::string serve(const std::string& name, const std::string& bytes)
    {
        nettest::writeFile(s_fixtures->path() / name, bytes);
        return name;
    }

    static inline ScratchDir* s_fixtures = nullptr;
    static inline ContentServer* s_server = nullptr;
    EnvOverride env;
};
