// The downloader's platform half, driven as its owner would drive it, against the content server
// over TLS: file and data tasks, the task limit, resumption and teardown.
#include "host/ContentServerTest.h"
#include "host/EnvOverride.h"
#include "host/NetTestSupport.h"
#include "host/ScratchDir.h"
#include "host/app/RunLoop.h"
#include "host/storage/Directories.h"
#include "platform/ios/DownloaderAppleImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using kite::DownloaderAppleImpl;
using kite::network::DownloadTask;

namespace {

const std::string kBody = nettest::noise(400000, 3);

struct Finish {
    std::string id;
    int code = 0;
    int internal = 0;
    std::string text;
    std::string data;
};

class DownloaderAppleImplTest : public ContentServerTest {
protected:
    void SetUp() override
    {
        env.set("HOST_HOME", home.str());
        ContentServerTest::SetUp();
        serve("pack.zip", kBody);
        owner.onTaskProgress = [this](const DownloadTask& task, int64_t bytes, int64_t total, int64_t,
                                      const kite::network::DownloaderApple::TransferDataToBuffer&) {
            offMain |= !host::isMainThread();
            afterDestroy |= destroyed;
            progress[task.identifier] = total;
            (void)bytes;
        };
        owner.onTaskFinish = [this](const DownloadTask& task, int code, int internal, const std::string& text,
                                    std::vector<unsigned char>& data) {
            offMain |= !host::isMainThread();
            afterDestroy |= destroyed;
            finishes.push_back(Finish{task.identifier, code, internal, text, std::string(data.begin(), data.end())});
        };
    }
    void TearDown() override
    {
        destroy();
        nettest::turnMainUntil([] { return false; }, 0.1);
        EXPECT_FALSE(offMain) << "every report on the main thread";
        EXPECT_FALSE(afterDestroy) << "nothing after destroy";
    }

    DownloaderAppleImpl* impl(uint32_t limit = 4)
    {
        if (!_impl) {
            hints.countOfMaxProcessingTasks = limit;
            // Long enough for a sanitizer build on a busy machine; the stalls the tests make are
            // shorter or end with a destroy.
            hints.timeoutInSeconds = 30;
            hints.tempFileNameSuffix = ".resume";
            _impl = DownloaderAppleImpl::initWithOwner(&owner, hints);
            owner._impl = _impl;
        }
        return _impl;
    }
    void destroy()
    {
        if (_impl) {
            _impl->doDestroy();
            _impl = nullptr;
            destroyed = true;
        }
    }
    std::shared_ptr<const DownloadTask> task(const std::string& id, const std::string& path, const std::string& storage = "")
    {
        auto t = std::make_shared<DownloadTask>();
        t->identifier = id;
        t->requestURL = s_server->first() + path;
        t->storagePath = storage;
        return t;
    }
    bool waitFinishes(size_t count, double seconds = 60)
    {
        return nettest::turnMainUntil([&] { return finishes.size() >= count; }, seconds);
    }
    bool tmpIsEmpty() const { return fs::is_empty(host::temporaryDirectory()); }

