/*
 * Exercises the file operations that report through a callback, with the bundle and home folders
 * pointed at a scratch directory. A call returns at once; its result reaches the callback when the
 * test pumps frames of the main loop that the fixture started. Callbacks store their results in
 * locals of the test captured by reference and then raise a counter, which the pump watches. A
 * test therefore waits for as many callbacks as it started operations before it reads the results
 * or returns.
 */
#include "platform/FileUtils.h"

#include "foundation/AsyncTaskPool.h"
#include "foundation/FramePump.h"
#include "foundation/Scheduler.h"
#include "host/EnvOverride.h"
#include "host/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

using namespace kite;
namespace fs = std::filesystem;

namespace {

// A main loop of our own: the scheduler the task pool hands results to, pumped frame by frame.
class FileUtilsAsyncFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(scratch.path() / "Bundle");
        std::ofstream(scratch.path() / "Bundle" / "in-bundle.txt") << "bundled";
        // Both variables are set before the instance is fetched, so whatever it reads from them,
        // at creation or later, already names the scratch folders.
        env.set("HOST_BUNDLE", (scratch.path() / "Bundle").string());
        env.set("HOST_HOME", (scratch.path() / "home").string());
        files = FileUtils::getInstance();
        scheduler = kite_test::startMainLoop();
    }
    void TearDown() override
    {
        // The loop ends while FileUtils still exists. Destroying the instance afterwards keeps
        // this test's folders from carrying over into the next test's instance.
        kite_test::endMainLoop(scheduler);
        FileUtils::destroyInstance();
    }

    // Runs frames until `count` callbacks have arrived; false after a generous deadline.
    bool runFramesUntil(const size_t& arrived, size_t count)
    {
        // The counter comes in by reference because the predicate has to see it change between
        // frames; a copy would stay at its first value.
        return kite_test::runFramesUntil(scheduler, [&] { return arrived >= count; }, std::chrono::milliseconds(1));
    }

    std::string path(const std::string& name) const { return (scratch.path() / name).string(); }

    // Members are destroyed in reverse order, so the overrides go before the folder their values
    // name.
    ScratchDir scratch;
    EnvOverride env;
    FileUtils* files = nullptr;
    Scheduler* scheduler = nullptr;
    // Taken while the fixture is constructed, on the thread that also runs the test body and pumps
    // the frames.
    const std::thread::id mainThread = std::this_thread::get_id();
};

} // namespace

TEST_F(FileUtilsAsyncFixture, MissingFileGivesAnEmptyStringInALaterFrame)
{
    size_t arrived = 0;
    // Starts as text the read cannot give, so the last check shows that the callback really
    // assigned it.
    std::string result = "untouched";
    files->getStringFromFile(path("missing.txt"), [&](std::string contents) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        result = std::move(contents);
        ++arrived;
    });
    EXPECT_EQ(arrived, 0u) << "never delivered on the calling stack";
    ASSERT_TRUE(runFramesUntil(arrived, 1));
    EXPECT_EQ(result, "");
}

