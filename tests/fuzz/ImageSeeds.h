#pragma once

// Shared by the image seed writers: each writes small fixture files into argv[1].

#include "SeedFiles.h"

#include "tests/platform/ImageFixtures.h"

#include <cstdio>

namespace imageseeds {

using fixtures::Bytes;
using seedfiles::write;

inline int usage(int argc)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: seeds DIRECTORY\n");
        return 1;
    }
    return 0;
}

} // namespace imageseeds
