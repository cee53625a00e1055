// The file manager's removal (never through links), moves, atomic swap, copies, atomic writes
// and backup exclusion, each with its error.
#include "host/KilledWriteLeftover.h"
#include "host/NetTestSupport.h"
#include "host/ScratchDir.h"
#include "host/app/TestSeam.h"
#include "host/storage/FileManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FileManagerTest : public ::testing::Test {
protected:
    fs::path at(const char* name) const { return scratch.path() / name; }
    ScratchDir scratch;
};

#ifndef NDEBUG
// An atomic write of a file, in a child process or in a thread of this one, held at a step
// until it is let go.
class HeldWrite {
public:
    HeldWrite(bool inChild, const char* step, const std::string& file, const std::string& bytes)
        : _inChild(inChild), _step(step)
    {
        if (::pipe(_reached) != 0 || ::pipe(_release) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        // Once only: in a thread, the test's own writes pass the same step.
        auto hold = [this, once = std::make_shared<std::atomic<bool>>(false)] {
            char sign = 0;
            if (!once->exchange(true) && (::write(_reached[1], &sign, 1) != 1 || ::read(_release[0], &sign, 1) != 1)) {
                ADD_FAILURE() << "the held write lost its test";
            }
        };
        if (!_inChild) {
            host::seam::install(_step, hold);
            _thread = std::thread([this, file, bytes] {
                _succeeded = host::writeFileAtomically(file, bytes);
                ::close(_reached[1]);
            });
            return;
        }
        _child = ::fork();
        if (_child == 0) {
            host::seam::install(_step, hold);
            ::_exit(host::writeFileAtomically(file, bytes) ? 0 : 1);
        }
        ::close(_reached[1]);
    }
    ~HeldWrite() { finish(); }
    HeldWrite(const HeldWrite&) = delete;
    HeldWrite& operator=(const HeldWrite&) = delete;

    // Waits until the write is at its step; false when it ended without coming there, or is
    // still on its way after a bound far past any write's time (stuck, as behind a lock).
    bool reached()
    {
        pollfd sign{_reached[0], POLLIN, 0};
        int ready = 0;
        while ((ready = ::poll(&sign, 1, 30000)) < 0 && errno == EINTR) {
        }
        char byte = 0;
        _stuck = ready == 0;
        return ready == 1 && ::read(_reached[0], &byte, 1) == 1;
    }
    // Lets the write go on and waits for its end; whether it succeeded.
    bool finish()
    {
        if (_finished) {
            return _succeeded;
        }
        _finished = true;
        char sign = 0;
        if (::write(_release[1], &sign, 1) != 1) {
            ADD_FAILURE() << "could not let the write go";
        }
        if (_inChild) {
            if (_stuck) {
                ::kill(_child, SIGKILL);
            }
            int status = 0;
            _succeeded = _child > 0 && ::waitpid(_child, &status, 0) == _child && WIFEXITED(status) &&
                         WEXITSTATUS(status) == 0;
        } else if (_thread.joinable()) {
            _thread.join();
            host::seam::install(_step, nullptr);
        }
        for (const int fd : {_reached[0], _release[0], _release[1]}) {
            ::close(fd);
        }
        return _succeeded;
    }

private:
    bool _inChild;
    std::string _step;
    int _reached[2] = {-1, -1};
    int _release[2] = {-1, -1};
    pid_t _child = -1;
    std::thread _thread;
    std::atomic<bool> _succeeded{false};
    bool _finished = false;
    bool _stuck = false;
};
#endif

TEST_F(FileManagerTest, RemovalNeverFollowsLinks)
{
    fs::create_directories(at("kept"));
    nettest::writeFile(at("kept") / "file", "k");
    fs::create_directories(at("tree/sub"));
    nettest::writeFile(at("tree/sub") / "f", "x");
    fs::create_directory_symlink(at("kept"), at("tree/link"));
    host::Error error;
    EXPECT_TRUE(host::removeItem(at("tree").string(), &error)) << error.description;
    EXPECT_FALSE(fs::exists(at("tree")));
    EXPECT_EQ(nettest::readFile(at("kept") / "file"), "k");

    EXPECT_FALSE(host::removeItem(at("missing").string(), &error));
    EXPECT_EQ(error.domain, "posix");
    EXPECT_EQ(error.code, ENOENT);
}

TEST_F(FileManagerTest, MovesSwapsCopiesAndAtomicWrites)
{
    nettest::writeFile(at("a"), "A");
    fs::create_directories(at("b"));
    nettest::writeFile(at("b") / "inner", "B");
    host::Error error;
    EXPECT_TRUE(host::swapItems(at("a").string(), at("b").string(), &error)) << error.description;
    EXPECT_EQ(nettest::readFile(at("b")), "A");
    EXPECT_EQ(nettest::readFile(at("a") / "inner"), "B");

    EXPECT_FALSE(host::moveItem(at("a").string(), at("b").string(), &error)) << "no replacing";
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_TRUE(host::moveItem(at("a").string(), at("c").string(), &error));
    EXPECT_FALSE(fs::exists(at("a")));

    EXPECT_TRUE(host::copyItem(at("c").string(), at("d").string(), &error)) << error.description;
    EXPECT_EQ(nettest::readFile(at("d") / "inner"), "B");
    EXPECT_FALSE(host::copyItem(at("c").string(), at("d").string(), &error));

    EXPECT_TRUE(host::writeFileAtomically(at("w").string(), "one", &error));
    EXPECT_TRUE(host::writeFileAtomically(at("w").string(), "two", &error));
    EXPECT_EQ(nettest::readFile(at("w")), "two");
    EXPECT_FALSE(host::writeFileAtomically(at("nowhere/w").string(), "x", &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 4) << "no temporaries left";
}

// Killed at each step of an atomic write, a writer leaves its temporary beside the file; the
// next write there removes it, and nothing else: not a write still under way, not the user's own
// files beside it (whatever their names), nor a folder, link or pipe of a temporary's name.
TEST_F(FileManagerTest, AnAtomicWriteRemovesTheTemporariesOfKilledOnesAndNothingElse)
{
#ifdef NDEBUG
    GTEST_SKIP() << "this build has NDEBUG, so the atomic write has no seams";
#else
    const std::string file = at("shot.png").string();
    // The name a temporary gets, from a real write; the shapes near it are anybody's.
    const std::string leftover = killedwrite::leaveBeside(file);
    ASSERT_FALSE(leftover.empty());
    const std::string temporary = fs::path(leftover).filename().string();
    fs::remove(leftover);
    const std::string form = temporary.substr(0, temporary.size() - 6);
    const std::vector<std::string> kept = {
        "shot.png.backup", "shot.png.draft1", "shot.png.Ab12Cd", "UserDefault.xml.backup", ".shot.png.swp",
        ".upload.Ab12Cd",  ".hidden",         form + "Ab12C",   form + "Ab12Cde",         form + "Ab_2Cd",
        "x" + temporary,   temporary + ".x",  temporary.substr(1),
    };
    for (const std::string& name : kept) {
        nettest::writeFile(at(name.c_str()), "kept");
    }
    fs::create_directory(at((form + "Dir123").c_str()));
    nettest::writeFile(at("target"), "target");
    fs::create_symlink(at("target"), at((form + "Lnk123").c_str()));
    ASSERT_EQ(::mkfifo(at((form + "Pip123").c_str()).c_str(), 0600), 0);
    std::set<std::string> others;
    for (const auto& entry : fs::directory_iterator(scratch.path())) {
        others.insert(entry.path().filename().string());
    }
    // What the writes left beside the file.
    auto temporaries = [this, &others] {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(scratch.path())) {
            const std::string name = entry.path().filename().string();
            if (!others.count(name) && name != "shot.png") {
                found.insert(name);
            }
        }
        return found;
    };

    // Runs a write of the file in a child process; `reached` runs there at the step.
    auto writeInChild = [&file](const char* step, std::function<void()> reached) {
        const pid_t child = ::fork();
        if (child == 0) {
            host::seam::install(step, std::move(reached));
            ::_exit(host::writeFileAtomically(file, "child") ? 0 : 1);
        }
        return child;
    };
    for (const char* step : {"atomic-write.lock", "atomic-write.temporary", "atomic-write.rename"}) {
        SCOPED_TRACE(step);
        const pid_t child = writeInChild(step, [] { ::raise(SIGKILL); });
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(temporaries().size(), 1u) << "the kill leaves its own, the write before it none";
    }

    // A writer held before its rename keeps its temporary through another write of the file.
    int reached[2], release[2];
    ASSERT_EQ(::pipe(reached), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t held = writeInChild("atomic-write.rename", [&reached, &release] {
        ::close(reached[0]);
        ::close(release[1]);
        char sign = 0;
        if (::write(reached[1], &sign, 1) != 1 || ::read(release[0], &sign, 1) != 1) {
            ::_exit(2);
        }
    });
    ASSERT_GT(held, 0);
    ::close(reached[1]);
    ::close(release[0]);
    char sign = 0;
    ASSERT_EQ(::read(reached[0], &sign, 1), 1) << "the held writer did not reach its rename";
    host::Error error;
    EXPECT_TRUE(host::writeFileAtomically(file, "parent", &error)) << error.description;
    EXPECT_EQ(nettest::readFile(file), "parent");
    EXPECT_EQ(temporaries().size(), 1u) << "only the held writer's temporary is left";
    ASSERT_EQ(::write(release[1], &sign, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(held, &status, 0), held);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the held write failed";
    ::close(reached[0]);
    ::close(release[1]);
    EXPECT_EQ(nettest::readFile(file), "child");
    EXPECT_TRUE(temporaries().empty());
    for (const std::string& name : kept) {
        EXPECT_EQ(nettest::readFile(at(name.c_str())), "kept") << name;
    }
    EXPECT_TRUE(fs::is_directory(at((form + "Dir123").c_str())));
    EXPECT_TRUE(fs::is_symlink(at((form + "Lnk123").c_str())));
    EXPECT_TRUE(fs::is_fifo(at((form + "Pip123").c_str())));
    EXPECT_EQ(nettest::readFile(at("target")), "target");
#endif
}

// Two writers of different files in one folder, the first in another process or thread and held
// between making its temporary and locking it: the second's write, and a killed write's that
// leaves its temporary, go through without taking the first's, which then writes its file. The
// leftover is removed by a write once no writer is in that step.
TEST_F(FileManagerTest, WritersSideBySideNeverTakeEachOthersTemporaries)
{
#ifdef NDEBUG
    GTEST_SKIP() << "this build has NDEBUG, so the atomic write has no seams";
#else
    const std::string save = at("save.xml").string();
    const std::string other = at("f0").string();
    for (const bool inChild : {true, false}) {
        SCOPED_TRACE(inChild ? "two processes" : "two threads");
        const std::set<std::string> before = scratch.names();
        HeldWrite held(inChild, "atomic-write.lock", save, inChild ? "child" : "thread");
        ASSERT_TRUE(held.reached()) << "the write never came between making its temporary and locking it";
        std::set<std::string> made;
        for (const std::string& name : scratch.names()) {
            if (!before.count(name)) {
                made.insert(name);
            }
        }
        ASSERT_EQ(made.size(), 1u) << "the held write's temporary";
        const fs::path temporary = at(made.begin()->c_str());

        host::Error error;
        EXPECT_TRUE(host::writeFileAtomically(other, "other", &error)) << error.description;
        EXPECT_FALSE(killedwrite::leaveBeside(at("killed.bin").string()).empty());
        EXPECT_TRUE(fs::exists(temporary)) << "another write swept the held write's temporary";
        EXPECT_TRUE(held.finish()) << "the held write failed";
        EXPECT_EQ(nettest::readFile(save), inChild ? "child" : "thread");
        EXPECT_EQ(nettest::readFile(other), "other");
    }
    host::Error error;
    EXPECT_TRUE(host::writeFileAtomically(other, "last", &error)) << error.description;
    EXPECT_EQ(scratch.names(), (std::set<std::string>{"save.xml", "f0"})) << "the killed writes' leftovers are gone";
#endif
}

#ifndef NDEBUG
// The process holding the folder's lock exclusive, from the kernel's table of locks; -1 when
// none does.
pid_t exclusiveHolderOf(const fs::path& folder)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return -1;
    }
    std::ifstream locks("/proc/locks");
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10978001 0 EOF"; a waiter's line has "->" first.
    for (std::string line; std::getline(locks, line);) {
        char kind[16] = {}, mode[16] = {};
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), "%*d: %15s %*s %15s %ld %x:%x:%lu", kind, mode, &pid, &major, &minor,
                        &inode) == 6 &&
            std::strcmp(kind, "FLOCK") == 0 && std::strcmp(mode, "WRITE") == 0 && inode == info.st_ino &&
            makedev(major, minor) == info.st_dev) {
            return static_cast<pid_t>(pid);
        }
    }
    return -1;
}

