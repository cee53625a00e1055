// The atomic write against the answers of the system calls it makes: a file system that refuses
// locks, a folder that must be flushed after the rename, a close that reports the data lost.
#include "host/NetTestSupport.h"
#include "host/ScratchDir.h"
#include "host/storage/FileManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

enum class FailingLocks { none, onFiles, all };
std::atomic<FailingLocks> s_failingLocks{FailingLocks::none};
// The file whose writer's close reports EIO while set; what each folder flush saw of it.
std::atomic<const char*> s_closeFailsFor{nullptr};
const char* s_watched = nullptr;
struct FolderFlush {
    ino_t folder;
    ino_t watchedThen; // 0 when the watched name was missing
};
std::vector<FolderFlush> s_folderFlushes;

bool isDirectory(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

ino_t inodeAt(const char* path)
{
    struct stat info {};
    return path && ::stat(path, &info) == 0 ? info.st_ino : 0;
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

// As a network file system without locks answers.
extern "C" int flock(int fd, int operation)
{
    static const auto real = next<int (*)(int, int)>("flock");
    const FailingLocks failing = s_failingLocks.load();
    if (failing == FailingLocks::all || (failing == FailingLocks::onFiles && !isDirectory(fd))) {
        errno = ENOLCK;
        return -1;
    }
    return real(fd, operation);
}

extern "C" int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    if (s_watched && isDirectory(fd)) {
        struct stat info {};
        ::fstat(fd, &info);
        s_folderFlushes.push_back({info.st_ino, inodeAt(s_watched)});
    }
    return real(fd);
}

// The descriptor goes, as the kernel's close does even when it reports an error.
extern "C" int close(int fd)
{
    static const auto real = next<int (*)(int)>("close");
    const char* failing = s_closeFailsFor.load();
    struct stat info {};
    const bool fails = failing && (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY && ::fstat(fd, &info) == 0 &&
                       S_ISREG(info.st_mode) && info.st_ino == inodeAt(failing);
    const int result = real(fd);
    if (fails) {
        errno = EIO;
        return -1;
    }
    return result;
}

namespace {

class AtomicWriteSystemCallTest : public ::testing::Test {
protected:
    ScratchDir scratch;
};

// Where the file system refuses locks, a write fails with its error, leaving the file as it was
// and nothing beside it; once locks work again, so do writes.
TEST_F(AtomicWriteSystemCallTest, LocksRefusedFailTheWriteWithTheirErrorAndLeaveNothing)
{
    const std::string file = (scratch.path() / "save.xml").string();
    nettest::writeFile(file, "old");
    for (const FailingLocks failing : {FailingLocks::all, FailingLocks::onFiles}) {
        SCOPED_TRACE(failing == FailingLocks::all ? "every lock refused" : "the temporary's lock refused");
        s_failingLocks = failing;
        host::Error error;
        const bool written = host::writeFileAtomically(file, "new", &error);
        host::AtomicFileWriter writer;
        const bool opened = writer.open(file);
        s_failingLocks = FailingLocks::none;
        EXPECT_FALSE(written);
        EXPECT_FALSE(opened);
        EXPECT_EQ(error.domain, "posix");
        EXPECT_EQ(error.code, ENOLCK) << error.description;
        EXPECT_EQ(nettest::readFile(file), "old");
        EXPECT_EQ(scratch.names(), std::set<std::string>{"save.xml"});
    }
    EXPECT_TRUE(host::writeFileAtomically(file, "new"));
    EXPECT_EQ(nettest::readFile(file), "new");
}

// A write that returned has the file's new name on disk: its folder is flushed once the name is
// the new file's. A close that reports the data lost fails the write.
TEST_F(AtomicWriteSystemCallTest, AWriteReturnsOnceItsNameIsOnDiskAndItsCloseSucceeded)
{
    const std::string file = (scratch.path() / "save.xml").string();
    struct stat folder {};
    ASSERT_EQ(::stat(scratch.str().c_str(), &folder), 0);
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "a file replaced" : "a new file");
        s_folderFlushes.clear();
        s_watched = file.c_str();
        host::Error error;
        EXPECT_TRUE(host::writeFileAtomically(file, replacing ? "two" : "one", &error)) << error.description;
        s_watched = nullptr;
        const ino_t written = inodeAt(file.c_str());
        bool flushed = false;
        for (const FolderFlush& flush : s_folderFlushes) {
            flushed = flushed || (flush.folder == folder.st_ino && flush.watchedThen == written);
        }
        EXPECT_TRUE(flushed) << "the folder was not flushed after the rename";
    }

    s_closeFailsFor = file.c_str();
    host::Error error;
    const bool written = host::writeFileAtomically(file, "three", &error);
    s_closeFailsFor = nullptr;
    EXPECT_FALSE(written) << "a close that failed was taken for a write that holds";
    EXPECT_EQ(error.code, EIO) << error.description;
    EXPECT_EQ(scratch.names(), std::set<std::string>{"save.xml"});
}

} // namespace
