// The file manager's removal (never through links), moves, atomic swap, copies, atomic writes
// and backup exclusion, each with its error.
#include "host/KilledWriteLeftover.h"
#include "host/NetTestSupport.h"
#include "host/ScratchDir.h"
#include "host/app/TestSeam.h"
#include "host/storage/FileManager.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FileManagerTest : public ::testing::Test {
protected:
    fs::path at(const char* name) const { return scratch.path() / name; }
    ScratchDir scratch;
};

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
    for (const char* step : {"atomic-write.temporary", "atomic-write.rename"}) {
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

// Bytes that come in pieces replace the file only once committed; a writer given up on, or
// whose commit fails, leaves the file as it was and nothing beside it.
TEST_F(FileManagerTest, AStreamedWriteReplacesTheFileOnlyWhenCommitted)
{
    const std::string file = at("upload.bin").string();
    nettest::writeFile(file, "old");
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
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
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
