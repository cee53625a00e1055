/*
 * Runs the FileUtils singleton against a small bundle tree and home folder built afresh in a
 * scratch directory for each test. Names go in relative, absolute or empty, and the expectations
 * pin which path the search paths, resolution entries, lookup dictionary and cache lead to. Later
 * tests read and write strings, raw blocks, property lists and zip entries, then list, rename and
 * remove things on the real file system. SetUp must finish before a test uses the files pointer,
 * and TearDown drops the singleton so that settings do not pass to the next test. The last test
 * uses a small subclass of its own instead of the singleton.
 */
#include "platform/FileUtils.h"

#include "host/BplistBuilder.h"
#include "host/EnvOverride.h"
#include "host/ScratchDir.h"
#include "host/storage/Bundle.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace kite;
namespace fs = std::filesystem;

namespace {

// An ofstream does not create missing directories, so the parents are made first. The stream is a
// temporary that closes at the end of its statement, so the text can be read back as soon as this
// returns.
void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The length comes from the vector, so zero bytes inside a binary property list are written like
// the others.
void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stream-buffer iterators skip no whitespace and do not stop at zero bytes, so the result can be
// compared byte for byte. A file that cannot be opened reads as an empty string.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The body is inserted unchecked, which lets a test pass a truncated element to get a malformed
// document.
std::string plistDocument(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

// A bundle tree and a home folder in a scratch directory, and a fresh file-access singleton.
class FileUtilsFixture : public ::testing::Test {
protected:
    // The tree and both environment variables are in place before the singleton is requested, so
    // whatever it reads on creation already points into the scratch directory.
    void SetUp() override
    {
        // a.png and sounds/hit.mp3 have a w1600 twin, while b.png and sounds/x.mp3 have none. The
        // first pair shows which variant wins, the second shows the fallback.
        writeText(bundle() / "a.png", "a");
        writeText(bundle() / "w1600" / "a.png", "a1600");
        writeText(bundle() / "b.png", "b");
        writeText(bundle() / "sounds" / "w1600" / "hit.mp3", "hit1600");
        writeText(bundle() / "sounds" / "hit.mp3", "hit");
        writeText(bundle() / "sounds" / "x.mp3", "x");
        writeText(bundle() / "extra" / "only-extra.txt", "extra");
        // "sub" exists only below w1600 and "plain" only at the bundle root, so directory lookups
        // have one hit for each resolution entry.
        fs::create_directories(bundle() / "w1600" / "sub");
        fs::create_directories(bundle() / "plain");
        env.set("HOST_BUNDLE", bundle().string());
        env.set("HOST_HOME", (scratch.path() / "home").string());
        files = FileUtils::getInstance();
        ASSERT_NE(files, nullptr);
    }
    // GoogleTest runs this before the fixture's members are destroyed, so the singleton goes while
    // the scratch tree and the environment overrides still exist.
    void TearDown() override { FileUtils::destroyInstance(); }

    fs::path bundle() const { return scratch.path() / "Bundle"; }
    std::string in(const std::string& relative) const { return (bundle() / relative).string(); }
    void useGameResolutionOrder() { files->setSearchResolutionsOrder({"w1600"}); }

    // Members are destroyed in reverse order, so the environment overrides end before the scratch
    // directory does. The files pointer is only borrowed: destroyInstance ends the object, and no
    // test may delete it.
    ScratchDir scratch;
    EnvOverride env;
    FileUtils* files = nullptr;
};

} // namespace

// ---- resolution ------------------------------------------------------------------------------

TEST_F(FileUtilsFixture, StartsWithTheEmptySearchPathAndResolutionEntry)
{
    // One empty entry means "no prefix", so a plain name is looked up directly in the bundle root.
    // The original list stays empty until a caller sets one.
    EXPECT_EQ(files->getSearchPaths(), std::vector<std::string>{""});
    EXPECT_EQ(files->getSearchResolutionsOrder(), std::vector<std::string>{""});
    EXPECT_TRUE(files->getOriginalSearchPaths().empty());
    EXPECT_EQ(files->fullPathForFilename("a.png"), in("a.png"));
}

TEST_F(FileUtilsFixture, GameResolutionOrderLooksInW1600BesideEachFileFirst)
{
    useGameResolutionOrder();
    // The entry gains its slash and an empty entry follows it, which is what lets files without a
    // w1600 twin still be found.
    EXPECT_EQ(files->getSearchResolutionsOrder(), (std::vector<std::string>{"w1600/", ""}));
    // The resolution entry goes between the directory and the file name: "sounds/hit.mp3" is tried
    // as sounds/ + w1600/ + hit.mp3, not as w1600/sounds/hit.mp3. only-extra.txt does exist, but
    // its folder is not a search path here, so it gives the empty string like a missing file.
    const std::pair<const char*, std::string> cases[] = {
        {"a.png", in("w1600/a.png")},
        {"b.png", in("b.png")},
        {"sounds/hit.mp3", in("sounds/w1600/hit.mp3")},
        {"sounds/x.mp3", in("sounds/x.mp3")},
        {"missing.png", ""},
        {"only-extra.txt", ""},
        {"", ""},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(files->fullPathForFilename(name), expected) << name;
    }
}

TEST_F(FileUtilsFixture, ResolutionOrderIsStoredWithSlashesAndOneEmptyEntry)
{
    // An empty entry is appended only when the given list has none. One that is already there
    // keeps its place, so {"", "hd"} tries the plain file before the hd one.
    const struct {
        std::vector<std::string> given;
        std::vector<std::string> stored;
    } cases[] = {
        {{}, {""}},
        {{"x", ""}, {"x/", ""}},
        {{"", "hd"}, {"", "hd/"}},
        {{"w1600"}, {"w1600/", ""}},
        {{"a/", "b"}, {"a/", "b/", ""}},
    };
    for (const auto& c : cases) {
        files->setSearchResolutionsOrder(c.given);
        EXPECT_EQ(files->getSearchResolutionsOrder(), c.stored);
    }
    // These calls build on the list left by the last table row, {"a/", "b/", ""}. The flag puts
    // "front/" at the head, while the default appends after the empty entry, and a repeated name
    // is stored twice.
    files->addSearchResolutionsOrder("front", true);
    files->addSearchResolutionsOrder("back");
    files->addSearchResolutionsOrder("back");
    EXPECT_EQ(files->getSearchResolutionsOrder(),
              (std::vector<std::string>{"front/", "a/", "b/", "", "back/", "back/"}));
}

TEST_F(FileUtilsFixture, CachesLiveUntilTheOrderChangesOrArePurged)
{
    useGameResolutionOrder();
    ASSERT_EQ(files->fullPathForFilename("a.png"), in("w1600/a.png"));
    // With the file gone, only a remembered answer can still name the w1600 path, so the next
    // check tells a cache hit from a new search.
    fs::remove(bundle() / "w1600" / "a.png");
    EXPECT_EQ(files->fullPathForFilename("a.png"), in("w1600/a.png")) << "cached after deletion";

    // The same stored list keeps the cache; adding an entry never clears it.
    files->setSearchResolutionsOrder({"w1600/", ""});
    files->addSearchResolutionsOrder("hd", true);
    EXPECT_EQ(files->fullPathForFilename("a.png"), in("w1600/a.png"));

    // "w1600" alone differs from the two stored entries: rebuilt, caches emptied.
    files->setSearchResolutionsOrder({"w1600"});
    EXPECT_EQ(files->fullPathForFilename("a.png"), in("a.png"));

    // The lookup just above cached the root path, so this deletion stays unseen until the purge
    // empties the cache.
    fs::remove(bundle() / "a.png");
    EXPECT_EQ(files->fullPathForFilename("a.png"), in("a.png"));
    files->purgeCachedEntries();
    EXPECT_EQ(files->fullPathForFilename("a.png"), "");
    // The lookup after the purge found nothing. Creating the file now, with no second purge, shows
    // that the failed search left no entry behind.
    writeText(bundle() / "a.png", "back");
    EXPECT_EQ(files->fullPathForFilename("a.png"), in("a.png")) << "misses are not cached";
}

TEST_F(FileUtilsFixture, SearchPathsRelativeAbsoluteAndTheDefaultRoot)
{
    const fs::path outside = scratch.path() / "outside";
    writeText(outside / "b.png", "outside b");
    // The original list keeps the strings as given. The working list adds slashes and ends with
    // the empty entry that stands for the bundle root.
    files->setSearchPaths({"extra", outside.string()});
    EXPECT_EQ(files->getOriginalSearchPaths(), (std::vector<std::string>{"extra", outside.string()}));
    EXPECT_EQ(files->getSearchPaths(),
              (std::vector<std::string>{"extra/", outside.string() + "/", ""}));
    // Search paths are tried in order: "extra/" is taken relative to the bundle, b.png is absent
    // there and so comes from the outside folder ahead of the bundle's own copy, and a.png falls
    // through to the root.
    EXPECT_EQ(files->fullPathForFilename("only-extra.txt"), in("extra/only-extra.txt"));
    EXPECT_EQ(files->fullPathForFilename("b.png"), (outside / "b.png").string());
    EXPECT_EQ(files->fullPathForFilename("a.png"), in("a.png"));

    // The root entry is given explicitly, so none is added and it stays first.
    files->setSearchPaths({"", "extra/"});
    EXPECT_EQ(files->getSearchPaths(), (std::vector<std::string>{"", "extra/"}));
    // Setting the original list again must give the same working list, without doubled slashes or
    // a second empty entry.
    files->setSearchPaths(files->getOriginalSearchPaths());
    EXPECT_EQ(files->getSearchPaths(), (std::vector<std::string>{"", "extra/"}));
}

TEST_F(FileUtilsFixture, AbsoluteNamesPassThroughWithoutExistenceTests)
{
    // An absolute name comes back unchanged even when no such file exists, so a non-empty path
    // from fullPathForFilename is no proof of existence. isFileExist does look at the disk.
    const std::string missing = (scratch.path() / "nowhere.png").string();
    EXPECT_EQ(files->fullPathForFilename(missing), missing);
    EXPECT_FALSE(files->isFileExist(missing));
    EXPECT_TRUE(files->isFileExist(in("a.png")));
    EXPECT_TRUE(files->isFileExist("sounds/x.mp3"));
    EXPECT_FALSE(files->isFileExist("sounds/none.mp3"));
    EXPECT_FALSE(files->isFileExist(""));
}

TEST_F(FileUtilsFixture, LookupDictionaryMapsNamesAndCachesUnderTheGivenName)
{
    ValueMap lookup{{"a.png", Value("b.png")}};
    files->setFilenameLookupDictionary(lookup);
    EXPECT_EQ(files->getNewFilename("a.png"), "b.png");
    EXPECT_EQ(files->getNewFilename("c.png"), "c.png");
    EXPECT_EQ(files->fullPathForFilename("a.png"), in("b.png"));
    // The cache entry is stored under the requested name "a.png", not the mapped one. With b.png
    // deleted, the old answer therefore still comes back for "a.png".
    fs::remove(bundle() / "b.png");
    EXPECT_EQ(files->fullPathForFilename("a.png"), in("b.png"));
    // The directory part of the second argument is joined to the mapped name. The bundle has no
    // fonts folder, so the result is a composed path and not a found file.
    EXPECT_EQ(files->fullPathFromRelativeFile("a.png", "fonts/x.fnt"), "fonts/b.png");
}

TEST_F(FileUtilsFixture, LookupDictionaryFileNeedsVersionOne)
{
    // Only the version number differs between the documents built here, so a refusal can be put
    // down to that number.
    auto lookupFile = [&](int version) {
        return plistDocument(
            "<dict><key>metadata</key><dict><key>version</key><integer>" + std::to_string(version) +
            "</integer></dict><key>filenames</key><dict><key>a.png</key><string>b.png</string>"
            "</dict></dict>");
    };
    writeText(bundle() / "lookup-v2.plist", lookupFile(2));
    writeText(bundle() / "lookup-v1.plist", lookupFile(1));
    writeText(bundle() / "no-metadata.plist", plistDocument("<dict><key>filenames</key><dict/></dict>"));
    // The three refused loads come before the good one. In the other order the mapping from
    // version 1 would already be there and would hide whether they had changed anything.
    files->loadFilenameLookupDictionaryFromFile("lookup-v2.plist");
    files->loadFilenameLookupDictionaryFromFile("no-metadata.plist");
    files->loadFilenameLookupDictionaryFromFile("missing.plist");
    EXPECT_EQ(files->getNewFilename("a.png"), "a.png");
    files->loadFilenameLookupDictionaryFromFile("lookup-v1.plist");
    EXPECT_EQ(files->getNewFilename("a.png"), "b.png");
}

TEST_F(FileUtilsFixture, NamesExtensionsAndRelativeFiles)
{
    // The extension runs from the last dot of the whole string and is lower-cased. "a.b.Tar" gives
    // ".tar", and a dot in a directory name counts too, so "dir.v2/file" gives ".v2/file".
    const std::pair<const char*, const char*> extensions[] = {
        {"x.PNG", ".png"}, {"dir.v2/file", ".v2/file"}, {"noext", ""}, {"a.b.Tar", ".tar"}};
    for (const auto& [path, extension] : extensions) {
        EXPECT_EQ(files->getFileExtension(path), extension) << path;
    }
    // The base file contributes only what stands up to its last slash. Without a slash, or with an
    // empty base, the name comes back alone.
    EXPECT_EQ(files->fullPathFromRelativeFile("x.png", "fonts/a.fnt"), "fonts/x.png");
    EXPECT_EQ(files->fullPathFromRelativeFile("x.png", "a.fnt"), "x.png");
    EXPECT_EQ(files->fullPathFromRelativeFile("x.png", ""), "x.png");
    EXPECT_TRUE(files->isAbsolutePath("/a"));
    EXPECT_FALSE(files->isAbsolutePath("a/b"));
    EXPECT_FALSE(files->isAbsolutePath(""));
}

TEST_F(FileUtilsFixture, DirectoriesResolveWithTheResolutionEntryBeforeTheName)
{
    useGameResolutionOrder();
    // For directories the entry is put in front of the whole name, w1600/ + sub, unlike files,
    // where it goes next to the file name.
    EXPECT_EQ(files->fullPathForDirectory("sub"), in("w1600/sub"));
    // A trailing slash on the request is dropped from the result. There is no w1600/plain, so the
    // empty entry supplies the match.
    EXPECT_EQ(files->fullPathForDirectory("plain/"), in("plain"));
    EXPECT_EQ(files->fullPathForDirectory("a.png"), "") << "a file is not a directory";
    EXPECT_EQ(files->fullPathForDirectory("nothing"), "");
    // As with files, an absolute directory name is returned without a look at the disk.
    // isDirectoryExist, further down, does check and rejects this same path.
    EXPECT_EQ(files->fullPathForDirectory("/abs/not/checked"), "/abs/not/checked");
    EXPECT_TRUE(files->isDirectoryExist("sub"));
    EXPECT_TRUE(files->isDirectoryExist(in("plain")));
    EXPECT_FALSE(files->isDirectoryExist(in("a.png")));
    EXPECT_FALSE(files->isDirectoryExist("/abs/not/checked"));
}

// ---- reading and writing ---------------------------------------------------------------------

TEST_F(FileUtilsFixture, ReadStatuses)
{
    writeText(bundle() / "empty.txt", "");
    // A relative name that resolves to nothing stops at NotFound. An absolute one skips that
    // search, so a missing file shows up only later, as ReadFailed. An empty file is Ok, which
    // keeps it distinct from a failure.
    const struct {
        std::string name;
        FileUtils::Status status;
        std::string contents;
    } cases[] = {
        {"", FileUtils::Status::NotFound, ""},
        {"missing.txt", FileUtils::Status::NotFound, ""},
        {"plain", FileUtils::Status::NotRegularFile, ""},
        {(scratch.path() / "absent.txt").string(), FileUtils::Status::ReadFailed, ""},
        {"sounds/x.mp3", FileUtils::Status::Ok, "x"},
        {"empty.txt", FileUtils::Status::Ok, ""},
    };
    for (const auto& c : cases) {
        // The adapter holds a pointer to this string, so the string is declared first and outlives
        // it. A new one for each case shows that a failed read leaves no bytes behind.
        std::string contents;
        ResizableBufferAdapter<std::string> buffer(&contents);
        EXPECT_EQ(files->getContents(c.name, &buffer), c.status) << c.name;
        EXPECT_EQ(contents, c.contents) << c.name;
    }
    // Root may open a file whatever its permission bits say, so the refusal can only be tested
    // under another user.
    if (::geteuid() != 0) {
        writeText(bundle() / "locked.txt", "secret");
        fs::permissions(bundle() / "locked.txt", fs::perms::none);
        std::string contents;
        ResizableBufferAdapter<std::string> buffer(&contents);
        EXPECT_EQ(files->getContents("locked.txt", &buffer), FileUtils::Status::OpenFailed);
    }
}

TEST_F(FileUtilsFixture, StringsDataAndRawBlocks)
{
    writeText(bundle() / "empty.txt", "");
    // The explicit length is needed because the constructor without it would stop at the embedded
    // zero and keep one byte instead of four.
    std::string binary("a\0b\xff", 4);
    writeText(bundle() / "bin.dat", binary);
    EXPECT_EQ(files->getStringFromFile("bin.dat"), binary);
    Data data = files->getDataFromFile("bin.dat");
    ASSERT_EQ(data.getSize(), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.getBytes()), 4), binary);
    // An empty file and a missing one both give null Data. A caller who must tell them apart needs
    // the status from getContents.
    EXPECT_TRUE(files->getDataFromFile("empty.txt").isNull());
    EXPECT_TRUE(files->getDataFromFile("missing").isNull());
    EXPECT_EQ(files->getStringFromFile("missing"), "");

    // The odd starting value shows that a failed call really sets the size to zero and does not
    // leave it untouched.
    ssize_t size = 99;
    EXPECT_EQ(files->getFileData("missing", "rb", &size), nullptr);
    EXPECT_EQ(size, 0);
    unsigned char* block = files->getFileData("bin.dat", "rb", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(block[3], 0xff);
    // The caller owns the returned block and must release it with free, not delete[].
    std::free(block);
}

