#pragma once

#include <string>

// The file manager's existence test and directory creation, with errors like the phone's.
namespace host {

struct Error {
    int code = 0; // errno value
    std::string description;
};

// Whether anything exists at the path (links followed); isDirectory, when given, says whether
// it is a directory.
bool fileExists(const std::string& path, bool* isDirectory = nullptr);

// Creates a directory with default permissions. With intermediates, missing parents are made
// too and an existing directory counts as success; without, the parent must exist and the
// directory must not.
bool createDirectory(const std::string& path, bool withIntermediates, Error* error = nullptr);

} // namespace host
