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

// Sorted names let a test compare a whole folder with one vector. The iterator runs with its
// default options, so it lists a link to a folder but does not descend into it.
std::vector<std::string> tree(const fs::path& root)
{
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        names.push_back(fs::relative(it->path(), root).string() + (it->is_symlink() ? "@" : ""));
    }
    // Directory iteration has no fixed order, and the tests compare with == against lists written
    // in sorted order.
    std::sort(names.begin(), names.end());
    return names;
}

// The target folder sits two levels down in the scratch folder and the canary file at its top. An
// entry that climbed out by "../../outside" would therefore land on the canary, where both its
// name and its contents are checked.
class ZipArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(folder());
        nettest::writeFile(scratch.path() / "outside", "canary");
    }
    fs::path folder() const { return scratch.path() / "stage" / "inner"; }

    // The archive is written into the target folder itself, under a name passed as reserved. The
    // options come by value, so setting the reserved names here does not change the caller's copy,
    // but it does replace any the caller put there.
    bool unpack(const std::string& bytes, host::UnzipOptions options = {}, std::vector<std::string>* top = nullptr)
    {
        const fs::path archive = folder() / "pack.zip";
        nettest::writeFile(archive, bytes);
        options.reservedNames = {"pack.zip"};
        options.reservedPrefix = ".kite-download-";
        // The reason is kept between calls in the fixture. Without this an earlier refusal's text
        // could satisfy a later check.
        reason.clear();
        const bool ok = host::unzipArchive(archive.string(), folder().string(), options, top, &reason);
        // Removed after success and failure alike, so that tree(folder()) shows only what the
        // unpacking left.
        fs::remove(archive);
        return ok;
    }

    ScratchDir scratch;
    std::string reason;
};

TEST_F(ZipArchiveTest, PlainArchivesUnpackExactly)
{
    // Entries past the unpacker's 256 KiB buffers as well.
    const std::string plist = "<plist>" + std::string(5000, 'x') + "</plist>";
    const std::string png = nettest::noise(7000);
    // This comes to 7 + 300,000 + 700,000 + 8 = 1,000,015 bytes and the next one to 600,000, both
    // above the 262,144 of one buffer, so neither file can be written in a single pass.
    const std::string large = "<plist>" + nettest::noise(300000) + std::string(700000, 'x') + "</plist>";
    const std::string largePng = nettest::noise(600000);
    ZipWriter zip;
    zip.directory("cat/").file("cat/sheet0.plist", plist, true).file("cat/sheet0.png", png);
    zip.file("cat/sheet1.plist", large, true).file("cat/sheet1.png", largePng);
    // The leading "./" and the doubled slash must drop out: the file is read back below as
    // dog/sheet0.png, and "dog" is its top-level name.
    zip.file("./dog//sheet0.png", png).file("top.txt", "t");
    ZipWriter::Entry dos;
    dos.name = "dos.txt";
    dos.data = "d";
    // An entry without Unix mode bits must still unpack as an ordinary file.
    dos.unixMode = 0;
    zip.add(dos);
    std::vector<std::string> top;
    ASSERT_TRUE(unpack(zip.bytes(), {}, &top)) << reason;
    EXPECT_EQ(nettest::readFile(folder() / "cat/sheet0.plist"), plist);
    EXPECT_EQ(nettest::readFile(folder() / "cat/sheet0.png"), png);
    EXPECT_EQ(nettest::readFile(folder() / "dog/sheet0.png"), png);
    EXPECT_EQ(nettest::readFile(folder() / "cat/sheet1.plist"), large);
    EXPECT_EQ(nettest::readFile(folder() / "cat/sheet1.png"), largePng);
    EXPECT_EQ(tree(folder()), (std::vector<std::string>{"cat", "cat/sheet0.plist", "cat/sheet0.png", "cat/sheet1.plist",
                                                        "cat/sheet1.png", "dog", "dog/sheet0.png", "dos.txt", "top.txt"}));
    // Top-level names come in archive order and once each: "cat" has five entries but one place in
    // the list, and top.txt stays ahead of dos.txt, unlike in the sorted tree above.
    EXPECT_EQ(top, (std::vector<std::string>{"cat", "dog", "top.txt", "dos.txt"}));
}

TEST_F(ZipArchiveTest, CraftedArchivesAreRefusedWhole)
{
    for (const crafted::Archive& c : crafted::refused()) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(unpack(c.bytes));
        // Matching the expected words keeps an archive that is refused for some other fault from
        // passing as this case.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_TRUE(tree(folder()).empty()) << "nothing of the failed unpack remains";
        // The first check looks only inside the target. This one covers the scratch folder from
        // its top, so a file dropped beside the target or in "stage" shows up too.
        EXPECT_EQ(tree(scratch.path()), (std::vector<std::string>{"outside", "stage", "stage/inner"}));
        // The tree holds names only, so an overwritten canary would be seen by its contents alone.
        EXPECT_EQ(nettest::readFile(scratch.path() / "outside"), "canary");
    }
}

