// The downloader's platform half, driven as its owner would drive it, against the content server
// over TLS: file and data tasks, the task limit, resumption and teardown. The current directory
// is a folder below the test's home, so that a file a relative path puts in the wrong place shows.
#include "host/ContentServerTest.h"
#include "host/EnvOverride.h"
#include "host/KilledWriteLeftover.h"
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

// Four times the 100000 bytes after which the tests stall an answer, so a stalled transfer has
// 300000 bytes to go and a partial file can't pass for a whole one.
const std::string kBody = nettest::noise(400000, 3);
// Logged when a task goes on from resume data; the stalls below come after 100000 bytes.
const char* const kResumedLine = "didResumeAtOffset: 100000";

// One call of onTaskFinish, copied so that it can be checked after the callback's references are
// gone. The tests expect code 0 for success, -3 for an error status or a cut connection and -2 for
// a destination that can't be written.
struct Finish {
    std::string id;
    int code = 0;
    int internal = 0;
    std::string text;
    std::string data;
};

// The fixture plays the owner: its callbacks only record, into finishes, progress and two flags,
// and the test bodies turn the main loop until the records show what they wait for. impl() makes
// the downloader on first use and destroy() ends it, so one test can go through several
// downloaders over the same home.
class DownloaderAppleImplTest : public ContentServerTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp and before a downloader exists, so that the directories looked
        // up later lie below this test's home.
        env.set("HOST_HOME", home.str());
        fs::create_directories(home.path() / "cwd");
        // The current directory belongs to the whole process, so TearDown has to put it back for
        // the tests that follow.
        previousDirectory = fs::current_path();
        fs::current_path(home.path() / "cwd");
        ContentServerTest::SetUp();
        serve("pack.zip", kBody);
        owner.onTaskProgress = [this](const DownloadTask& task, int64_t bytes, int64_t total, int64_t,
                                      const kite::network::DownloaderApple::TransferDataToBuffer&) {
            // Both flags are sticky: one bad report marks the test for good, and TearDown makes
            // the check.
            offMain |= !host::isMainThread();
            afterDestroy |= destroyed;
            // Holds the running total, not the size of the last piece, so a test can wait for
            // progress["f"] >= 100000 and find 400000 there at the end.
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
        // Does nothing when the test has already destroyed its downloader. The loop is then turned
        // for 0.1 seconds, as the condition stays false, so that a late report arrives before the
        // flags are checked.
        destroy();
        nettest::turnMainUntil([] { return false; }, 0.1);
        EXPECT_FALSE(offMain) << "every report on the main thread";
        EXPECT_FALSE(afterDestroy) << "nothing after destroy";
        fs::current_path(previousDirectory);
    }

    // The limit and the suffix count only on the call that creates the downloader. After impl(2),
    // a plain impl() returns the same one, still with a limit of 2; to change either, call
    // destroy() first.
    DownloaderAppleImpl* impl(uint32_t limit = 4)
    {
        if (!_impl) {
            hints.countOfMaxProcessingTasks = limit;
            // Long enough for a sanitizer build on a busy machine; the stalls the tests make are
            // shorter or end with a destroy.
            hints.timeoutInSeconds = 30;
            hints.tempFileNameSuffix = suffix;
            _impl = DownloaderAppleImpl::initWithOwner(&owner, hints);
            owner._impl = _impl;
            destroyed = false;
        }
        return _impl;
    }
    void destroy()
    {
        // The flag goes up only once doDestroy has returned, so afterDestroy covers reports that
        // come later, not one made during the call. Clearing the pointer lets the next impl()
        // create a new downloader.
        if (_impl) {
            _impl->doDestroy();
            _impl = nullptr;
            destroyed = true;
        }
    }
    // The path is appended to the server's base address, so it starts with a slash. Data tasks
    // leave the storage path empty.
    std::shared_ptr<const DownloadTask> task(const std::string& id, const std::string& path, const std::string& storage = "")
    {
        auto t = std::make_shared<DownloadTask>();
        t->identifier = id;
        t->requestURL = s_server->first() + path;
        t->storagePath = storage;
        return t;
    }
    // Counts the finishes since the list was last cleared, not since this call: a second task in
    // the same list is awaited with 2. Clear the list first when reusing it, or an old entry ends
    // the wait at once.
    bool waitFinishes(size_t count, double seconds = 60)
    {
        return nettest::turnMainUntil([&] { return finishes.size() >= count; }, seconds);
    }
    bool tmpIsEmpty() const { return fs::is_empty(host::temporaryDirectory()); }

    using Tree = std::map<std::string, int64_t>;
    // Every file (with its size) and folder (-1) below home but the session's temporary folder.
    Tree tree() const
    {
        Tree out;
        const fs::path tmp = host::temporaryDirectory();
        for (auto it = fs::recursive_directory_iterator(home.path()); it != fs::recursive_directory_iterator(); ++it) {
            // Compares the spelling of the paths, so both have to be written alike. The folder is
            // left out together with its contents, because partial files come and go there while a
            // task runs.
            if (it->path() == tmp) {
                it.disable_recursion_pending();
                continue;
            }
            // Only sizes are kept, so a file rewritten with the same number of bytes counts as
            // unchanged. Tests that care about contents read the file itself.
            out[it->path().string()] = it->is_regular_file() ? static_cast<int64_t>(it->file_size()) : -1;
        }
        return out;
    }
    // What is new or changed since `before` lies inside `folder`.
    void expectNothingOutside(const fs::path& folder, const Tree& before) const
    {
        // The slash keeps a sibling such as packs2 from passing as inside packs. It also means the
        // folder itself is not inside: a folder created after the snapshot would be reported, so
        // callers create it before they call tree().
        const std::string inside = folder.string() + "/";
        // Walks the present tree only, so a file that was there before and is now gone goes
        // unnoticed.
        for (const auto& [path, size] : tree()) {
            const auto old = before.find(path);
            if (old == before.end() || old->second != size) {
                EXPECT_EQ(path.compare(0, inside.size(), inside), 0) << path << " changed outside " << folder;
            }
        }
    }
    static void expectNothingOrWhole(const fs::path& storage)
    {
        // Compared inside EXPECT_TRUE, as elsewhere for the body, because EXPECT_EQ would print
        // 400000 bytes of noise on failure.
        EXPECT_TRUE(!fs::exists(storage) || nettest::readFile(storage) == kBody) << storage << " holds a part";
    }
    // Builds resume data by hand, with the file and byte count a case wants to get wrong. The
    // strings go in unescaped, so they must not contain XML's special characters.
    static std::string resumeData(const std::string& url, const std::string& file, int64_t bytes)
    {
        return "<plist><dict><key>url</key><string>" + url + "</string><key>file</key><string>" + file +
               "</string><key>bytes</key><integer>" + std::to_string(bytes) +
               "</integer><key>validator</key><string>x</string></dict></plist>";
    }

    // Declared first and so destroyed last of these members.
    ScratchDir home;
    kite::network::DownloaderApple owner;
    kite::network::DownloaderHints hints;
    std::vector<Finish> finishes;
    // Keyed by task identifier. A missing entry reads as 0, so a wait starts out unmet, but an
    // entry left by an earlier task with the same identifier has to be cleared.
    std::map<std::string, int64_t> progress;
    bool offMain = false;
    bool afterDestroy = false;
    bool destroyed = false;
    std::string suffix = ".resume";
    fs::path previousDirectory;
    // Null while no downloader is alive. It is ended through doDestroy, not deleted here.
    DownloaderAppleImpl* _impl = nullptr;
};

