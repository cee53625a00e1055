#include "host/storage/FileManager.h"

#include "host/app/AppDiagnostics.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <ftw.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace host {

namespace {

const char* const kBackupAttribute = "user.kite.excluded-from-backup";

bool isDirectoryPath(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int removeEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    const int result = type == FTW_DP ? ::rmdir(path) : ::unlink(path);
    return result == 0 ? 0 : errno;
}

} // namespace

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool posixFailure(int code, Error* error)
{
    if (error) {
        error->domain = "posix";
        error->code = code;
        error->description = std::strerror(code);
    }
    return false;
}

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
        return posixFailure(ENOENT, error);
    }
    if (!withIntermediates) {
        return ::mkdir(path.c_str(), 0777) == 0 || posixFailure(errno, error);
    }
    if (isDirectoryPath(path)) {
        return true;
    }
    // Each prefix that ends at a "/", then the whole path.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0777) != 0) {
            int code = errno;
            if (code != EEXIST || !isDirectoryPath(prefix)) {
                return posixFailure(code == EEXIST ? ENOTDIR : code, error);
            }
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

bool removeItem(const std::string& path, Error* error)
{
    struct stat info;
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) {
        return posixFailure(path.empty() ? ENOENT : errno, error);
    }
    if (!S_ISDIR(info.st_mode)) {
        return ::unlink(path.c_str()) == 0 || posixFailure(errno, error);
    }
    // Depth first, never crossing into what a link points to or onto another file system.
    const int result = ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    if (result != 0) {
        return posixFailure(result > 0 ? result : errno, error);
    }
    return true;
}

bool moveItem(const std::string& from, const std::string& to, Error* error)
{
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    return posixFailure(errno, error);
}

bool swapItems(const std::string& a, const std::string& b, Error* error)
{
    if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
        return true;
    }
    return posixFailure(errno, error);
}

bool copyItem(const std::string& from, const std::string& to, Error* error)
{
    namespace fs = std::filesystem;
    std::error_code code;
    if (fs::symlink_status(to, code).type() != fs::file_type::not_found) {
        return posixFailure(EEXIST, error);
    }
    const fs::file_status source = fs::symlink_status(from, code);
    if (code) {
        return posixFailure(code.value(), error);
    }
    if (fs::is_directory(source)) {
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, code);
    } else if (fs::is_symlink(source)) {
        fs::copy_symlink(from, to, code);
    } else {
        fs::copy_file(from, to, code);
    }
    return !code || posixFailure(code.value(), error);
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, Error* error)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return posixFailure(errno, error);
    }
    const bool written = writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    int code = written ? 0 : errno;
    if (::close(fd) != 0 && code == 0) {
        code = errno;
    }
    if (code == 0 && ::fchmodat(AT_FDCWD, temporary.c_str(), 0644, 0) == 0 &&
        ::rename(temporary.c_str(), path.c_str()) == 0) {
        return true;
    }
    code = code ? code : errno;
    ::unlink(temporary.c_str());
    return posixFailure(code, error);
}

bool setExcludedFromBackup(const std::string& path, Error* error)
{
    if (::lsetxattr(path.c_str(), kBackupAttribute, "1", 1, 0) == 0) {
        return true;
    }
    const int code = errno;
    if (code == ENOTSUP) {
        record("file.backup-exclusion", {{"path", path}, {"result", "unsupported"}});
        return true;
    }
    return posixFailure(code, error);
}

bool isExcludedFromBackup(const std::string& path)
{
    char value[4] = {};
    return ::lgetxattr(path.c_str(), kBackupAttribute, value, sizeof value) == 1 && value[0] == '1';
}

} // namespace host
