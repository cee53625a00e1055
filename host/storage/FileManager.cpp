#include "host/storage/FileManager.h"

#include "host/app/AppDiagnostics.h"
#include "host/app/TestSeam.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <ftw.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <thread>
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

// Hidden, and named as no file but the writer's own: a sweep may take every unlocked one.
const char kTemporaryPrefix[] = ".kite-write.";
constexpr size_t kTemporaryPrefixLength = sizeof kTemporaryPrefix - 1;
// A temporary made without its folder's lock carries this name until it is locked, and keeps it
// where its lock is refused; no sweep takes one, as none can tell a live one from a dead one.
const char kUnguardedPrefix[] = ".kite-write-";

// Longer than a sweep of a folder of ordinary size holds the folder's lock, far shorter than a
// frame: the game saves on its main thread.
constexpr auto kFolderLockWait = std::chrono::milliseconds(5);

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the lock was taken within the wait; false also where the file system refuses it.
bool lockWithin(int fd, int operation, std::chrono::steady_clock::duration wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(fd, operation | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    return true;
}

// No sweep takes a live write's temporary. It takes one only while it holds the folder's lock
// exclusive and the temporary's own lock, and only if the name is still the file it locked. A
// file under a temporary's name (kTemporaryPrefix) is, at any moment, one of:
// - made by a writer that holds the folder's lock shared and keeps it until the file is locked
//   (for the write's whole life where the file system refuses that lock): no sweep runs then;
// - locked by its live writer until the name is gone (renamed over the file, or removed on a
//   discard, before the writer closes it). A writer that went on without the folder's lock
//   makes its temporary under kUnguardedPrefix, which no sweep looks at, and renames it only
//   once locked (the lock goes with the file);
// - a killed writer's, whose lock went with it: the only kind a sweep can lock.
// A sweep that opened a name just before its writer renamed it over the file, and locked it once
// the writer closed it, finds the name gone or another file's and leaves it. A folder whose lock
// is held or refused is left to a later sweep, and so is a temporary whose lock is refused.
void removeLeftoversIn(int folderFd)
{
    if (::flock(folderFd, LOCK_EX | LOCK_NB) != 0) {
        return;
    }
    const int listed = ::dup(folderFd);
    DIR* folder = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!folder) {
        if (listed >= 0) {
            ::close(listed);
        }
        ::flock(folderFd, LOCK_UN);
        return;
    }
    while (const dirent* entry = ::readdir(folder)) {
        struct stat named {}, opened {};
        // Looked at before it is opened: opening a device or a pipe could act on it.
        if (!isAtomicWriteTemporaryName(entry->d_name) ||
            ::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) {
            continue;
        }
        // A write under way holds its temporary locked; a killed one's lock went with it.
        const int fd = ::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            ::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            ::unlinkat(folderFd, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(folder);
    ::flock(folderFd, LOCK_UN);
}

// The permissions of the file a write replaces; a new file's are 0666, which the kernel cuts
// by the umask (or the folder's default ACL) as it makes the temporary, so the process-wide
// umask is never read or changed.
mode_t permissionsFor(const std::string& path, bool* replacing)
{
    struct stat info {};
    *replacing = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    return *replacing ? info.st_mode & 0777 : 0666;
}

// A temporary's name of the prefix and six random letters or digits; false with errno when no
// randomness came.
bool pickName(const char* prefix, std::string* name)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        return false;
    }
    *name = prefix;
    for (const unsigned char value : random) {
        *name += kLetters[value % (sizeof kLetters - 1)];
    }
    return true;
}

// Makes a temporary of a new name of the prefix in the folder, open for writing (close-on-exec);
// -1 with errno on failure.
int createTemporary(int folderFd, const char* prefix, mode_t permissions, std::string* name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!pickName(prefix, name)) {
            return -1;
        }
        const int fd = ::openat(folderFd, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                permissions);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Gives a locked temporary a name a sweep may look at, never over another file. Where the file
// system cannot rename without replacing, it keeps the name no sweep takes.
void renameSweepable(int folderFd, std::string* name)
{
    std::string sweepable;
    for (int attempt = 0; attempt < 100 && pickName(kTemporaryPrefix, &sweepable); ++attempt) {
        if (::syscall(SYS_renameat2, folderFd, name->c_str(), folderFd, sweepable.c_str(), RENAME_NOREPLACE) == 0) {
            *name = sweepable;
            return;
        }
        if (errno != EEXIST) {
            return;
        }
    }
}

} // namespace