// The three accepted forms of a storage path: absolute, file URL, and relative, which is taken
// from the documents directory and not from the current one.
TEST_F(DownloaderAppleImplTest, FileTasksLandAtTheirStoragePath)
{
    const fs::path absolute = home.path() / "abs" / "one.zip";
    const fs::path viaUrl = home.path() / "abs" / "two.zip";
    fs::create_directories(absolute.parent_path());
    // The destination already exists, so the download has to replace it.
    nettest::writeFile(absolute, "older");
    // A user's own files beside the destination are no temporaries of the download's.
    const char* const own[] = {"one.zip.part", "one.zip.backup", ".one.zip.swp"};
    for (const char* name : own) {
        // Each file holds its own name, which makes the later check show both that it survived and
        // that it was not swapped with another.
        nettest::writeFile(absolute.parent_path() / name, name);
    }
    fs::create_directories(host::documentsDirectory() + "/packs");
    impl()->createFileTask(task("abs", "/pack.zip", absolute.string()));
    impl()->createFileTask(task("url", "/pack.zip", "file://" + viaUrl.string()));
    impl()->createFileTask(task("rel", "/pack.zip", "packs/three.zip"));
    // All three tasks fit under the limit of 4 and may finish in any order, so the results are
    // checked without relying on positions.
    ASSERT_TRUE(waitFinishes(3));
    for (const Finish& f : finishes) {
        EXPECT_EQ(f.code, 0) << f.id << ": " << f.text;
    }
    EXPECT_TRUE(nettest::readFile(absolute) == kBody);
    EXPECT_TRUE(nettest::readFile(viaUrl) == kBody);
    EXPECT_TRUE(nettest::readFile(host::documentsDirectory() + "/packs/three.zip") == kBody);
    for (const char* name : own) {
        EXPECT_EQ(nettest::readFile(absolute.parent_path() / name), name);
    }
    EXPECT_EQ(progress["abs"], static_cast<int64_t>(kBody.size()));
    EXPECT_TRUE(tmpIsEmpty()) << "the temporary files are gone";
}