// The operations are started without waiting in between, and most need an earlier one to have
// taken effect: the write needs the nested folder, the read needs the write, the removal needs the
// new name b.txt. Their results thus prove the order of the work itself, not just of the
// callbacks.
TEST_F(FileUtilsAsyncFixture, OperationsCompleteInTheOrderStarted)
{
    std::vector<std::string> order;
    size_t arrived = 0;
    // Each callback stores its result before calling this, so the counter never runs ahead of the
    // values it stands for.
    auto note = [&](const std::string& what) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread) << what;
        order.push_back(what);
        ++arrived;
    };
    const std::string dir = path("work");
    bool created = false, written = false, exists = false, renamed = false, removed = false;
    bool dirRemoved = false;
    long size = 0;
    std::string contents;
    std::vector<std::string> listing, recursive;
    Data data;

    files->createDirectory(dir + "/nested", [&](bool ok) { created = ok; note("create"); });
    files->writeStringToFile("hello", dir + "/nested/a.txt", [&](bool ok) { written = ok; note("write"); });
    files->getStringFromFile(dir + "/nested/a.txt", [&](std::string s) { contents = s; note("read"); });
    // A bare name, unlike the full paths around it, so it has to be found through the bundle
    // folder.
    files->getDataFromFile("in-bundle.txt", [&](Data d) { data = d; note("data"); });
    files->getFileSize(dir + "/nested/a.txt", [&](long n) { size = n; note("size"); });
    files->isFileExist(dir + "/nested/a.txt", [&](bool ok) { exists = ok; note("exists"); });
    files->listFilesAsync(dir, [&](std::vector<std::string> l) { listing = l; note("list"); });
    files->listFilesRecursivelyAsync(dir, [&](std::vector<std::string> l) { recursive = l; note("listAll"); });
    files->renameFile(dir + "/nested/", "a.txt", "b.txt", [&](bool ok) { renamed = ok; note("rename"); });
    files->removeFile(dir + "/nested/b.txt", [&](bool ok) { removed = ok; note("remove"); });
    // The file is gone by now but the empty nested folder is still there, so success means that
    // subfolders are removed too.
    files->removeDirectory(dir, [&](bool ok) { dirRemoved = ok; note("removeDir"); });

    // Eleven is the number of calls above. Raise it with every call added, or a callback could run
    // after the locals it captures are gone.
    ASSERT_TRUE(runFramesUntil(arrived, 11));
    EXPECT_EQ(order, (std::vector<std::string>{"create", "write", "read", "data", "size", "exists",
                                               "list", "listAll", "rename", "remove", "removeDir"}));
    EXPECT_TRUE(created);
    EXPECT_TRUE(written);
    EXPECT_EQ(contents, "hello");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.getBytes()), data.getSize()), "bundled");
    EXPECT_EQ(size, 5);
    EXPECT_TRUE(exists);
    // Directory order is unspecified, hence the sort. "/../" comes before "/./" because '.' sorts
    // before '/'.
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(listing, (std::vector<std::string>{dir + "/../", dir + "/./", dir + "/nested/"}));
    // Compared unsorted, so a folder must precede its contents. The file is still a.txt because
    // the listing was started before the rename.
    EXPECT_EQ(recursive, (std::vector<std::string>{dir + "/nested/", dir + "/nested/a.txt"}));
    EXPECT_TRUE(renamed);
    EXPECT_TRUE(removed);
    EXPECT_TRUE(dirRemoved);
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(FileUtilsAsyncFixture, UnresolvedNamesFailTheUsualWay)
{
    size_t arrived = 0;
    // The starting values are the opposite of what is expected, so a callback that stores nothing
    // cannot pass.
    long size = -2;
    bool exists = true, removed = true;
    Data data;
    files->getFileSize("nowhere.txt", [&](long n) { size = n; ++arrived; });
    files->isFileExist("nowhere.txt", [&](bool ok) { exists = ok; ++arrived; });
    files->removeFile("nowhere.txt", [&](bool ok) { removed = ok; ++arrived; });
    files->getDataFromFile("nowhere.txt", [&](Data d) { data = d; ++arrived; });
    ASSERT_TRUE(runFramesUntil(arrived, 4));
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(exists);
    EXPECT_FALSE(removed);
    EXPECT_TRUE(data.isNull());
}

TEST_F(FileUtilsAsyncFixture, PropertyListWritesOffTheMainThread)
{
    size_t arrived = 0;
    bool mapWritten = false, vectorWritten = true;
    ValueMap map{{"coins", Value(3)}, {"name", Value("x")}};
    files->writeValueMapToFile(map, path("map.plist"), [&](bool ok) { mapWritten = ok; ++arrived; });
    // A vector holding one default-constructed Value is the failing case: the callback still
    // comes, but with false.
    files->writeValueVectorToFile({Value()}, path("vector.plist"),
                                  [&](bool ok) { vectorWritten = ok; ++arrived; });
    map.clear(); // the call took its own copy
    ASSERT_TRUE(runFramesUntil(arrived, 2));
    EXPECT_TRUE(mapWritten);
    EXPECT_FALSE(vectorWritten);
    // Had the write used the caller's map after clear(), there would be no "coins" entry to read
    // back.
    EXPECT_EQ(files->getValueMapFromFile(path("map.plist")).at("coins").asInt(), 3);
}
