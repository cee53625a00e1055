// The atomic write against the answers of the system calls it makes: file systems that refuse
// locks, a folder that must be flushed after the rename, a close that reports the data lost.
#include "host/NetTestSupport.h"
#include "host/ScratchDir.h"
#include "host/storage/FileManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Which locks the stand-in refuses, and with which error.
enum class RefusedLocks { none, every, folders, files, writersOwn, exclusiveOnReadOnly };
std::atomic<RefusedLocks> s_refusedLocks{RefusedLocks::none};
std::atomic<int> s_refusedWith{ENOLCK};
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

bool openForWriting(int fd)
{
    return (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY;
}

bool refuses(int fd, int operation)
{
    switch (s_refusedLocks.load()) {
    case RefusedLocks::none:
        return false;
    case RefusedLocks::every:
        return true;
    case RefusedLocks::folders:
        return isDirectory(fd);
    case RefusedLocks::files:
        return !isDirectory(fd);
    case RefusedLocks::writersOwn:
        return openForWriting(fd);
    case RefusedLocks::exclusiveOnReadOnly:
        return (operation & LOCK_EX) != 0 && !openForWriting(fd);
    }
    return false;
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

// As file systems that refuse locks, or some of them, answer: without lock support, out of
// locks, or, as NFS emulates flock, an exclusive one on a descriptor not open for writing.
extern "C" int flock(int fd, int operation)
{
    static const auto real = next<int (*)(int, int)>("flock");
    if ((operation & LOCK_UN) == 0 && refuses(fd, operation)) {
        errno = s_refusedWith.load();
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

// Where the file system refuses locks, or some of them, every write lands and none takes the
// temporary of another still under way; nothing is left beside the files. The locks guard only
// the sweep of killed writes' leftovers.
TEST_F(AtomicWriteSystemCallTest, LocksRefusedNeitherFailAWriteNorTakeAWriteUnderWay)
{
    struct Case {
        const char* what;
        RefusedLocks refused;
    };
    const Case cases[] = {
        {"every lock", RefusedLocks::every},
        {"the folders' locks", RefusedLocks::folders},
        {"the temporaries' locks", RefusedLocks::files},
        {"the writers' own locks, not the sweeps'", RefusedLocks::writersOwn},
        {"exclusive locks on descriptors not open for writing", RefusedLocks::exclusiveOnReadOnly},
    };
    const std::string file = (scratch.path() / "save.xml").string();
    const std::string streamed = (scratch.path() / "upload.bin").string();
    nettest::writeFile(file, "old");
    int round = 0;
    for (const int code : {ENOLCK, EBADF, EINVAL}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " refused with " + std::strerror(code));
            const std::string bytes = "new " + std::to_string(++round);
            s_refusedWith = code;
            s_refusedLocks = c.refused;
            host::Error error;
            host::AtomicFileWriter underWay;
            const bool opened = underWay.open(streamed, &error) && underWay.append("up", 2, &error);
            const bool written = host::writeFileAtomically(file, bytes, &error);
            const bool committed = opened && underWay.append("load", 4, &error) && underWay.commit(&error);
            s_refusedLocks = RefusedLocks::none;
            EXPECT_TRUE(opened && written && committed) << error.description;
            EXPECT_EQ(nettest::readFile(file), bytes);
            EXPECT_EQ(nettest::readFile(streamed), "upload");
            EXPECT_EQ(scratch.names(), (std::set<std::string>{"save.xml", "upload.bin"}));
            fs::remove(streamed);
        }
    }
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
