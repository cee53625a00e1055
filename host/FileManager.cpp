/*
 * Checks for and creates paths with POSIX calls, turning errno into the caller's optional Error.
 */
#include "host/FileManager.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace host {

namespace {

// Always returns false, so a caller can fill the error and fail in one return.
bool failWith(int code, Error* error)
{
    if (error) {
        error->code = code;
        error->description = std::strerror(code);
    }
    return false;
}

bool isDirectoryPath(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

// isDirectory, when given, is always written: false for a missing or empty path.
bool fileExists(const std::string& path, bool* isDirectory)
{
    struct stat info;
    bool exists = !path.empty() && ::stat(path.c_str(), &info) == 0;
    if (isDirectory) {
        *isDirectory = exists && S_ISDIR(info.st_mode);
    }
    return exists;
}

bool createDirectory(const std::string& path, bool withIntermediates, Error* error)
{
    if (path.empty()) {
        return failWith(ENOENT, error);
    }
    // In this mode a directory that already exists is a failure, unlike below.
    if (!withIntermediates) {
        return ::mkdir(path.c_str(), 0777) == 0 || failWith(errno, error);
    }
    if (isDirectoryPath(path)) {
        return true;
    }
    // Each prefix that ends at a "/", then the whole path.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        // "/a/b" gives "/a", then "/a/b". Prefixes ending in "/", from doubled or trailing
        // slashes, are skipped.
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0777) != 0) {
            // Saved at once, since the stat in isDirectoryPath may overwrite errno.
            int code = errno;
            if (code != EEXIST || !isDirectoryPath(prefix)) {
                // An existing file in the way is reported as ENOTDIR.
                return failWith(code == EEXIST ? ENOTDIR : code, error);
            }
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

} // namespace host
