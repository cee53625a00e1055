#pragma once

#include "foundation/UserDefault.h"
#include "game/Game.h"
#include "game/LevelHelper.h"
#include "host/ScratchDir.h"
#include "host/storage/Directories.h"
#include "host/storage/UserDefaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

// One home folder per test executable (the store's legacy path is fixed once per process);
// every test starts from an empty store and fresh singletons.
class GameHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!std::getenv("HOST_HOME")) {
            _home = std::make_unique<ScratchDir>();
            ::setenv("HOST_HOME", _home->str().c_str(), 1);
        }
    }
    void TearDown() override
    {
        closeGame();
        _home.reset();
    }

    // Closes everything and empties the store on disk.
    static void wipeGame()
    {
        closeGame();
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(host::preferencesDirectory(), ignored)) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }

    static void closeGame()
    {
        LevelHelper::destroyInstance();
        Game::destroyInstance();
        kite::UserDefault::destroyInstance();
        host::UserDefaults::resetStandard();
    }

private:
    std::unique_ptr<ScratchDir> _home;
};

class GameStoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        GameHomeEnvironment::wipeGame();
        store = kite::UserDefault::getInstance();
    }
    void TearDown() override { GameHomeEnvironment::closeGame(); }

    // Closes everything, as quitting the game would; the next getInstance reads the disk.
    void restart()
    {
        GameHomeEnvironment::closeGame();
        store = kite::UserDefault::getInstance();
    }

    kite::UserDefault* store = nullptr;
};