TEST_F(FileUtilsFixture, WritesReportShortWritesAndFailedCloses)
{
    const fs::path target = scratch.path() / "out.bin";
    std::string withZeros("x\0y\0", 4);
    EXPECT_TRUE(files->writeStringToFile(withZeros, target.string()));
    EXPECT_EQ(readText(target), withZeros);
    // The target still holds four bytes from the write before, so an empty result shows that the
    // old contents are cut off.
    EXPECT_TRUE(files->writeStringToFile("", target.string()));
    EXPECT_EQ(readText(target), "");

    Data data;
    data.copy(reinterpret_cast<const unsigned char*>("data"), 4);
    EXPECT_TRUE(files->writeDataToFile(data, target.string()));
    EXPECT_EQ(readText(target), "data");
    // Missing parent directories are not created by a write, and in the next check a directory as
    // the target fails as well.
    EXPECT_FALSE(files->writeDataToFile(data, (scratch.path() / "no/dir/out.bin").string()));
    EXPECT_FALSE(files->writeDataToFile(data, scratch.str()));

    // The full device takes the open, then refuses the bytes: on close (small) or at once (big).
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(files->writeStringToFile("small", "/dev/full"));
        EXPECT_FALSE(files->writeStringToFile(std::string(1 << 20, 'z'), "/dev/full"));
    }
}

