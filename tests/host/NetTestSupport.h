#pragma once

#include "host/app/RunLoop.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace nettest {

// Calls `turn` until `done` holds or `seconds` of real time have passed; the default only
// bounds a hang, generous for a sanitizer build on a busy machine.
inline bool turnUntil(const std::function<void()>& turn, const std::function<bool()>& done, double seconds = 60)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        turn();
    }
    return true;
}

// Turns the main run loop until `done`, as above.
inline bool turnMainUntil(const std::function<bool()>& done, double seconds = 60)
{
    return turnUntil(
        [] {
            host::RunLoop::main().runOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        done, seconds);
}

// Turns the calling thread's own run loop until `done`, as above.
inline bool turnThreadUntil(const std::function<bool()>& done, double seconds = 60)
{
    auto loop = host::ThreadRunLoop::current();
    return turnUntil([&loop] { loop->runOnce(0.05); }, done, seconds);
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that deflate poorly, so sizes on the wire stay what the test asks for.
inline std::string noise(size_t size, unsigned seed = 1)
{
    std::string out(size, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (char& c : out) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 23);
    }
    return out;
}

} // namespace nettest