// Another process holding a folder's lock exclusive until let go: flock(1), or a sweep of the
// folder's 10,000 leftovers stopped (SIGSTOP, as a debugger does) while it holds it.
class FolderHolder {
public:
    enum class Kind { flockTool, stoppedSweep };

    // `leftover` is the form of a temporary's name: one without its last six letters.
    FolderHolder(Kind kind, const fs::path& folder, const std::string& leftover) : _kind(kind), _folder(folder)
    {
        if (kind == Kind::flockTool) {
            _pid = ::fork();
            if (_pid == 0) {
                // Only flock(1) holds the lock (-o), so it is let go once flock has ended; the
                // command it runs is in its group, and ends with it.
                ::setpgid(0, 0);
                ::execlp("flock", "flock", "-x", "-o", folder.c_str(), "sleep", "infinity",
                         static_cast<char*>(nullptr));
                ::_exit(127);
            }
            _held = waitUntilHeld();
            return;
        }
        // The sweep may end before it is caught holding the folder; then it is run again.
        for (int attempt = 0; attempt < 10 && !_held; ++attempt) {
            for (int i = 0; i < 10000; ++i) {
                char digits[8];
                std::snprintf(digits, sizeof digits, "%06d", i);
                const int fd = ::open((folder / (leftover + digits)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    ::close(fd);
                }
            }
            _pid = ::fork();
            if (_pid == 0) {
                host::removeAtomicWriteLeftovers((folder / "any").string());
                ::_exit(0);
            }
            if (waitUntilHeld() && ::kill(_pid, SIGSTOP) == 0) {
                int status = 0;
                ::waitpid(_pid, &status, WUNTRACED);
                _held = WIFSTOPPED(status) && exclusiveHolderOf(folder) == _pid;
            }
            if (!_held) {
                letGo();
            }
        }
    }
    ~FolderHolder() { letGo(); }
    FolderHolder(const FolderHolder&) = delete;
    FolderHolder& operator=(const FolderHolder&) = delete;

    bool held() const { return _held && exclusiveHolderOf(_folder) == _pid; }

    // Returns once the holder has ended, or gone on to the end of its sweep.
    void letGo()
    {
        if (_pid <= 0) {
            return;
        }
        if (_kind == Kind::flockTool) {
            ::kill(-_pid, SIGKILL);
        } else {
            ::kill(_pid, SIGCONT);
        }
        int status = 0;
        while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
        }
        _pid = -1;
    }

private:
    // Until the holder holds the folder; false once it has ended without, or far past the time
    // it takes.
    bool waitUntilHeld()
    {
        for (int i = 0; i < 300000 && _pid > 0; ++i) {
            if (exclusiveHolderOf(_folder) == _pid) {
                return true;
            }
            int status = 0;
            if (::waitpid(_pid, &status, WNOHANG) == _pid) {
                _pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }

    Kind _kind;
    fs::path _folder;
    pid_t _pid = -1;
    bool _held = false;
};
#endif

// Another process holding the folder's lock exclusive (flock(1), or a sweep of 10,000 leftovers
// stopped halfway) holds no write there: ours, and those of other processes held where a sweep
// could take their temporary (made, and locked), go on without the lock. Once the folder is let
// go, the next write's sweep takes the leftover of a write killed meanwhile and neither of the
// temporaries of those still under way, which then write their files.
TEST_F(FileManagerTest, AFolderHeldByAnotherProcessHoldsNoWrite)
{
#ifdef NDEBUG
    GTEST_SKIP() << "this build has NDEBUG, so the atomic write has no seams";
#else
    const std::string probe = killedwrite::leaveBeside(at("probe").string());
    ASSERT_FALSE(probe.empty());
    fs::remove(probe);
    const std::string form = fs::path(probe).filename().string();
    const std::set<std::string> files = {"save.xml", "f1", "other"};
    for (const FolderHolder::Kind kind : {FolderHolder::Kind::flockTool, FolderHolder::Kind::stoppedSweep}) {
        SCOPED_TRACE(kind == FolderHolder::Kind::flockTool ? "flock -x on the folder" : "a sweep stopped halfway");
        FolderHolder holder(kind, scratch.path(), form.substr(0, form.size() - 6));
        ASSERT_TRUE(holder.held()) << "the folder was never held";
        const auto madeSince = [this](const std::set<std::string>& before) {
            std::set<std::string> made;
            for (const std::string& name : scratch.names()) {
                if (!before.count(name)) {
                    made.insert(name);
                }
            }
            return made;
        };
        const std::set<std::string> before = scratch.names();
        HeldWrite made(true, "atomic-write.lock", at("save.xml").string(), "made");
        ASSERT_TRUE(made.reached()) << "a write waited for the folder";
        HeldWrite locked(true, "atomic-write.temporary", at("f1").string(), "locked");
        ASSERT_TRUE(locked.reached()) << "a write waited for the folder";
        const std::set<std::string> underWay = madeSince(before);
        EXPECT_EQ(underWay.size(), 2u);
        const pid_t killed = ::fork();
        if (killed == 0) {
            host::seam::install("atomic-write.temporary", [] { ::raise(SIGKILL); });
            ::_exit(host::writeFileAtomically(at("other").string(), "killed") ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(killed, &status, 0), killed);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the killed write ended by itself";
        std::set<std::string> known = before;
        known.insert(underWay.begin(), underWay.end());
        EXPECT_EQ(madeSince(known).size(), 1u) << "the killed write's temporary";

        host::Error error;
        EXPECT_TRUE(host::writeFileAtomically(at("other").string(), "while held", &error)) << error.description;
        EXPECT_EQ(nettest::readFile(at("other")), "while held");
        EXPECT_TRUE(holder.held()) << "the folder was let go before the write returned";
        holder.letGo();
        EXPECT_TRUE(host::writeFileAtomically(at("other").string(), "let go", &error)) << error.description;
        for (const std::string& name : underWay) {
            EXPECT_TRUE(fs::exists(at(name.c_str()))) << "a sweep took the temporary of a write under way";
        }
        EXPECT_TRUE(made.finish()) << "the write held with its temporary made failed";
        EXPECT_TRUE(locked.finish()) << "the write held with its temporary locked failed";
        EXPECT_EQ(nettest::readFile(at("save.xml")), "made");
        EXPECT_EQ(nettest::readFile(at("f1")), "locked");
        EXPECT_EQ(nettest::readFile(at("other")), "let go");
        EXPECT_EQ(scratch.names(), files) << "the killed write's leftover, or the stopped sweep's, is still there";
    }
#endif
}

// A folder its owner may write but not list (0300) takes writes as any other: new files and
// replaced ones, whole or in pieces, with nothing left beside them. Root lists every folder, so
// a test run as root makes its writes as nobody.
TEST_F(FileManagerTest, AFolderThatCannotBeListedStillTakesWrites)
{
    const fs::path folder = at("unlisted");
    fs::create_directory(folder);
    nettest::writeFile(folder / "old.xml", "old");
    const uid_t nobody = 65534;
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(said[0]);
        std::string failures;
        // Into the folder first: the path to it may not be open to nobody.
        if (::chdir(folder.c_str()) != 0 ||
            (root && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))) {
            failures = "could not become the folder's owner alone";
        } else if (DIR* listed = ::opendir(".")) {
            ::closedir(listed);
            failures = "the folder can be listed";
        }
        host::Error error;
        const auto check = [&](bool done, const char* what) {
            if (failures.empty() && !done) {
                failures = std::string(what) + ": " + error.description;
            }
        };
        check(host::writeFileAtomically("new.xml", "new", &error), "a new file");
        check(host::writeFileAtomically("old.xml", "replaced", &error), "a file replaced");
        host::AtomicFileWriter pieces;
        check(pieces.open("pieces.bin", &error) && pieces.append("in ", 3, &error) &&
                  pieces.append("pieces", 6, &error) && pieces.commit(&error),
              "a file in pieces");
        const ssize_t written = ::write(said[1], failures.data(), failures.size());
        ::_exit(written == static_cast<ssize_t>(failures.size()) ? 0 : 1);
    }
    ::close(said[1]);
    std::string failures;
    char buffer[256];
    for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);) {
        failures.append(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    }
    ::close(said[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    EXPECT_EQ(failures, "");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(nettest::readFile(folder / "new.xml"), "new");
    EXPECT_EQ(nettest::readFile(folder / "old.xml"), "replaced");
    EXPECT_EQ(nettest::readFile(folder / "pieces.bin"), "in pieces");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"new.xml", "old.xml", "pieces.bin"}));
}