TEST_F(FileUtilsFixture, WritablePathIsTheDocumentsDirectoryUnlessSet)
{
    // SetUp only names the home folder and does not create it. The trailing slash is part of the
    // returned value, so callers can append a file name directly.
    const std::string documents = (scratch.path() / "home" / "Documents").string() + "/";
    EXPECT_EQ(files->getWritablePath(), documents);
    EXPECT_TRUE(fs::is_directory(documents));
    files->setWritablePath("/somewhere/else/");
    EXPECT_EQ(files->getWritablePath(), "/somewhere/else/");
    // An empty string removes the override and does not become the path itself.
    files->setWritablePath("");
    EXPECT_EQ(files->getWritablePath(), documents);
}

TEST_F(FileUtilsFixture, XmlPropertyListReadsIntoValues)
{
    // The "big" integer is 2^32 + 5, so keeping the low 32 bits leaves 5. Dates and data blocks
    // have no matching Value type in this test's results and arrive as null values.
    writeText(bundle() / "sheet.plist",
              plistDocument("<dict><key>name</key><string>sheet</string>"
                            "<key>count</key><integer>3</integer><key>big</key><integer>4294967301</integer>"
                            "<key>scale</key><real>0.5</real><key>rotated</key><true/>"
                            "<key>frames</key><array><string>f0</string><integer>1</integer></array>"
                            "<key>metadata</key><dict><key>format</key><integer>2</integer></dict>"
                            "<key>when</key><date>2020-01-01T00:00:00Z</date>"
                            "<key>blob</key><data>AAEC</data></dict>"));
    ValueMap map = files->getValueMapFromFile("sheet.plist");
    // The size is asserted first because operator[] adds a missing key with a default value.
    // Without it, the null checks on "when" and "blob" would also pass if those keys had been
    // dropped.
    ASSERT_EQ(map.size(), 9u);
    EXPECT_EQ(map["name"].getType(), Value::Type::STRING);
    EXPECT_EQ(map["name"].asString(), "sheet");
    EXPECT_EQ(map["count"].getType(), Value::Type::INTEGER);
    EXPECT_EQ(map["count"].asInt(), 3);
    EXPECT_EQ(map["big"].asInt(), 5) << "wider integers keep their low 32 bits";
    EXPECT_EQ(map["scale"].getType(), Value::Type::DOUBLE);
    EXPECT_EQ(map["scale"].asDouble(), 0.5);
    EXPECT_EQ(map["rotated"].getType(), Value::Type::BOOLEAN);
    EXPECT_TRUE(map["rotated"].asBool());
    ASSERT_EQ(map["frames"].getType(), Value::Type::VECTOR);
    EXPECT_EQ(map["frames"].asValueVector()[0].asString(), "f0");
    EXPECT_EQ(map["frames"].asValueVector()[1].asInt(), 1);
    ASSERT_EQ(map["metadata"].getType(), Value::Type::MAP);
    EXPECT_EQ(map["metadata"].asValueMap()["format"].asInt(), 2);
    EXPECT_TRUE(map["when"].isNull());
    EXPECT_TRUE(map["blob"].isNull());
}