TEST_F(ZipArchiveTest, SizeCapAndFailedWritesUndoTheUnpack)
{
    const std::string big = ZipWriter().file("a/x", "x").file("a/big", std::string(100000, 'z'), true).bytes();
    host::UnzipOptions capped;
    // The second entry's 100,000 bytes exceed this cap. The one-byte a/x would fit by itself, yet
    // it must not remain either.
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

TEST_F(ZipArchiveTest, ARefusalRemovesWhatItMadeAtAnyDepthAndNothingElse)
{
    // Makes an entry whose recorded checksum is off by one. The cases put it last, so the refusal
    // comes after good entries whose files and folders then have to be undone.
    auto bad = [](const std::string& name) {
        ZipWriter::Entry e;
        e.name = name;
        e.data = "damaged";
        e.crcDelta = 1;
        return e;
    };
    // Each list names a folder before the files in it, because the loop below creates them in that
    // order. Two cases fail on a damaged entry, the third on a/x, which exists already.
    const struct {
        const char* what;
        std::vector<std::string> existing; // folders end in "/"
        ZipWriter archive;
    } cases[] = {
        {"files in a folder that was there", {"a/", "a/mine"},
         ZipWriter().file("a/new.txt", "n").file("a/sub/deep/x", "x").file("top/y", "y").add(bad("z"))},
        {"a folder in one that was there", {"a/", "a/b/", "a/b/mine"},
         ZipWriter().file("a/b/new", "n").directory("a/b/c/").file("a/b/c/d/e", "e").add(bad("a/b/c/bad"))},
        {"a name that is there already", {"a/", "a/x"}, ZipWriter().file("a/new", "n").file("a/x", "theirs")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so each starts from a folder rebuilt from nothing.
        fs::remove_all(folder());
        fs::create_directories(folder());
        for (const std::string& name : c.existing) {
            if (name.back() == '/') {
                fs::create_directories(folder() / name);
            } else {
                nettest::writeFile(folder() / name, "mine");
            }
        }
        const std::vector<std::string> before = tree(folder());
        EXPECT_FALSE(unpack(c.archive.bytes()));
        // In the first case only "a" and "a/mine" may be left: a/new.txt, the a/sub/deep chain and
        // "top" go, while "a" stays because the unpacking did not make it.
        EXPECT_EQ(tree(folder()), before) << reason;
        for (const std::string& name : c.existing) {
            if (name.back() != '/') {
                // Equal trees would not reveal a replaced file; the third case tries to put
                // "theirs" over this "mine".
                EXPECT_EQ(nettest::readFile(folder() / name), "mine");
            }
        }
    }
}

// Archives made by Info-ZIP's zip and Python's zipfile unpack to what unzip unpacks from them.
TEST_F(ZipArchiveTest, ArchivesOtherToolsMakeUnpackAsUnzipUnpacksThem)
{
    const fs::path source = scratch.path() / "source";
    fs::create_directories(source / "d" / "e");
    nettest::writeFile(source / "a.txt", "hello\n");
    nettest::writeFile(source / "d" / "noise.bin", nettest::noise(20000));
    std::string lines;
    for (int i = 0; i < 3000; ++i) {
        lines += "line " + std::to_string(i) + "\n";
    }
    nettest::writeFile(source / "d" / "e" / "lines.txt", lines);
    // The zip commands walk folders and record this one, while the Python script writes files
    // only. What unzip makes of each archive decides whether the folder is expected.
    fs::create_directories(source / "empty");
    // zip -z reads the comment from its input, line by line: this makes 65,533 bytes, its most.
    const std::string longComment = "/usr/bin/python3 -c \"import sys; sys.stdout.write(('c' * 255 + '\\n') * 255)\"";
    // The script stops inside its inner loop: each case adds the loop body at twelve spaces and
    // the closing quote. Slicing with [2:] drops the "./" that os.walk('.') puts first, so
    // "./d/noise.bin" is stored as "d/noise.bin".
    const std::string zipfile = "/usr/bin/python3 -c \"import os, zipfile\nwith zipfile.ZipFile('../made.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                "    for d, _, files in sorted(os.walk('.')):\n"
                                "        for f in sorted(files):\n"
                                "            p = os.path.join(d, f)[2:]\n";
    const struct {
        const char* what;
        std::string command; // run in the source folder, making ../made.zip
    } cases[] = {
        {"zip", "zip -q -r ../made.zip ."},
        {"zip, Zip64 (-fz)", "zip -q -r -fz ../made.zip ."},
        {"zip, Zip64 stored (-fz -0)", "zip -q -r -fz -0 ../made.zip ."},
        {"zip, a 65,533-byte comment (-z)", longComment + " | zip -q -r -z ../made.zip ."},
        {"zipfile, a 65,535-byte comment", zipfile + "            z.write(p, p)\n    z.comment = b'c' * 65535\n\""},
        {"zipfile, Zip64 headers", zipfile + "            with open(p, 'rb') as i, z.open(p, 'w', force_zip64=True) as o:\n"
                                             "                o.write(i.read())\n\""},
    };
    const fs::path made = scratch.path() / "made.zip";
    const fs::path reference = scratch.path() / "reference";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // zip adds to an archive that exists instead of starting a new one, and unzip asks before
        // it overwrites files, so both leftovers must go before the next case.
        fs::remove(made);
        fs::remove_all(reference);
        fs::remove_all(folder());
        fs::create_directories(folder());
        ASSERT_EQ(std::system(("cd " + source.string() + " && " + c.command).c_str()), 0);
        ASSERT_EQ(std::system(("unzip -q " + made.string() + " -d " + reference.string()).c_str()), 0);
        // A refusal is recorded and the loop moves on, so one tool's archive does not hide the
        // results for the others.
        if (!unpack(nettest::readFile(made))) {
            ADD_FAILURE() << reason;
            continue;
        }
        const std::vector<std::string> names = tree(reference);
        EXPECT_EQ(tree(folder()), names);
        for (const std::string& name : names) {
            if (fs::is_regular_file(reference / name)) {
                EXPECT_EQ(nettest::readFile(folder() / name), nettest::readFile(reference / name)) << name;
            }
        }
    }
}

TEST_F(ZipArchiveTest, Zip64SizesComeFromTheExtraField)
{
    ZipWriter::Entry stored;
    stored.name = "a/stored.bin";
    stored.data = nettest::noise(5000);
    stored.zip64 = true;
    // Copying keeps the zip64 flag, so this entry has its sizes in the extra field as well, now
    // with compressed data.
    ZipWriter::Entry deflated = stored;
    deflated.name = "a/deflated.txt";
    deflated.data = std::string(30000, 'q');
    deflated.deflate = true;
    std::vector<std::string> top;
    ASSERT_TRUE(unpack(ZipWriter().add(stored).add(deflated).file("b", "b").bytes(), {}, &top)) << reason;
    EXPECT_EQ(nettest::readFile(folder() / "a/stored.bin"), stored.data);
    EXPECT_EQ(nettest::readFile(folder() / "a/deflated.txt"), deflated.data);
    EXPECT_EQ(top, (std::vector<std::string>{"a", "b"}));
    // The refusals below expect an empty folder, so the files of the successful unpacking are
    // cleared away first.
    fs::remove_all(folder() / "a");
    fs::remove(folder() / "b");

    // The downloader's cap: an entry declared past it is refused before anything is written, with
    // the cap in the reason.
    ZipWriter::Entry huge = deflated;
    // The declared size becomes 30,000 + 5,368,709,120 = 5,368,739,120 bytes, over the cap of
    // 4,294,967,296. The cast comes before the shift because 5 << 30 does not fit a 32-bit int.
    huge.sizeDelta = int64_t(5) << 30;
    host::UnzipOptions capped;
    capped.maxBytes = uint64_t(4) << 30;
    EXPECT_FALSE(unpack(ZipWriter().file("first", "1").add(huge).bytes(), capped));
    EXPECT_NE(reason.find("size limit of 4294967296 bytes"), std::string::npos) << reason;
    EXPECT_NE(reason.find("a/deflated.txt"), std::string::npos) << reason;
    EXPECT_TRUE(tree(folder()).empty());

    // Below the cap an entry past 4 GiB is read by its 64-bit size to the end of its data; this
    // one holds far less than it declares.
    ZipWriter::Entry past4GiB = deflated;
    // Adding 2^32 leaves the low 32 bits at 30,000, the true length. A reader that cut the size to
    // 32 bits would accept this entry; read in full it declares 4,294,997,296 bytes, the number
    // expected in the reason.
    past4GiB.sizeDelta = int64_t(1) << 32;
    capped.maxBytes = uint64_t(8) << 30;
    EXPECT_FALSE(unpack(ZipWriter().add(past4GiB).bytes(), capped));
    EXPECT_NE(reason.find("(30000 bytes of 4294997296 declared)"), std::string::npos) << reason;
    EXPECT_TRUE(tree(folder()).empty());

    ZipWriter::Entry damaged = stored;
    damaged.crcDelta = 1;
    EXPECT_FALSE(unpack(ZipWriter().add(damaged).bytes()));
    EXPECT_NE(reason.find("CRC"), std::string::npos) << reason;
    ZipWriter::Entry shorter = deflated;
    // Declares 30,010 bytes over data that inflates to 30,000, the small counterpart of the case
    // above.
    shorter.sizeDelta = 10;
    EXPECT_FALSE(unpack(ZipWriter().add(shorter).bytes()));
    EXPECT_NE(reason.find("declared"), std::string::npos) << reason;
    EXPECT_TRUE(tree(folder()).empty());
}

} // namespace
