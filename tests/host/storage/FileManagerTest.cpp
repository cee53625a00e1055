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
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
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

    // Waits until the write is at its step; false when it ended without coming there.
    bool reached()
    {
        char sign = 0;
        return ::read(_reached[0], &sign, 1) == 1;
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