TEST_F(FileUtilsFixture, BinaryPropertyListKindsKeysAndText)
{
    // Of the six pairs, the one with an integer key is lost, which leaves five. -3 stored in one
    // byte is 0xFD and reads back as 253. 0xD83D is half of a surrogate pair, so on its own it
    // cannot be turned into UTF-8.
    BplistBuilder b;
    size_t top = b.dict({{b.ascii("f"), b.real32(1.25f)},
                         {b.ascii("d"), b.real64(2.5)},
                         {b.ascii("i"), b.integer(-3, 1)},
                         {b.integer(7, 1), b.ascii("int key")},
                         {b.ascii("lone"), b.utf16(std::u16string(1, char16_t(0xD83D)))},
                         {b.ascii("text"), b.utf16(u"\u00fcber")}});
    writeBytes(bundle() / "binary.plist", b.build(top));
    ValueMap map = files->getValueMapFromFile("binary.plist");
    EXPECT_EQ(map.size(), 5u) << "the integer key is skipped";
    EXPECT_EQ(map["f"].getType(), Value::Type::FLOAT);
    EXPECT_EQ(map["f"].asFloat(), 1.25f);
    EXPECT_EQ(map["d"].getType(), Value::Type::DOUBLE);
    EXPECT_EQ(map["i"].asInt(), 253) << "one-byte integers are unsigned";
    EXPECT_EQ(map["lone"].getType(), Value::Type::STRING);
    EXPECT_EQ(map["lone"].asString(), "") << "no UTF-8 form";
    // The literal is split because "b" and "e" are hex digits and would otherwise be taken into
    // the \xBC escape.
    EXPECT_EQ(map["text"].asString(), "\xC3\xBC" "ber");
}

