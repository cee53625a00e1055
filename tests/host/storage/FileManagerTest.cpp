// The file manager's removal (never through links), moves, atomic swap, copies, atomic writes
// and backup exclusion, each with its error.
#include "host/NetTestSupport.h"
#include "host/ScratchDir.h"
#include "host/storage/FileManager.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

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
