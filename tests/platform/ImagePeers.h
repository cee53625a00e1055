#pragma once

// Files the image tests hand to the loader and to the peers (Pillow and ImageMagick, run at
// test time), the lines the loader says about them, and how its pixels compare with theirs.

#include "foundation/LogCapture.h"
#include "host/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fixtures {

inline std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string writeFile(const ScratchDir& dir, const std::string& name, const std::vector<unsigned char>& bytes)
{
    const std::string path = dir.str() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

inline std::string allLines(const kite_test::LogCapture& logs)
{
    std::string all;
    for (const std::string& line : logs.lines()) {
        all += line;
    }
    return all;
}

// Runs the Python script with the folder and `arguments` on its command line; false, with the
// failure and what the script said reported, when the peers are missing or the script fails.
inline bool runPeerScript(const ScratchDir& dir, const char* script, const std::string& arguments = "")
{
    if (access("/usr/bin/convert", X_OK) != 0) {
        ADD_FAILURE() << "ImageMagick's /usr/bin/convert is missing (tools/setup.sh installs it)";
        return false;
    }
    const std::string path = dir.str() + "/peers.py";
    std::ofstream(path) << script;
    const std::string output = dir.str() + "/peers.txt";
    const std::string command =
        "/usr/bin/python3 -B " + path + " " + dir.str() + " " + arguments + " > " + output + " 2>&1";
    if (std::system(command.c_str()) != 0) {
        const std::vector<unsigned char> said = readFile(output);
        ADD_FAILURE() << "the peers' script failed (Pillow is python3-pil, see tools/setup.sh):\n"
                      << std::string(said.begin(), said.end());
        return false;
    }
    return true;
}

// "(x, y) ours (r, g, b, a) theirs (r, g, b, a)" for the first pixel more than 1 off, and the
// number of such pixels.
inline std::string compareRgba(const unsigned char* ours, const std::vector<unsigned char>& theirs, int width, int* bad)
{
    std::ostringstream first;
    *bad = 0;
    for (size_t i = 0; i < theirs.size(); i += 4) {
        bool off = false;
        for (size_t c = 0; c < 4; ++c) {
            off = off || std::abs(int(ours[i + c]) - int(theirs[i + c])) > 1;
        }
        if (off && (*bad)++ == 0) {
            const size_t pixel = i / 4;
            first << "(" << pixel % width << ", " << pixel / width << ") ours (" << int(ours[i]) << ", "
                  << int(ours[i + 1]) << ", " << int(ours[i + 2]) << ", " << int(ours[i + 3]) << ") theirs ("
                  << int(theirs[i]) << ", " << int(theirs[i + 1]) << ", " << int(theirs[i + 2]) << ", "
                  << int(theirs[i + 3]) << ")";
        }
    }
    return first.str();
}

} // namespace fixtures