TEST_F(DownloaderAppleImplTest, FailedFileTasks)
{
    const fs::path kept = home.path() / "kept.zip";
    nettest::writeFile(kept, "older");
    nettest::writeFile(home.path() / "file", "x");
    // The failure is good for one request. The first task is awaited before the second starts, so
    // that the 500 falls to the right one and the second gets its body and fails on writing.
    s_server->control("fail=500&times=1");
    impl()->createFileTask(task("500", "/pack.zip", kept.string()));
    ASSERT_TRUE(waitFinishes(1));
    // A regular file stands where the path needs a folder, hence ENOTDIR as the internal code
    // below.
    impl()->createFileTask(task("unwritable", "/pack.zip", (home.path() / "file" / "below.zip").string()));
    ASSERT_TRUE(waitFinishes(2));

    EXPECT_EQ(finishes[0].code, -3);
    EXPECT_EQ(finishes[0].internal, 0);
    EXPECT_EQ(finishes[0].text, "Downloader: Failed to download " + s_server->first() + "/pack.zip with status code (500)");
    // A failed download leaves the older file at the destination as it was.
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
    // Set only after the first task has finished, so that the single 404 can't hit it.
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
    // Two pieces of 4 and 2 bytes, handed out whole. Room for 3 takes nothing; room for 5 takes
    // "abcd" but not "ef", which would need 6. That leaves 2 bytes still to hand out, while the
    // total stays at 6.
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
    // The stall makes each request last long enough for others to overlap it if the limit let
    // them.
    s_server->control("stall=0.4");
    for (int i = 0; i < 4; ++i) {
        // The first pass creates the downloader with a limit of 2; the later ones get the same one
        // back.
        impl(2)->createDataTask(task("t" + std::to_string(i), "/pack.zip"));
    }
    ASSERT_TRUE(waitFinishes(4));
    const auto log = s_server->requests();
    ASSERT_EQ(log.size(), 4u);
    for (const auto& r : log) {
        int overlapping = 0;
        for (const auto& other : log) {
            // Counts the requests running when r starts, r included. The end is exclusive, so a
            // request that ends just as r starts doesn't count. Looking at the starts is enough,
            // since the number running can rise only there.
            overlapping += other.start <= r.start && r.start < other.end;
        }
        EXPECT_LE(overlapping, 2) << "at " << r.start;
    }
}

