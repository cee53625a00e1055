#pragma once

// A test suite sharing one content server over a folder of fixture archives; each test starts
// with the server serving normally, the development CA trusted and a 1 s network time-out.
#include "host/ContentServer.h"
#include "host/EnvOverride.h"
#include "host/NetTestSupport.h"
#include "host/ScratchDir.h"

#include <gtest/gtest.h>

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
        env.set("HOST_NET_TIMEOUT", "1");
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