TEST_F(FileUtilsFixture, PropertyListsThatAreNotMapsGiveEmptyMaps)
{
    // The array is a well-formed list with the wrong root type, and the next document ends inside
    // its dictionary. Both give an empty map, so a caller cannot tell them from a missing file.
    // The old brace syntax in text.plist is accepted.
    writeText(bundle() / "array.plist", plistDocument("<array><string>a</string></array>"));
    writeText(bundle() / "broken.plist", plistDocument("<dict><key>a</key>"));
    writeText(bundle() / "text.plist", "{ a = b; }");
    EXPECT_TRUE(files->getValueMapFromFile("array.plist").empty());
    EXPECT_TRUE(files->getValueMapFromFile("broken.plist").empty());
    EXPECT_TRUE(files->getValueMapFromFile("missing.plist").empty());
    EXPECT_EQ(files->getValueMapFromFile("text.plist").at("a").asString(), "b");
    const std::string inMemory = plistDocument("<dict><key>k</key><integer>1</integer></dict>");
    EXPECT_EQ(files->getValueMapFromData(inMemory.data(), static_cast<int>(inMemory.size())).size(), 1u);
    // A zero length or a null pointer gives an empty map, even when the other argument looks
    // usable.
    EXPECT_TRUE(files->getValueMapFromData(inMemory.data(), 0).empty());
    EXPECT_TRUE(files->getValueMapFromData(nullptr, 10).empty());
}