// A write keeps the permissions of the file it replaces, whatever the umask; a new file gets
// what the umask leaves of 0666, as any file made here does.
TEST_F(FileManagerTest, AWrittenFileKeepsItsPermissionsAndANewOneFollowsTheUmask)
{
    struct Case {
        mode_t umask;
        mode_t replaced; // 0: no file before
        mode_t expected;
    };
    const Case cases[] = {
        {022, 0, 0644}, {077, 0, 0600}, {022, 0600, 0600}, {077, 0644, 0644}, {077, 0640, 0640}, {022, 0444, 0444},
    };
    const auto octal = [](mode_t mode) {
        char text[16];
        std::snprintf(text, sizeof text, "0%03o", static_cast<unsigned>(mode));
        return std::string(text);
    };
    const mode_t original = ::umask(022);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("umask " + octal(c.umask) + ", replacing " + (c.replaced != 0 ? octal(c.replaced) : "nothing"));
        const std::string file = at(("f" + std::to_string(index++)).c_str()).string();
        if (c.replaced != 0) {
            nettest::writeFile(file, "old");
            ASSERT_EQ(::chmod(file.c_str(), c.replaced), 0);
        }
        ::umask(c.umask);
        host::Error error;
        EXPECT_TRUE(host::writeFileAtomically(file, "new", &error)) << error.description;
        ::umask(022);
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(octal(info.st_mode & 07777), octal(c.expected));
        EXPECT_EQ(nettest::readFile(file), "new");
    }
    ::umask(original);
}

