#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

// A fresh folder below $KITE_TEST_TMP (set by the build for every test), removed afterwards.
// Tests point every directory the host would write to in here, never at the user's home.
class ScratchDir {
public:
    ScratchDir()
    {
        const char* root = std::getenv("KITE_TEST_TMP");
        std::filesystem::path base = root && *root ? root : std::filesystem::temp_directory_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
        for (char& c : name) {
            c = (c == '/') ? '_' : c;
        }
        _path = base / (name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(_path);
        std::filesystem::create_directories(_path);
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return _path; }
    std::string str() const { return _path.string(); }
    // The names of what is in the folder (not below it).
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(_path)) {
            found.insert(entry.path().filename().string());
        }
        return found;
    }

private:
    std::filesystem::path _path;
};
