// The zip unpacker's refusals: each crafted archive fails as a whole, writes nothing outside the
// target folder and leaves nothing of what it began; plain archives unpack exactly.
#include "host/CraftedArchives.h"
#include "host/NetTestSupport.h"
#include "host/ScratchDir.h"
#include "host/ZipWriter.h"
#include "host/storage/ZipArchive.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> tree(const fs::path& root)
{
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        names.push_back(fs::relative(it->path(), root).string() + (it->is_symlink() ? "@" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ZipArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(folder());
        nettest::writeFile(scratch.path() / "outside", "canary");
    }
    fs::path folder() const { return scratch.path() / "stage" / "inner"; }

    bool unpack(const std::string& bytes, host::UnzipOptions options = {}, std::vector<std::string>* top = nullptr)
    {
        const fs::path archive = folder() / "pack.zip";
        nettest::writeFile(archive, bytes);
        options.reservedNames = {"pack.zip"};
        options.reservedPrefix = ".kite-download-";
        reason.clear();
        const bool ok = host::unzipArchive(archive.string(), folder().string(), options, top, &reason);
        fs::remove(archive);
        return ok;
    }

    ScratchDir scratch;
    std::string reason;
};

TEST_F(ZipArchiveTest, PlainArchivesUnpackExactly)
{
    const std::string plist = "<plist>" + std::string(5000, 'x') + "</plist>";
    const std::string png = nettest::noise(7000);
    ZipWriter zip;
    zip.directory("cat/").file("cat/sheet0.plist", plist, true).file("cat/sheet0.png", png);
    zip.file("./dog//sheet0.png", png).file("top.txt", "t");
    ZipWriter::Entry dos;
    dos.name = "dos.txt";
    dos.data = "d";
    dos.unixMode = 0;
    zip.add(dos);
    std::vector<std::string> top;
    ASSERT_TRUE(unpack(zip.bytes(), {}, &top)) << reason;
    EXPECT_EQ(nettest::readFile(folder() / "cat/sheet0.plist"), plist);
    EXPECT_EQ(nettest::readFile(folder() / "cat/sheet0.png"), png);
    EXPECT_EQ(nettest::readFile(folder() / "dog/sheet0.png"), png);
    EXPECT_EQ(tree(folder()), (std::vector<std::string>{"cat", "cat/sheet0.plist", "cat/sheet0.png", "dog",
                                                        "dog/sheet0.png", "dos.txt", "top.txt"}));
    EXPECT_EQ(top, (std::vector<std::string>{"cat", "dog", "top.txt", "dos.txt"}));
}

TEST_F(ZipArchiveTest, CraftedArchivesAreRefusedWhole)
{
    for (const crafted::Archive& c : crafted::refused()) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(unpack(c.bytes));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_TRUE(tree(folder()).empty()) << "nothing of the failed unpack remains";
        EXPECT_EQ(tree(scratch.path()), (std::vector<std::string>{"outside", "stage", "stage/inner"}));
        EXPECT_EQ(nettest::readFile(scratch.path() / "outside"), "canary");
    }
}

TEST_F(ZipArchiveTest, SizeCapAndFailedWritesUndoTheUnpack)
{
    const std::string big = ZipWriter().file("a/x", "x").file("a/big", std::string(100000, 'z'), true).bytes();
    host::UnzipOptions capped;
    capped.maxBytes = 50000;
    EXPECT_FALSE(unpack(big, capped));
    EXPECT_NE(reason.find("size limit"), std::string::npos) << reason;
    EXPECT_TRUE(tree(folder()).empty());

    // A name that exists already is never overwritten.
    fs::create_directories(folder() / "a");
    nettest::writeFile(folder() / "a" / "x", "mine");
    EXPECT_FALSE(unpack(big));
    EXPECT_EQ(nettest::readFile(folder() / "a" / "x"), "mine");
}

} // namespace