// Bytes that come in pieces replace the file only once committed; a writer given up on, or
// whose commit fails, leaves the file as it was and nothing beside it.
TEST_F(FileManagerTest, AStreamedWriteReplacesTheFileOnlyWhenCommitted)
{
    const std::string file = at("upload.bin").string();
    nettest::writeFile(file, "old");
    const fs::perms oldPermissions = fs::status(file).permissions();
    const auto only = [this](const std::set<std::string>& names) {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(scratch.path())) {
            found.insert(entry.path().filename().string());
        }
        return found == names;
    };
    host::Error error;
    {
        host::AtomicFileWriter writer;
        ASSERT_TRUE(writer.open(file, &error)) << error.description;
        ASSERT_TRUE(writer.append("ne", 2, &error));
        EXPECT_EQ(nettest::readFile(file), "old");
    }
    EXPECT_EQ(nettest::readFile(file), "old");
    EXPECT_TRUE(only({"upload.bin"})) << "a writer destroyed uncommitted leaves nothing";

    host::AtomicFileWriter writer;
    ASSERT_TRUE(writer.open(file, &error));
    writer.discard();
    EXPECT_TRUE(only({"upload.bin"}));
    ASSERT_TRUE(writer.open(file, &error));
    ASSERT_TRUE(writer.append("ne", 2, &error) && writer.append("w", 1, &error));
    ASSERT_TRUE(writer.flush(&error));
    ASSERT_TRUE(writer.commit(&error)) << error.description;
    EXPECT_EQ(nettest::readFile(file), "new");
    EXPECT_EQ(fs::status(file).permissions(), oldPermissions) << "the replaced file's permissions are kept";
    EXPECT_TRUE(only({"upload.bin"}));

    // A folder at the name: the rename fails, after the data went to disk.
    fs::create_directory(at("shelf"));
    ASSERT_TRUE(writer.open(at("shelf").string(), &error));
    ASSERT_TRUE(writer.append("x", 1, &error) && writer.flush(&error));
    EXPECT_FALSE(writer.commit(&error));
    EXPECT_EQ(error.code, EISDIR);
    writer.discard();
    EXPECT_TRUE(only({"upload.bin", "shelf"}));
    EXPECT_FALSE(writer.append("x", 1, &error)) << "nothing is open after a discard";
}

TEST_F(FileManagerTest, BackupExclusion)
{
    nettest::writeFile(at("f"), "x");
    host::Error error;
    EXPECT_TRUE(host::setExcludedFromBackup(at("f").string(), &error)) << error.description;
    EXPECT_FALSE(host::setExcludedFromBackup(at("missing").string(), &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(error.description.empty());
}

} // namespace