TEST_F(DownloaderAppleImplTest, DestroyKeepsResumeDataAndANewTaskResumes)
{
    const fs::path storage = home.path() / "packs" / "pack.zip";
    const std::string resume = storage.string() + ".resume";
    // Both cases ask for the rest of the file. In the first the server sends it and the resumption
    // is logged; in the second it ignores the range, and the file must still come out whole,
    // without that log line.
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
        // Waits until the bytes before the stall have been reported, so that the destroy falls in
        // mid-body at a known offset.
        ASSERT_TRUE(nettest::turnMainUntil([&] { return progress["f"] >= 100000; }));
        // The user's own files beside the resume data stay; what a killed write of it left goes.
        const char* const own[] = {"pack.zip.resume.backup", "pack.zip.resume.draft1", ".pack.zip.resume.swp"};
        fs::create_directories(storage.parent_path());
        for (const char* name : own) {
            nettest::writeFile(storage.parent_path() / name, "the user's");
        }
        const std::string leftover = killedwrite::leaveBeside(resume);
        destroy();
        // The resume data may turn up only after doDestroy has returned, so the loop is turned
        // until it is there. The destroyed task itself reports no finish.
        ASSERT_TRUE(nettest::turnMainUntil([&] { return fs::exists(resume); }));
        EXPECT_TRUE(finishes.empty());
        for (const char* name : own) {
            EXPECT_EQ(nettest::readFile(storage.parent_path() / name), "the user's") << name;
        }
        EXPECT_TRUE(leftover.empty() || !fs::exists(leftover)) << leftover;

        destroyed = false;
        finishes.clear();
        s_server->control(c.control);
        testing::internal::CaptureStderr();
        impl()->createFileTask(task("f", "/pack.zip", storage.string()));
        // The result is kept and asserted only after the capture has ended. An ASSERT in between
        // would leave the capture open, and GoogleTest allows only one at a time.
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
        // Offsets count from 0, so a range from 100000 skips exactly the 100000 bytes already held
        // and asks for the remaining 300000.
        EXPECT_EQ(log.back().range, c.range);
        EXPECT_TRUE(tmpIsEmpty());
        destroy();
        destroyed = false;
        finishes.clear();
        // Without this the next round would find 400000 under "f" and destroy its task before the
        // stall.
        progress.clear();
        fs::remove(storage);
    }
}

TEST_F(DownloaderAppleImplTest, ResumeDataLivesBesideTheDestinationOrNowhere)
{
    const fs::path documents = host::documentsDirectory();
    // The folder is where the file has to land; the storage string is what the task is given.
    struct Form {
        const char* name;
        fs::path folder;
        std::string storage;
    } forms[] = {
        {"absolute", home.path() / "abs", (home.path() / "abs" / "pack.zip").string()},
        {"file URL", home.path() / "url", "file://" + (home.path() / "url" / "pack.zip").string()},
        {"relative", documents / "rel", "rel/pack.zip"},
    };
    for (const char* tempSuffix : {"", ".resume"}) {
        for (const Form& form : forms) {
            SCOPED_TRACE(std::string(form.name) + ", suffix '" + tempSuffix + "'");
            // Takes effect because each round ends with destroy(), so the next impl() creates a
            // downloader that reads it.
            suffix = tempSuffix;
            s_server->reset();
            fs::create_directories(form.folder);
            const fs::path storage = form.folder / "pack.zip";
            // With an empty suffix this is the destination itself, so the checks on the resume
            // file below are made only when there is a suffix.
            const fs::path resume = storage.string() + suffix;
            const Tree before = tree();

            // Downloaded, then downloaded again over the finished file.
            for (int i = 0; i < 2; ++i) {
                finishes.clear();
                impl()->createFileTask(task("f", "/pack.zip", form.storage));
                ASSERT_TRUE(waitFinishes(1));
                EXPECT_EQ(finishes[0].code, 0) << finishes[0].text;
                EXPECT_TRUE(nettest::readFile(storage) == kBody);
            }
            expectNothingOutside(form.folder, before);

            // Destroyed mid-body: the finished file stays; resume data only with a suffix.
            s_server->control("stall=10&stallafter=100000&times=1");
            // The finished downloads left 400000 here, which would satisfy the wait below at once.
            progress.clear();
            impl()->createFileTask(task("f", "/pack.zip", form.storage));
            ASSERT_TRUE(nettest::turnMainUntil([&] { return progress["f"] >= 100000; }));
            const Tree during = tree();
            destroy();
            // Each setting ends the wait its own way: with a suffix the resume data appears in the
            // tree, without one the partial file vanishes from the temporary directory, which
            // tree() leaves out.
            ASSERT_TRUE(nettest::turnMainUntil([&] { return tree() != during || tmpIsEmpty(); }));
            EXPECT_TRUE(nettest::readFile(storage) == kBody);
            if (!suffix.empty()) {
                EXPECT_TRUE(fs::exists(resume));
            }
            EXPECT_EQ(tmpIsEmpty(), suffix.empty()) << "the partial file stays only for resume data";
            expectNothingOutside(form.folder, before);

            // A new downloader resumes from there when it kept resume data.
            finishes.clear();
            testing::internal::CaptureStderr();
            impl()->createFileTask(task("f", "/pack.zip", form.storage));
            const bool done = waitFinishes(1);
            const std::string logged = testing::internal::GetCapturedStderr();
            ASSERT_TRUE(done);
            EXPECT_EQ(finishes[0].code, 0) << finishes[0].text;
            EXPECT_TRUE(nettest::readFile(storage) == kBody);
            EXPECT_EQ(logged.find(kResumedLine) != std::string::npos, !suffix.empty()) << logged;
            if (!suffix.empty()) {
                EXPECT_FALSE(fs::exists(resume));
            }
            EXPECT_TRUE(tmpIsEmpty());
            expectNothingOutside(form.folder, before);
            destroy();
        }
    }
}

