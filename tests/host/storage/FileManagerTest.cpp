// The file manager's removal (never through links), moves, atomic swap, copies, atomic writes
// and backup exclusion, each with its error.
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
// next write of that file removes it, and nothing else: not a write still under way, not a file,
// folder or link of a name a temporary would not have, nor one beside another file.
TEST_F(FileManagerTest, AnAtomicWriteRemovesTheTemporariesOfKilledOnes)
{
#ifdef NDEBUG
    GTEST_SKIP() << "this build has NDEBUG, so the atomic write has no seams";
#else
    const std::string file = at("w").string();
    auto temporaries = [this] {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(scratch.path())) {
            const std::string name = entry.path().filename().string();
            if (name.size() == 8 && name.rfind("w.", 0) == 0) {
                found.insert(name);
            }
        }
        return found;
    };
    const char* const kept[] = {"w.Ab12C", "w.Ab12Cde", "w.Ab_2Cd", "ww.Ab12Cd", "x.Ab12Cd", "w.Ab12Cd.x"};
    for (const char* name : kept) {
        nettest::writeFile(at(name), "kept");
    }
    fs::create_directory(at("w.Dir123"));
    nettest::writeFile(at("target"), "target");
    fs::create_symlink(at("target"), at("w.Lnk123"));
    const std::set<std::string> others = temporaries();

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
        EXPECT_EQ(temporaries().size(), others.size() + 1) << "the kill leaves its own, the write before it none";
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
    EXPECT_EQ(nettest::readFile(at("w")), "parent");
    EXPECT_EQ(temporaries().size(), others.size() + 1) << "only the held writer's temporary is left";
    ASSERT_EQ(::write(release[1], &sign, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(held, &status, 0), held);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the held write failed";
    ::close(reached[0]);
    ::close(release[1]);
    EXPECT_EQ(nettest::readFile(at("w")), "child");
    EXPECT_EQ(temporaries(), others);
    for (const char* name : kept) {
        EXPECT_EQ(nettest::readFile(at(name)), "kept") << name;
    }
    EXPECT_TRUE(fs::is_directory(at("w.Dir123")));
    EXPECT_TRUE(fs::is_symlink(at("w.Lnk123")));
    EXPECT_EQ(nettest::readFile(at("target")), "target");
#endif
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