TEST_F(FileUtilsFixture, LevelListReadsAsVectorOfMaps)
{
    // The property list sits under an .mp3 name, so reading must go by the contents and not by the
    // extension.
    writeText(bundle() / "sounds" / "Wemble_Levels.mp3",
              plistDocument("<array><dict><key>folder</key><string>p001</string>"
                            "<key>sheets</key><integer>2</integer><key>answer</key><string>CAT</string>"
                            "</dict><dict><key>folder</key><string>p002</string></dict></array>"));
    writeText(bundle() / "map.plist", plistDocument("<dict/>"));
    ValueVector levels = files->getValueVectorFromFile("sounds/Wemble_Levels.mp3");
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].asValueMap().at("folder").asString(), "p001");
    EXPECT_EQ(levels[0].asValueMap().at("sheets").asInt(), 2);
    EXPECT_EQ(levels[1].asValueMap().at("folder").asString(), "p002");
    // The root type matters here as well: a dictionary gives an empty vector, the same result as a
    // missing file.
    EXPECT_TRUE(files->getValueVectorFromFile("map.plist").empty());
    EXPECT_TRUE(files->getValueVectorFromFile("missing.plist").empty());
}

TEST_F(FileUtilsFixture, WritingMapsDropsNoneEntriesAndRoundTrips)
{
    // Null values are dropped at each level used here: ten top-level entries become nine, "nested"
    // keeps one of two, and the list shrinks from three to two, which moves 2.5 from index 2 to
    // index 1.
    ValueMap nested{{"gone", Value()}, {"kept", Value(1)}};
    ValueVector list{Value("a"), Value(), Value(2.5)};
    ValueMap map{
        {"byte", Value(static_cast<unsigned char>(200))},
        {"int", Value(-4)},
        {"unsigned", Value(4000000000u)},
        {"float", Value(0.1f)},
        {"double", Value(0.1)},
        {"bool", Value(false)},
        {"string", Value("s & <t>")},
        {"none", Value()},
        {"nested", Value(nested)},
        {"list", Value(list)},
    };
    const std::string path = (scratch.path() / "saved.plist").string();
    ASSERT_TRUE(files->writeToFile(map, path));
    // No ".tmp" file may be left beside the target once a write has succeeded.
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    ValueMap back = files->getValueMapFromFile(path);
    EXPECT_EQ(back.size(), 9u);
    EXPECT_EQ(back.count("none"), 0u);
    EXPECT_EQ(back["byte"].asInt(), 200);
    EXPECT_EQ(back["int"].asInt(), -4);
    // 4000000000 does not fit a signed 32-bit integer, so it is read back through the unsigned
    // accessor.
    EXPECT_EQ(back["unsigned"].asUnsignedInt(), 4000000000u) << "low 32 bits of the integer";
    // 0.1f and 0.1 are different numbers once widened to double, so each is compared in its own
    // type.
    EXPECT_EQ(back["float"].asFloat(), 0.1f);
    EXPECT_EQ(back["double"].asDouble(), 0.1);
    EXPECT_EQ(back["bool"].getType(), Value::Type::BOOLEAN);
    EXPECT_EQ(back["string"].asString(), "s & <t>");
    EXPECT_EQ(back["nested"].asValueMap().size(), 1u);
    ASSERT_EQ(back["list"].asValueVector().size(), 2u);
    EXPECT_EQ(back["list"].asValueVector()[1].asDouble(), 2.5);
}

