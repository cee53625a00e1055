/*
 * Checks resource lookup, Info.plist reading and the storage directories against a scratch folder.
 * The fixture builds a small bundle and points HOST_BUNDLE and HOST_HOME at scratch paths, so a
 * test starts with the directory taken from the environment. Tests that need another bundle write
 * it first and then call setBundleDirectory, whose override wins over the variable until it is
 * dropped. Later lookups, the identifier and, without HOST_HOME, the storage paths all follow from
 * that current directory.
 */
#include "host/storage/Bundle.h"
#include "host/storage/Directories.h"

#include "host/EnvOverride.h"
#include "host/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

class BundleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(root() / "sounds" / "w1600");
        fs::create_directories(root() / "fonts");
        std::ofstream(root() / "a.png") << "a";
        std::ofstream(root() / "sounds" / "w1600" / "hit.mp3") << "hit";
        std::ofstream(root() / "fonts" / "Arial.ttf") << "font";
        env.set("HOST_BUNDLE", root().string());
        env.set("HOST_HOME", (scratch.path() / "home").string());
    }
    // The override is held by the host code, not by the fixture, so left set it would hide
    // HOST_BUNDLE from the next test in this process.
    void TearDown() override { host::setBundleDirectory(""); }

    fs::path root() const { return scratch.path() / "Bundle"; }

    ScratchDir scratch;
    EnvOverride env;
};

} // namespace

TEST_F(BundleFixture, FindsResourcesByNameTypeAndSubdirectory)
{
    const std::string base = root().string();
    // A type is joined with a dot ("a" and "png" find a.png), a trailing slash on the subdirectory
    // is not doubled, and folders are found as files are. Letter case counts, so arial.ttf does
    // not match Arial.ttf, and hit.mp3 is not found from "sounds" because lookup does not descend
    // into w1600.
    const struct {
        const char* name;
        const char* type;
        const char* subdirectory;
        std::string expected;
    } cases[] = {
        {"a.png", "", "", base + "/a.png"},
        {"a", "png", "", base + "/a.png"},
        {"hit.mp3", "", "sounds/w1600/", base + "/sounds/w1600/hit.mp3"},
        {"hit.mp3", "", "sounds/w1600", base + "/sounds/w1600/hit.mp3"},
        {"w1600", "", "sounds", base + "/sounds/w1600"},
        {"sounds/w1600", "", "", base + "/sounds/w1600"},
        {"arial.ttf", "", "fonts", ""},
        {"hit.mp3", "", "sounds", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::bundleResource(c.name, c.type, c.subdirectory), c.expected)
            << c.subdirectory << " " << c.name;
    }
}

TEST_F(BundleFixture, DirectoryComesFromTheOverrideThenTheEnvironment)
{
    EXPECT_EQ(host::bundleDirectory(), root().string());
    fs::path other = scratch.path() / "Other";
    fs::create_directories(other);
    host::setBundleDirectory(other.string());
    EXPECT_EQ(host::bundleDirectory(), other.string());
    // a.png lies only in the environment's bundle, so finding nothing shows that an override
    // replaces that folder rather than being searched before it.
    EXPECT_EQ(host::bundleResource("a.png"), "");
    host::setBundleDirectory("");
    EXPECT_EQ(host::bundleDirectory(), root().string());

    env.unset("HOST_BUNDLE");
    EXPECT_EQ(fs::path(host::bundleDirectory()).filename(), "Resources");
    EXPECT_TRUE(fs::path(host::bundleDirectory()).is_absolute());
}

TEST_F(BundleFixture, InfoDictionaryAndIdentifier)
{
    // SetUp writes no Info.plist, and the result is still a dictionary.
    EXPECT_EQ(host::bundleInfo().type(), host::plist::Type::Dict);
    EXPECT_EQ(host::bundleIdentifier(), "test_host_storage_BundleTest") << "no Info.plist: the program's name";

    fs::path withInfo = scratch.path() / "WithInfo";
    fs::create_directories(withInfo);
    std::ofstream(withInfo / "Info.plist")
        << "<?xml version=\"1.0\"?><plist><dict><key>CFBundleIdentifier</key>"
           "<string>com.example.quiz</string><key>CFBundleShortVersionString</key>"
           "<string>1.4</string></dict></plist>";
    // The first bundle's info has already been read above, so the answers below hold only if a
    // change of directory is noticed.
    host::setBundleDirectory(withInfo.string());
    EXPECT_EQ(host::bundleIdentifier(), "com.example.quiz");
    EXPECT_EQ(host::bundleInfo().find("CFBundleShortVersionString")->stringValue(), "1.4");
}

TEST_F(BundleFixture, DirectoriesLiveBelowHostHome)
{
    const std::string home = (scratch.path() / "home").string();
    EXPECT_EQ(host::documentsDirectory(), home + "/Documents");
    EXPECT_EQ(host::cachesDirectory(), home + "/Library/Caches");
    EXPECT_EQ(host::preferencesDirectory(), home + "/Library/Preferences");
    // SetUp names the home folder but never creates it, so these exist only because the calls
    // above made them.
    for (const char* sub : {"Documents", "Library/Caches", "Library/Preferences"}) {
        EXPECT_TRUE(fs::is_directory(fs::path(home) / sub)) << sub;
    }
}

TEST_F(BundleFixture, WithoutHostHomeTheXdgDirectoriesHoldThem)
{
    fs::path withInfo = scratch.path() / "WithInfo";
    fs::create_directories(withInfo);
    std::ofstream(withInfo / "Info.plist")
        << "{ CFBundleIdentifier = com.example.quiz; }";
    // The identifier read from this bundle becomes a folder of its own below the XDG bases; below
    // HOST_HOME it does not appear in the paths.
    host::setBundleDirectory(withInfo.string());
    const fs::path data = scratch.path() / "data", cache = scratch.path() / "cache";
    env.unset("HOST_HOME");
    // Keeps the home fallback tested at the end inside the scratch folder instead of the real
    // user's home.
    env.set("HOME", (scratch.path() / "user").string());
    env.set("XDG_DATA_HOME", data.string());
    env.set("XDG_CACHE_HOME", cache.string());
    EXPECT_EQ(host::documentsDirectory(), (data / "com.example.quiz/Documents").string());
    EXPECT_EQ(host::preferencesDirectory(),
              (data / "com.example.quiz/Library/Preferences").string());
    EXPECT_EQ(host::cachesDirectory(), (cache / "com.example.quiz").string());

    // A relative XDG value is not a base directory: the home fallbacks apply.
    env.set("XDG_CACHE_HOME", "relative");
    EXPECT_EQ(host::cachesDirectory(), (scratch.path() / "user/.cache/com.example.quiz").string());
    EXPECT_TRUE(fs::is_directory(scratch.path() / "user/.cache/com.example.quiz"));
}
