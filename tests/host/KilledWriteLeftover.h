#pragma once

#include "host/app/TestSeam.h"
#include "host/storage/FileManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace killedwrite {

// Leaves beside `path` what an atomic write of it killed before its rename leaves: an unlocked
// file under the name that write gave its temporary. The name is taken from a real write of the
// file held at its rename, so a test need not know how temporaries are named. The file keeps
// its bytes (a missing one stays missing). Empty in a build without seams.
inline std::string leaveBeside(const std::string& path)
{
#ifdef NDEBUG
    (void)path;
    return std::string();
#else
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(path).parent_path();
    const auto names = [&folder] {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            found.insert(entry.path().filename().string());
        }
        return found;
    };
    const bool existed = fs::exists(path);
    std::string bytes;
    if (existed) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::set<std::string> before = names();
    std::string temporary;
    host::seam::install("atomic-write.rename", [&] {
        for (const std::string& name : names()) {
            if (!before.count(name) && temporary.empty()) {
                temporary = name;
            }
        }
    });
    const bool written = host::writeFileAtomically(path, bytes);
    host::seam::install("atomic-write.rename", nullptr);
    EXPECT_TRUE(written) << path;
    EXPECT_FALSE(temporary.empty()) << "no temporary showed beside " << path;
    if (!existed) {
        fs::remove(path);
    }
    if (temporary.empty()) {
        return std::string();
    }
    const std::string leftover = (folder / temporary).string();
    std::ofstream(leftover, std::ios::binary) << "half a write";
    return leftover;
#endif
}

} // namespace killedwrite
