// A file named after what it holds, in a folder other runs share: what is found under its name
// is used only when it holds exactly those bytes, and the family's stale files go.
#include "host/NetTestSupport.h"
#include "host/ScratchDir.h"
#include "host/storage/ContentNamedFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// 23 bytes; the cases below vary the length and the bytes separately.
const std::string kContents = "[general]\ndrivers=wave\n";

// Sets a file's (or a link's own) modification time to `age` ago.
void makeOld(const fs::path& path, std::chrono::seconds age)
{
    // Whole seconds are enough here, as the ages used are hours.
    const auto then = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - age);
    const struct timespec times[2] = {{then, 0}, {then, 0}};
    // Without AT_SYMLINK_NOFOLLOW a link's target would be aged and the link itself would stay
    // fresh. A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct stat lstatOf(const fs::path& path)
{
    // Zeroed so that a missing file gives inode 0, which differs from that of the file placed
    // afterwards.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

class ContentNamedFileTest : public ::testing::Test {
protected:
    // Places kContents in `dir` (made first) and returns the path it names.
    std::string place(const fs::path& dir)
    {
        fs::create_directories(dir);
        std::string path;
        host::Error error;
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
        EXPECT_TRUE(host::placeContentNamedFile(dir.string(), "alsoft-", ".conf", kContents, &path, &error))
            << error.description;
        return path;
    }
    ScratchDir scratch;
};

} // namespace

TEST_F(ContentNamedFileTest, WhatLiesUnderTheNameIsUsedOnlyWhenItHoldsExactlyTheBytes)
{
    // The name is learnt from a real placement in another folder. It can be planted in each case's
    // folder because it depends on the contents and not on the folder, which the comparison with
    // place(dir) below confirms.
    const std::string name = fs::path(place(scratch.path() / "first")).filename().string();
    ASSERT_EQ(name.rfind("alsoft-", 0), 0u) << name;
    ASSERT_EQ(fs::path(name).extension(), ".conf");
    const fs::path elsewhere = scratch.path() / "elsewhere.conf";
    nettest::writeFile(elsewhere, kContents);

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        // Whether the planted file itself must survive, judged by its inode number.
        bool keptAsItIs;
    };
    // Each wrong file defeats a weaker check: 23 x's pass one of length alone, the longer file
    // passes one that stops after 23 bytes, and the first 9 bytes, "[general]", pass one that
    // compares only what is there.
    const Case cases[] = {
        {"nothing", [](const fs::path&) {}, false},
        {"other bytes of the same length",
         [](const fs::path& at) { nettest::writeFile(at, std::string(kContents.size(), 'x')); }, false},
        {"the bytes and more", [](const fs::path& at) { nettest::writeFile(at, kContents + "[wave]\n"); }, false},
        {"the start of the bytes", [](const fs::path& at) { nettest::writeFile(at, kContents.substr(0, 9)); }, false},
        {"a link to a file holding the bytes", [&](const fs::path& at) { fs::create_symlink(elsewhere, at); }, false},
        {"the bytes", [](const fs::path& at) { nettest::writeFile(at, kContents); }, true},
        {"the bytes, untouched for an hour",
         [](const fs::path& at) {
             nettest::writeFile(at, kContents);
             makeOld(at, std::chrono::hours(1));
         },
         true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, "1" to "7", so that the count of entries at the end sees only
        // what this case left.
        const fs::path dir = scratch.path() / std::to_string(++index);
        fs::create_directories(dir);
        c.plant(dir / name);
        const struct stat before = lstatOf(dir / name);
        EXPECT_EQ(place(dir), (dir / name).string());
        const struct stat after = lstatOf(dir / name);
        // lstat does not follow links, so a link left in place fails here although reading through
        // it would give the right bytes.
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_EQ(nettest::readFile(dir / name), kContents);
        // The same inode means the planted file was kept, a different one that another file took
        // its name. With nothing planted, the number before is 0.
        EXPECT_EQ(after.st_ino == before.st_ino, c.keptAsItIs);
        // For the file aged by an hour this means its time was renewed: 3600 seconds ago is far
        // outside the 60 allowed, while its inode must stay the same.
        EXPECT_GT(after.st_mtime, std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) - 60)
            << "fresh, so that another run does not take it for stale";
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary left";
    }
    EXPECT_EQ(nettest::readFile(elsewhere), kContents) << "a link is replaced, not written through";
}

TEST_F(ContentNamedFileTest, StaleFilesOfTheFamilyGoAndEverythingElseStays)
{
    const fs::path dir = scratch.path() / "caches";
    fs::create_directories(dir);
    const auto plant = [&](const std::string& name, bool old) {
        nettest::writeFile(dir / name, "old " + name);
        if (old) {
            // Aged after the write, which would otherwise set the time back to now.
            makeOld(dir / name, std::chrono::hours(2));
        }
    };
    plant("alsoft-123.conf", true);
    // The largest unsigned 64-bit number, 20 digits long, still counts as a digest.
    plant("alsoft-18446744073709551615.conf", true);
    fs::create_symlink(dir / "alsoft-123.conf", dir / "alsoft-77.conf");
    // The link is aged itself, so it goes as a stale member of the family in its own right.
    makeOld(dir / "alsoft-77.conf", std::chrono::hours(2));
    plant("alsoft-456.conf", false);         // another run has just written it
    plant("alsoft-12.conf.Xa81bQ", true);    // another run's temporary
    plant("alsoft-1x.conf", true);           // not a digest
    plant("alsoft-.conf", true);
    plant("alsoft.conf", true);
    plant("alsoft-9.pem", true);             // another family
    plant("video-trust-9.conf", true);
    fs::create_directories(dir / "alsoft-5.conf"); // folders are never the family's
    // Made old so that its age cannot be the reason it stays.
    makeOld(dir / "alsoft-5.conf", std::chrono::hours(2));

    // Placing the file is also what sweeps the folder, so everything has to be planted before this
    // call.
    const std::string placed = fs::path(place(dir)).filename().string();
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) {
        left.insert(entry.path().filename().string());
    }
    // Three planted names are gone: the two old files with numeric digests and the old link. The
    // fresh alsoft-456.conf stays for its age, the others for their name or for being a folder.
    EXPECT_EQ(left, (std::set<std::string>{placed, "alsoft-456.conf", "alsoft-12.conf.Xa81bQ", "alsoft-1x.conf",
                                           "alsoft-.conf", "alsoft.conf", "alsoft-9.pem", "video-trust-9.conf",
                                           "alsoft-5.conf"}));
}

TEST_F(ContentNamedFileTest, AFolderThatCannotTakeTheFileFailsWithItsError)
{
    nettest::writeFile(scratch.path() / "caches", "a file, not a folder");
    std::string path;
    host::Error error;
    EXPECT_FALSE(host::placeContentNamedFile((scratch.path() / "caches").string(), "alsoft-", ".conf", kContents,
                                             &path, &error));
    // The path is filled in even when the call fails, so it can still be reported.
    EXPECT_EQ(path.rfind((scratch.path() / "caches").string() + "/alsoft-", 0), 0u) << path;
    EXPECT_EQ(error.domain, "posix");
    // A regular file stands where the folder should be, and a path leading through it gives
    // ENOTDIR.
    EXPECT_EQ(error.code, ENOTDIR);
}
