#pragma once

// Shared by the image seed writers: each writes small fixture files into argv[1].

#include "tests/platform/ImageFixtures.h"

#include <cstdio>
#include <string>

namespace imageseeds {

using fixtures::Bytes;

inline bool write(const char* dir, const std::string& name, const Bytes& bytes)
{
    const std::string path = std::string(dir) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline int usage(int argc)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: seeds DIRECTORY\n");
        return 1;
    }
    return 0;
}

} // namespace imageseeds