TEST_F(DownloaderAppleImplTest, UnusableResumeDataIsDroppedAndTheTaskStartsOver)
{
    const fs::path folder = home.path() / "packs";
    const fs::path storage = folder / "pack.zip";
    const fs::path resume = storage.string() + ".resume";
    // The hand-made resume data names the task's own address, so a mismatch there can't be why it
    // is dropped; the file or the byte count has to be.
    const std::string url = s_server->first() + "/pack.zip";
    struct Case {
        std::string data;
        const char* logged;
        const char* control;
        int code;
        std::string partial = {}; // written first, shorter than the data records
    } cases[] = {
        {"not a property list", "cannot be read", "reset=1", 0},
        {resumeData(url, "/etc/passwd", 10), "outside the temporary directory", "reset=1", 0},
        {resumeData(url, host::temporaryDirectory() + "/download-gone", 10), "missing or shorter", "reset=1", 0},
        {resumeData(url, host::temporaryDirectory() + "/download-short", 10), "missing or shorter", "reset=1", 0,
         host::temporaryDirectory() + "/download-short"},
        // Started over once: the fresh request's failure is the task's.
        {"not a property list", "cannot be read", "fail=500&times=1", -3},
    };
    fs::create_directories(folder);
    const Tree before = tree();
    // One downloader serves all the cases, and the finished file stays from case to case, so later
    // downloads replace a whole file.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.logged) + ", then " + c.control);
        s_server->reset();
        s_server->control(c.control);
        finishes.clear();
        nettest::writeFile(resume, c.data);
        if (!c.partial.empty()) {
            // Writes 4 bytes where the resume data claims 10. The file lies in the temporary
            // directory, which has to be empty again at the end of the case.
            nettest::writeFile(c.partial, "part");
        }
        testing::internal::CaptureStderr();
        impl()->createFileTask(task("bad", "/pack.zip", storage.string()));
        const bool done = waitFinishes(1);
        const std::string logged = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(done);
        EXPECT_EQ(finishes[0].code, c.code) << finishes[0].text;
        if (c.code != 0) {
            EXPECT_NE(finishes[0].text.find("status code (500)"), std::string::npos) << finishes[0].text;
        }
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        // The log has to give both the reason for dropping the data and the fresh start.
        EXPECT_NE(logged.find("downloading " + url + " afresh"), std::string::npos) << logged;
        EXPECT_FALSE(fs::exists(resume));
        // The last case fails with a 500, so the whole file found here is the one from the case
        // before, left untouched.
        expectNothingOrWhole(storage);
        EXPECT_TRUE(tmpIsEmpty());
        expectNothingOutside(folder, before);
    }
}

