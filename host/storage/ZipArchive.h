#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The shell's zip unpacker (minizip). Every entry is checked before anything is written, and
// nothing is ever written outside the target folder: absolute names, "..", backslashes, NUL
// bytes, links, devices, encrypted entries and unknown methods refuse the whole archive.
namespace host {

struct UnzipOptions {
    uint64_t maxBytes = uint64_t(8) << 30; // all entries together
    // Top-level names the archive may not bring: exact names, and names with this prefix.
    std::vector<std::string> reservedNames;
    std::string reservedPrefix;
};

// Unpacks `archive` into the existing folder `folder`, whose other contents must not collide
// with the archive's names (files are created exclusively). On failure everything it created
// is removed again and *reason says why. *topLevel receives the top-level names created.
bool unzipArchive(const std::string& archive, const std::string& folder, const UnzipOptions& options,
                  std::vector<std::string>* topLevel, std::string* reason);

} // namespace host
