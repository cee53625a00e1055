/*
 * Puts given bytes on disk under a name derived from their hash, then clears out old files of the
 * same naming family. An existing file is reused only after a byte-for-byte comparison; otherwise
 * it is rewritten atomically. Cleaning comes last and only after success, so a failed write
 * removes no siblings.
 */
#include "host/storage/ContentNamedFile.h"

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

constexpr auto kStaleAfter = std::chrono::minutes(10);

// The lstat call refuses a link even when its target holds the right bytes, and the size check
// spares reading a file that cannot match.
bool holdsExactly(const std::string& path, const std::string& contents)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<size_t>(info.st_size) != contents.size()) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return found == contents;
}

bool isFamilyName(const std::string& name, const std::string& prefix, const std::string& suffix)
{
    // The "<=" demands at least one digit: with prefix "font-" and suffix ".bin", "font-7.bin"
    // passes and "font-.bin" does not. It also keeps the size subtractions below from wrapping.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    for (size_t i = prefix.size(); i < name.size() - suffix.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
    }
    return true;
}

// Plain files and links only: a folder under such a name is none of this family's doing.
void removeStaleSiblings(const std::string& directory, const std::string& prefix, const std::string& suffix,
                         const std::string& keep)
{
    DIR* folder = ::opendir(directory.c_str());
    if (!folder) {
        return;
    }
    const auto staleBefore = std::chrono::system_clock::now() - kStaleAfter;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == keep || !isFamilyName(name, prefix, suffix)) {
            continue;
        }
        const std::string sibling = directory + "/" + name;
        struct stat info {};
        if (::lstat(sibling.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) {
            continue;
        }
        if (std::chrono::system_clock::from_time_t(info.st_mtime) < staleBefore) {
            ::unlink(sibling.c_str()); // another run may have taken it first
        }
    }
    ::closedir(folder);
}

} // namespace

bool placeContentNamedFile(const std::string& directory, const std::string& prefix, const std::string& suffix,
                           const std::string& contents, std::string* path, Error* error)
{
    // std::hash may give two contents one number, and another build may number the same contents
    // differently. The comparison below catches the first case; in the second, the old file ages
    // out as a sibling.
    const std::string name = prefix + std::to_string(std::hash<std::string>{}(contents)) + suffix;
    *path = directory + "/" + name;
    if (holdsExactly(*path, contents)) {
        // Fresh again, so that another run does not take it for stale before it is read.
        ::utimensat(AT_FDCWD, path->c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    } else if (!writeFileAtomically(*path, contents, error)) {
        return false;
    }
    removeStaleSiblings(directory, prefix, suffix, name);
    return true;
}

} // namespace host