TEST_F(DownloaderAppleImplTest, AResumedTaskCutMidBodyStartsOverNextTime)
{
    const fs::path folder = home.path() / "packs";
    const fs::path storage = folder / "pack.zip";
    const fs::path resume = storage.string() + ".resume";
    fs::create_directories(folder);
    const Tree before = tree();
    s_server->control("stall=10&stallafter=100000&times=1");
    impl()->createFileTask(task("f", "/pack.zip", storage.string()));
    ASSERT_TRUE(nettest::turnMainUntil([&] { return progress["f"] >= 100000; }));
    destroy();
    ASSERT_TRUE(nettest::turnMainUntil([&] { return fs::exists(resume); }));

    // The resumed answer breaks off after 50000 of the 300000 bytes it owes. The task goes on from
    // 100000, as the log shows, then fails without leaving anything at the destination.
    s_server->control("cut=50000&times=1");
    testing::internal::CaptureStderr();
    impl()->createFileTask(task("f", "/pack.zip", storage.string()));
    bool done = waitFinishes(1);
    std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done);
    EXPECT_EQ(finishes[0].code, -3);
    EXPECT_NE(logged.find(kResumedLine), std::string::npos) << logged;
    EXPECT_FALSE(fs::exists(storage));
    expectNothingOutside(folder, before);

    // The cut took the partial file along, so the resume data left behind is stale.
    testing::internal::CaptureStderr();
    impl()->createFileTask(task("f", "/pack.zip", storage.string()));
    // The list still holds the failed finish, so the second one is awaited and read at index 1.
    done = waitFinishes(2);
    logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done);
    EXPECT_EQ(finishes[1].code, 0) << finishes[1].text;
    EXPECT_TRUE(nettest::readFile(storage) == kBody);
    EXPECT_NE(logged.find("missing or shorter"), std::string::npos) << logged;
    EXPECT_FALSE(fs::exists(resume));
    EXPECT_TRUE(tmpIsEmpty());
    expectNothingOutside(folder, before);
}

TEST_F(DownloaderAppleImplTest, ATaskLimitOfZeroTakesTheDefault)
{
    testing::internal::CaptureStderr();
    // Creates the downloader inside the capture, as the complaint about the 0 is logged during
    // creation. The plain impl() calls below return this same one.
    impl(0);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(impl()->getHints().countOfMaxProcessingTasks, kite::network::DownloaderHints().countOfMaxProcessingTasks);
    EXPECT_NE(logged.find("countOfMaxProcessingTasks 0"), std::string::npos) << logged;
    // Runs a real task, to show that the limit in force lets one start.
    impl()->createDataTask(task("d", "/pack.zip"));
    ASSERT_TRUE(waitFinishes(1));
    EXPECT_EQ(finishes[0].code, 0) << finishes[0].text;
}

TEST_F(DownloaderAppleImplTest, DestroyWithTasksInFlightIsClean)
{
    // Stalled far longer than a busy machine takes to get to the destroy.
    s_server->control("stall=10");
    // With a limit of 2, four tasks leave some waiting when the destroy comes, so both running and
    // queued ones are covered.
    for (int i = 0; i < 3; ++i) {
        impl(2)->createDataTask(task("d" + std::to_string(i), "/pack.zip"));
    }
    impl()->createFileTask(task("f", "/pack.zip", (home.path() / "x.zip").string()));
    // Gives the requests time to get going; the later turn of 0.3 seconds gives stray reports time
    // to arrive. Both together are far shorter than the stall, so no task can finish by itself.
    nettest::turnMainUntil([] { return false; }, 0.1);
    destroy();
    nettest::turnMainUntil([] { return false; }, 0.3);
    EXPECT_TRUE(finishes.empty());
}

} // namespace
