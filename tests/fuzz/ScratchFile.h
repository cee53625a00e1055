#pragma once

// Files for inputs that libraries read only from a path: one per name and fuzzing process,
// removed when the process exits.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace fuzzscratch {

inline std::vector<std::string>& registered()
{
    static std::vector<std::string> paths;
    return paths;
}

inline void removeRegistered()
{
    for (const std::string& path : registered()) {
        std::remove(path.c_str());
    }
}

// "/tmp/kite-fuzz-<pid>-<name>"; the name's extension is what readers that go by it see.
inline std::string file(const std::string& name)
{
    static const bool cleanupRegistered = [] {
        registered();
        return std::atexit(removeRegistered) == 0;
    }();
    (void)cleanupRegistered;
    std::string path = "/tmp/kite-fuzz-" + std::to_string(getpid()) + "-" + name;
    registered().push_back(path);
    return path;
}

inline void write(const std::string& path, const uint8_t* data, size_t size)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) {
            std::fwrite(data, 1, size, f);
        }
        std::fclose(f);
    }
}

} // namespace fuzzscratch