    ScratchDir home;
    kite::network::DownloaderApple owner;
    kite::network::DownloaderHints hints;
    std::vector<Finish> finishes;
    std::map<std::string, int64_t> progress;
    bool offMain = false;
    bool afterDestroy = false;
    bool destroyed = false;
    DownloaderAppleImpl* _impl = nullptr;
};

TEST_F(DownloaderAppleImplTest, FileTasksLandAtTheirStoragePath)
{
    const fs::path absolute = home.path() / "abs" / "one.zip";
    const fs::path viaUrl = home.path() / "abs" / "two.zip";
    fs::create_directories(absolute.parent_path());
    nettest::writeFile(absolute, "older");
    fs::create_directories(host::documentsDirectory() + "/packs");
    impl()->createFileTask(task("abs", "/pack.zip", absolute.string()));
    impl()->createFileTask(task("url", "/pack.zip", "file://" + viaUrl.string()));
    impl()->createFileTask(task("rel", "/pack.zip", "packs/three.zip"));
    ASSERT_TRUE(waitFinishes(3));
    for (const Finish& f : finishes) {
        EXPECT_EQ(f.code, 0) << f.id << ": " << f.text;
    }
    EXPECT_TRUE(nettest::readFile(absolute) == kBody);
    EXPECT_TRUE(nettest::readFile(viaUrl) == kBody);
    EXPECT_TRUE(nettest::readFile(host::documentsDirectory() + "/packs/three.zip") == kBody);
    EXPECT_EQ(progress["abs"], static_cast<int64_t>(kBody.size()));
    EXPECT_TRUE(tmpIsEmpty()) << "the temporary files are gone";
}

TEST_F(DownloaderAppleImplTest, FailedFileTasks)
{
    const fs::path kept = home.path() / "kept.zip";
    nettest::writeFile(kept, "older");
    nettest::writeFile(home.path() / "file", "x");
    s_server->control("fail=500&times=1");
    impl()->createFileTask(task("500", "/pack.zip", kept.string()));
    ASSERT_TRUE(waitFinishes(1));
    impl()->createFileTask(task("unwritable", "/pack.zip", (home.path() / "file" / "below.zip").string()));
    ASSERT_TRUE(waitFinishes(2));

    EXPECT_EQ(finishes[0].code, -3);
    EXPECT_EQ(finishes[0].internal, 0);
    EXPECT_EQ(finishes[0].text, "Downloader: Failed to download " + s_server->first() + "/pack.zip with status code (500)");
    EXPECT_EQ(nettest::readFile(kept), "older");
    EXPECT_EQ(finishes[1].code, -2);
    EXPECT_EQ(finishes[1].internal, ENOTDIR);
    EXPECT_FALSE(finishes[1].text.empty());
    EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(DownloaderAppleImplTest, DataTasksKeepTheBodyAndReportErrorStatuses)
{
    impl()->createDataTask(task("ok", "/pack.zip"));
    ASSERT_TRUE(waitFinishes(1));
    s_server->control("fail=404&times=1");
    impl()->createDataTask(task("missing", "/pack.zip"));
    ASSERT_TRUE(waitFinishes(2));
    EXPECT_EQ(finishes[0].code, 0);
    EXPECT_TRUE(finishes[0].data == kBody);
    EXPECT_EQ(finishes[1].code, -3);
    EXPECT_EQ(finishes[1].internal, 0);
    EXPECT_EQ(finishes[1].text, "Downloader: Failed to download " + s_server->first() + "/pack.zip with status code (404)");
    EXPECT_NE(finishes[1].data.find("<html>"), std::string::npos) << "the body stays as the data";

    kite::DownloadTaskWrapper wrapper(task("w", "/"));
    wrapper.addData("abcd");
    wrapper.addData("ef");
    char buffer[8] = {};
    EXPECT_EQ(wrapper.transferDataToBuffer(buffer, 3), 0) << "shorter than the first piece: nothing";
    EXPECT_EQ(wrapper.transferDataToBuffer(buffer, 5), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(wrapper.bytesReceived(), 2);
    EXPECT_EQ(wrapper.totalBytesReceived(), 6);
}

TEST_F(DownloaderAppleImplTest, NeverMoreThanTheLimitAtOnce)
{
    s_server->control("stall=0.4");
    for (int i = 0; i < 4; ++i) {
        impl(2)->createDataTask(task("t" + std::to_string(i), "/pack.zip"));
    }
    ASSERT_TRUE(waitFinishes(4));
    const auto log = s_server->requests();
    ASSERT_EQ(log.size(), 4u);
    for (const auto& r : log) {
        int overlapping = 0;
        for (const auto& other : log) {
            overlapping += other.start <= r.start && r.start < other.end;
        }
        EXPECT_LE(overlapping, 2) << "at " << r.start;
    }
}

TEST_F(DownloaderAppleImplTest, DestroyKeepsResumeDataAndANewTaskResumes)
{
    const fs::path storage = home.path() / "packs" / "pack.zip";
    const std::string resume = storage.string() + ".resume";
    struct Case {
        const char* control;
        const char* range;      // asked for by the resumed task
        bool logsResume;
    } cases[] = {{"reset=1", "bytes=100000-", true}, {"ignoreranges=1", "bytes=100000-", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        s_server->reset();
        s_server->control("stall=5&stallafter=100000");
        impl()->createFileTask(task("f", "/pack.zip", storage.string()));
        ASSERT_TRUE(nettest::turnMainUntil([&] { return progress["f"] >= 100000; }));
        destroy();
        ASSERT_TRUE(nettest::turnMainUntil([&] { return fs::exists(resume); }));
        EXPECT_TRUE(finishes.empty());

        destroyed = false;
        finishes.clear();
        s_server->control(c.control);
        testing::internal::CaptureStderr();
        impl()->createFileTask(task("f", "/pack.zip", storage.string()));
        const bool done = waitFinishes(1);
        const std::string logged = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(done);
        EXPECT_EQ(finishes[0].code, 0) << finishes[0].text;
        EXPECT_TRUE(nettest::readFile(storage) == kBody);
        EXPECT_FALSE(fs::exists(resume));
        EXPECT_EQ(logged.find("[TODO]DownloaderAppleImpl downloadTask: \"" + s_server->first() +
                              "/pack.zip\" didResumeAtOffset: 100000") != std::string::npos,
                  c.logsResume)
            << logged;
        const auto log = s_server->requests();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().range, c.range);
        EXPECT_TRUE(tmpIsEmpty());
        destroy();
        destroyed = false;
        finishes.clear();
        progress.clear();
        fs::remove(storage);
    }
}

TEST_F(DownloaderAppleImplTest, UnusableResumeDataFailsClearly)
{
    const fs::path storage = home.path() / "pack.zip";
    const std::string outside = "<plist><dict><key>url</key><string>" + s_server->first() +
                                "/pack.zip</string><key>file</key><string>/etc/passwd</string><key>bytes</key>"
                                "<integer>10</integer><key>validator</key><string>x</string></dict></plist>";
    const std::pair<std::string, const char*> cases[] = {{"not a property list", "cannot be read"},
                                                         {outside, "outside the temporary directory"}};
    for (const auto& [data, text] : cases) {
        finishes.clear();
        nettest::writeFile(storage.string() + ".resume", data);
        impl()->createFileTask(task("bad", "/pack.zip", storage.string()));
        ASSERT_TRUE(waitFinishes(1));
        EXPECT_EQ(finishes[0].code, -3);
        EXPECT_NE(finishes[0].text.find(text), std::string::npos) << finishes[0].text;
        EXPECT_FALSE(fs::exists(storage));
    }
}

TEST_F(DownloaderAppleImplTest, DestroyWithTasksInFlightIsClean)
{
    // Stalled far longer than a busy machine takes to get to the destroy.
    s_server->control("stall=10");
    for (int i = 0; i < 3; ++i) {
        impl(2)->createDataTask(task("d" + std::to_string(i), "/pack.zip"));
    }
    impl()->createFileTask(task("f", "/pack.zip", (home.path() / "x.zip").string()));
    nettest::turnMainUntil([] { return false; }, 0.1);
    destroy();
    nettest::turnMainUntil([] { return false; }, 0.3);
    EXPECT_TRUE(finishes.empty());
}

} // namespace
