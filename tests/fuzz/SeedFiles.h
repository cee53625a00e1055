#pragma once

// Shared by the seed writers: each writes small files into the directory named by argv[1].

#include <cstdio>
#include <string>

namespace seedfiles {

// The directory to write into, or null (after a usage line) when none was given.
inline const char* directory(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return nullptr;
    }
    return argv[1];
}

// Any byte container (vector, string). False, with the reason on stderr, unless the whole
// file was written.
template <class Bytes>
bool write(const std::string& dir, const std::string& name, const Bytes& bytes)
{
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && whole;
}

// For seeds made from what may be missing here (a system font, a conversion): no bytes, no
// file, and no failure.
template <class Bytes>
bool writeIfAny(const std::string& dir, const std::string& name, const Bytes& bytes)
{
    return bytes.empty() || write(dir, name, bytes);
}

} // namespace seedfiles