bool isAtomicWriteTemporaryName(const std::string& name)
{
    return name.size() == kTemporaryPrefixLength + 6 &&
           name.compare(0, kTemporaryPrefixLength, kTemporaryPrefix) == 0 &&
           std::all_of(name.begin() + static_cast<long>(kTemporaryPrefixLength), name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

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

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

bool AtomicFileWriter::open(const std::string& path, Error* error)
{
    discard();
    const std::string folder = folderOf(path);
    _folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    _folderReadable = _folderFd >= 0;
    if (!_folderReadable && errno == EACCES) {
        // Written but not listed (0300): no sweep, lock or flush there, but the write goes on.
        _folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (_folderFd < 0) {
        return posixFailure(errno, error);
    }
    if (_folderReadable) {
        removeLeftoversIn(_folderFd);
    }
    bool replacing = false;
    const mode_t permissions = permissionsFor(path, &replacing);
    // Held by a sweep, or by anything else, past the wait: the write goes on without it.
    const bool guarded = _folderReadable && lockWithin(_folderFd, LOCK_SH, kFolderLockWait);
    _fd = createTemporary(_folderFd, guarded ? kTemporaryPrefix : kUnguardedPrefix, permissions, &_temporary);
    if (_fd < 0) {
        const int code = errno;
        discard();
        return posixFailure(code, error);
    }
    KITE_TEST_SEAM("atomic-write.lock");
    // The umask may have cut a replaced file's permissions as the temporary was made.
    if (replacing && ::fchmod(_fd, permissions) != 0) {
        const int code = errno;
        discard();
        return posixFailure(code, error);
    }
    // A lock refused leaves the temporary to the folder's lock, or to its name no sweep takes.
    const bool locked = ::flock(_fd, LOCK_EX | LOCK_NB) == 0;
    if (locked && !guarded) {
        renameSweepable(_folderFd, &_temporary);
    }
    if (locked && guarded) {
        ::flock(_folderFd, LOCK_UN);
    }
    _path = path;
    _flushed = false;
    KITE_TEST_SEAM("atomic-write.temporary");
    return true;
}

bool AtomicFileWriter::append(const char* data, size_t size, Error* error)
{
    if (_fd < 0) {
        return posixFailure(EBADF, error);
    }
    _flushed = false;
    return writeAll(_fd, data, size) || posixFailure(errno, error);
}

bool AtomicFileWriter::flush(Error* error)
{
    if (_fd < 0) {
        return posixFailure(EBADF, error);
    }
    _flushed = ::fsync(_fd) == 0;
    return _flushed || posixFailure(errno, error);
}

bool AtomicFileWriter::commit(Error* error)
{
    if (!_flushed && !flush(error)) {
        return false;
    }
    KITE_TEST_SEAM("atomic-write.rename");
    // Renamed while still open, so the lock holds until the name is the file's.
    if (::renameat(_folderFd, _temporary.c_str(), AT_FDCWD, _path.c_str()) != 0) {
        return posixFailure(errno, error);
    }
    // Done only once the new name is on disk too. A file system that cannot sync a folder
    // (EINVAL), or a folder that cannot be read, has nothing more to give.
    const int synced = !_folderReadable || ::fsync(_folderFd) == 0 || errno == EINVAL ? 0 : errno;
    const int closed = ::close(_fd) == 0 ? 0 : errno;
    _fd = -1;
    discard();
    return (synced == 0 && closed == 0) || posixFailure(synced != 0 ? synced : closed, error);
}

void AtomicFileWriter::discard()
{
    if (_fd >= 0) {
        ::unlinkat(_folderFd, _temporary.c_str(), 0);
        ::close(_fd);
        _fd = -1;
    }
    if (_folderFd >= 0) {
        ::close(_folderFd);
        _folderFd = -1;
    }
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, Error* error)
{
    AtomicFileWriter writer;
    return writer.open(path, error) && writer.append(bytes.data(), bytes.size(), error) && writer.commit(error);
}

void removeAtomicWriteLeftovers(const std::string& path)
{
    const int folderFd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        removeLeftoversIn(folderFd);
        ::close(folderFd);
    }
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