TEST_F(FileUtilsFixture, WritesThatAListCannotHoldFail)
{
    const std::string path = (scratch.path() / "refused.plist").string();
    // A null directly in the vector being written makes the write fail, whereas a null in a list
    // nested inside a map is left out.
    EXPECT_FALSE(files->writeValueVectorToFile({Value(1), Value()}, path));
    // Property list dictionaries have string keys, so a map keyed by integers cannot be stored
    // even as a nested value.
    ValueMapIntKey intKeys{{1, Value(2)}};
    EXPECT_FALSE(files->writeValueMapToFile({{"k", Value(intKeys)}}, path));
    // The single byte 0xFF is never valid UTF-8, so this string has no text form in a list.
    EXPECT_FALSE(files->writeValueMapToFile({{"k", Value(std::string("\xFF"))}}, path));
    // This has to come before the successful write below, which creates a file at the same path.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(files->writeValueVectorToFile({Value(1), Value("two")}, path));
    ValueVector back = files->getValueVectorFromFile(path);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].asString(), "two");
}

TEST_F(FileUtilsFixture, ReadsOneEntryOfAZipArchive)
{
    const std::string archive = (scratch.path() / "pack.zip").string();
    zipFile zip = zipOpen(archive.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    // The second entry has no bytes, so the reader must tell an empty entry from an absent one by
    // more than the size, which is zero for both.
    for (const auto& [name, contents] : {std::pair<const char*, std::string>{"p001/sheet0.plist", "hello zip"},
                                         {"empty.txt", ""}}) {
        ASSERT_EQ(zipOpenNewFileInZip(zip, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        zipWriteInFileInZip(zip, contents.data(), static_cast<unsigned>(contents.size()));
        zipCloseFileInZip(zip);
    }
    // Closing writes the archive's central directory. Until then a reader has no index in which to
    // find the entries.
    zipClose(zip, nullptr);

    ssize_t size = -1;
    unsigned char* bytes = files->getFileDataFromZip(archive, "p001/sheet0.plist", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(size)), "hello zip");
    std::free(bytes);
    // The pointer is not checked, since only the size is promised for an empty entry here. free
    // accepts null, so the release is right either way.
    bytes = files->getFileDataFromZip(archive, "empty.txt", &size);
    EXPECT_EQ(size, 0);
    std::free(bytes);
    EXPECT_EQ(files->getFileDataFromZip(archive, "absent", &size), nullptr);
    EXPECT_EQ(size, 0);
    // An empty archive name and a file that is no zip archive both give null, just as an absent
    // entry does.
    EXPECT_EQ(files->getFileDataFromZip("", "absent", &size), nullptr);
    EXPECT_EQ(files->getFileDataFromZip(in("a.png"), "a", &size), nullptr);
}

// ---- directories and files as a whole --------------------------------------------------------

TEST_F(FileUtilsFixture, ListsDirectoriesFlatAndRecursively)
{
    const fs::path dir = scratch.path() / "listed";
    writeText(dir / "a.txt", "a");
    writeText(dir / "sub" / "inner.txt", "i");
    fs::create_directories(dir / "sub" / "deeper");
    const std::string base = dir.string();

    // Directory order is not defined by the system, so the result is sorted before comparing.
    // "../" sorts ahead of "./" because a dot comes before a slash in ASCII. Directories end in a
    // slash, and the two dot entries are included.
    std::vector<std::string> flat = files->listFiles(base + "/");
    std::sort(flat.begin(), flat.end());
    EXPECT_EQ(flat, (std::vector<std::string>{base + "/../", base + "/./", base + "/a.txt", base + "/sub/"}));

    std::vector<std::string> all;
    // The base is passed without a trailing slash this time. The recursive list leaves out the dot
    // entries, so just the four real items remain.
    files->listFilesRecursively(base, &all);
    ASSERT_EQ(all.size(), 4u);
    auto sub = std::find(all.begin(), all.end(), base + "/sub/");
    ASSERT_NE(sub, all.end());
    // This guards the range below: sub + 3 is valid only if the directory and two more entries
    // remain. Those two may come in either order, hence the sort.
    ASSERT_GE(std::distance(sub, all.end()), 3);
    std::vector<std::string> contents(sub + 1, sub + 3);
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{base + "/sub/deeper/", base + "/sub/inner.txt"}))
        << "a directory comes right before its contents";
    EXPECT_NE(std::find(all.begin(), all.end(), base + "/a.txt"), all.end());

    EXPECT_TRUE(files->listFiles(base + "/a.txt").empty());
    EXPECT_TRUE(files->listFiles(base + "/missing").empty());
    // The folder is empty, so the two entries are "." and "..".
    EXPECT_EQ(files->listFiles("plain").size(), 2u) << "relative names resolve through the bundle";
}

