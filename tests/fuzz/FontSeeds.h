#pragma once

// Shared by the font seed writers: the Debian font they start from.

#include "SeedFiles.h"

#include "tests/scene/TrueTypeFixture.h"

namespace fontseeds {

inline const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The font as it ships; no seed where it is not installed.
inline void writeDejaVuSans(const char* dir)
{
    seedfiles::writeIfAny(dir, "dejavu-sans.ttf", fixture::readFile(kDejaVuSans));
}

} // namespace fontseeds
