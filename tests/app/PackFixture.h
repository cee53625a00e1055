#pragma once

// A small archive of a level pack as the content server serves it: the folder of the puzzle at
// a position with every sheet's list and picture, about 3 MB in all (stored, incompressible),
// so that a transfer reports many steps.

#include "game/LevelHelper.h"
#include "host/ZipWriter.h"

#include <algorithm>
#include <string>

inline std::string packArchiveFor(int position)
{
    LevelHelper* levels = LevelHelper::getInstance();
    const std::string folder = levels->getString(position, "folder");
    const int sheets = std::max(1, levels->getInt(position, "sheets"));
    ZipWriter zip;
    zip.directory(folder + "/");
    unsigned seed = 11;
    for (int i = 0; i < sheets; ++i) {
        const std::string stem = folder + "/sheet" + std::to_string(i);
        std::string picture((3 << 20) / sheets, '\0');
        for (char& c : picture) {
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>(seed >> 23);
        }
        zip.file(stem + ".plist", "<plist version=\"1.0\"><dict><key>frames</key><dict/></dict></plist>\n", true);
        zip.file(stem + ".png", picture);
    }
    return zip.bytes();
}