TEST_F(FileUtilsFixture, SizesRenamesAndRemovals)
{
    const fs::path dir = scratch.path() / "d";
    writeText(scratch.path() / "da", "12345");
    EXPECT_EQ(files->getFileSize((scratch.path() / "da").string()), 5);
    EXPECT_EQ(files->getFileSize("sounds/x.mp3"), 1);
    // A relative name that resolves to nothing has size 0, while an absolute path to a missing
    // file gives -1. Zero alone therefore does not mean that an empty file exists.
    EXPECT_EQ(files->getFileSize("nowhere.mp3"), 0);
    EXPECT_EQ(files->getFileSize((scratch.path() / "nowhere").string()), -1);

    // The directory is joined to each name as given: /d + a is /da.
    EXPECT_TRUE(files->renameFile(dir.string(), "a", "b"));
    EXPECT_EQ(readText(scratch.path() / "db"), "12345");
    // The first call moved the source away, so the same rename now has nothing to work on.
    EXPECT_FALSE(files->renameFile(dir.string(), "a", "b"));
    EXPECT_TRUE(files->removeFile((scratch.path() / "db").string()));
    EXPECT_FALSE(files->removeFile((scratch.path() / "db").string()));
}

TEST_F(FileUtilsFixture, CreatesAndRemovesDirectoryTrees)
{
    const fs::path tree = scratch.path() / "tree";
    EXPECT_TRUE(files->createDirectory((tree / "a" / "b").string()));
    EXPECT_TRUE(fs::is_directory(tree / "a" / "b"));
    // A directory that already exists counts as success, so callers need not test for it first.
    EXPECT_TRUE(files->createDirectory((tree / "a").string()));
    writeText(tree / "a" / "file", "x");
    writeText(tree / "a" / "b" / "deep.txt", "y");
    fs::create_symlink(bundle(), tree / "link-to-bundle");
    // "file" is a regular file in the middle of the path, so nothing can be created below it.
    EXPECT_FALSE(files->createDirectory((tree / "a" / "file" / "under").string()));

    // An empty name and a missing directory are both reported as failure, so removing the same
    // tree twice succeeds only once.
    EXPECT_FALSE(files->removeDirectory(""));
    EXPECT_FALSE(files->removeDirectory((scratch.path() / "absent").string()));
    EXPECT_TRUE(files->removeDirectory(tree.string()));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(bundle() / "a.png")) << "links are removed, not followed";
}

namespace {

// The portable base alone, as another platform would start from it.
class PortableFileUtils : public FileUtils {
public:
    std::string getWritablePath() const override { return "/tmp/"; }
    using FileUtils::getFullPathForFilenameWithinDirectory;

protected:
    // fs::exists is also true for directories, so this test class does not separate them from
    // files.
    bool isFileExistInternal(const std::string& path) const override { return fs::exists(path); }
};

} // namespace

TEST_F(FileUtilsFixture, PortableBaseForms)
{
    // This is a local object apart from the singleton, so init is called by hand before it is
    // used.
    PortableFileUtils portable;
    ASSERT_TRUE(portable.init());
    const fs::path tree = scratch.path() / "portable";
    // No trailing slash is given, yet the last component "y" is created along with its parents.
    EXPECT_TRUE(portable.createDirectory((tree / "x" / "y").string()));
    EXPECT_TRUE(fs::is_directory(tree / "x" / "y"));
    EXPECT_TRUE(portable.createDirectory("no-separator")) << "nothing to cut, nothing made";
    EXPECT_FALSE(fs::exists("no-separator"));
    writeText(tree / "x" / "file", "f");
    EXPECT_FALSE(portable.createDirectory((tree / "x" / "file" / "z").string()));

    // The separator is added only when the directory lacks one, so both spellings give the same
    // path.
    EXPECT_EQ(portable.getFullPathForFilenameWithinDirectory(in("sounds"), "x.mp3"), in("sounds/x.mp3"));
    EXPECT_EQ(portable.getFullPathForFilenameWithinDirectory(in("sounds/"), "x.mp3"), in("sounds/x.mp3"));
    EXPECT_TRUE(portable.getValueMapFromFile(in("a.png")).empty());
    EXPECT_TRUE(portable.getValueVectorFromFile(in("a.png")).empty());
    // The folder exists and the map holds one plain integer, so neither a missing parent nor an
    // unstorable value explains the refusal: the base itself does not write this list.
    EXPECT_FALSE(portable.writeToFile({{"k", Value(1)}}, (tree / "w.plist").string()));

    EXPECT_TRUE(portable.removeDirectory(tree.string()));
    EXPECT_FALSE(fs::exists(tree));
    // The tree is already gone, and the base reports that as failure too.
    EXPECT_FALSE(portable.removeDirectory(tree.string()));
}
