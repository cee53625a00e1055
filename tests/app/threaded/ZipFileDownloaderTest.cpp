// Level-pack downloads through the bridge against the content server over TLS: what the game
// sees, what lands in Documents, and that a failure of any kind changes nothing.
#include "app/DownloadTestSupport.h"

#include "host/net/Digest.h"

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>

using namespace downloadtest;

namespace {

// Registering from a static initialiser puts the environment in place before the test runner
// starts. The framework takes ownership of the pointer, so nothing here deletes it.
const auto* const s_home = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

const std::vector<std::string> kPackFolders = {"q0100", "q0101", "q0102"};
// The tests read sheet1.png back from an installed folder and expect exactly 60000 bytes, so a
// change to this number must be made in those checks too.
const std::string kPack = crafted::packLike(kPackFolders, 60000);

TEST_F(DownloadTest, ANormalPackReplacesWhatDocumentsHeld)
{
    const std::string name = serve("pack1_v2.zip", kPack);
    const std::string digests = (s_fixtures->path() / "packs.sha256").string();
    // One line of the list is the SHA-256 in hex, two spaces and the archive's name. The digest
    // here is the true one, so the install below also shows that a matching list lets a pack
    // through.
    nettest::writeFile(digests, host::sha256OfFile((s_fixtures->path() / name).string()) + "  " + name + "\n");
    env.set("HOST_PACK_DIGESTS", digests);
    start(s_server->first() + "/" + name);
    settle();
    expectReports({100});
    EXPECT_GT(observer.values.size(), 1u) << "progress came before the end";
    expectInstalled(kPackFolders);
    EXPECT_EQ(nettest::readFile(documents / "q0101" / "sheet1.png").size(), 60000u);

    // Downloaded again: replaced, nothing else touched.
    before = snapshot(home);
    // The observer keeps adding to its values, so the first run's 100 would otherwise be taken for
    // the second run's result.
    observer.values.clear();
    start(s_server->second() + "/" + name);
    settle();
    expectReports({100});
    // The snapshot was taken after the first install, so an empty difference also rules out a
    // leftover file anywhere under the home folder.
    EXPECT_EQ(difference(before, snapshot(home)), "");
}

TEST_F(DownloadTest, NoLengthGivesNoProgressAndInstalls)
{
    const std::string name = serve("pack2_v1.zip", kPack);
    // Without a total there is no percentage to give: progressPercent returns -1 when the expected
    // size is not positive. The final 100 is then the only value the observer may see.
    s_server->control("nolength=1");
    start(s_server->first() + "/" + name, "pack2");
    settle();
    EXPECT_EQ(observer.values, std::vector<int>{100});
    expectInstalled(kPackFolders);
}

TEST_F(DownloadTest, FailuresChangeNothing)
{
    const std::string name = serve("pack1_v2.zip", kPack);
    serve("page.zip", "<html><body>Not a pack</body></html>");
    const std::string size = std::to_string(kPack.size());
    // The cut rows end the body at nothing, at half, one byte short, and 40 bytes short with no
    // length to compare against. page.zip arrives whole but is no archive.
    struct Case {
        std::string control;
        std::string path;
        // The default lets a row leave the CA out of its list; only the last row passes an empty
        // one, to run without it.
        std::string caFile = ContentServer::caFile();
    } cases[] = {
        {"cut=0", "/" + name},
        {"cut=" + std::to_string(kPack.size() / 2), "/" + name},
        {"cut=" + std::to_string(kPack.size() - 1), "/" + name},
        {"nolength=1&cut=" + std::to_string(kPack.size() - 40), "/" + name},
        {"fail=404", "/" + name},
        {"fail=500", "/" + name},
        {"reset=1", "/page.zip"},
        {"stall=3", "/" + name},
        {"reset=1", "/" + name, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control + " " + c.path + (c.caFile.empty() ? " without the CA" : ""));
        s_server->control(c.control);
        if (c.caFile.empty()) {
            env.unset("HOST_TLS_CA_FILE");
        }
        // A stall of 3 s against a timeout of 1 s makes the client give up first. The other rows
        // get 30 s, so that a slow machine does not turn their failure into a timeout.
        env.set("HOST_NET_TIMEOUT", c.control.rfind("stall", 0) == 0 ? "1" : "30");
        observer.values.clear();
        start(s_server->first() + c.path);
        settle();
        expectReports({-1});
        expectUnchanged();
        // Put back on each pass, because the row without the CA unsets it and the addresses tried
        // after the loop need it again.
        env.set("HOST_TLS_CA_FILE", ContentServer::caFile());
    }

    // A certificate for another host name, a digest that does not match, a plain address.
    ContentServer misnamed(s_fixtures->str(), {"--tls-cert", ContentServer::tlsDir() + "/other-host.pem", "--tls-key",
                                               ContentServer::tlsDir() + "/other-host.key"});
    // The line is well formed and names the right archive, with 64 hex digits that are not its
    // digest, so the mismatch alone is what refuses the pack.
    const std::string digests = (s_fixtures->path() / "wrong.sha256").string();
    nettest::writeFile(digests, std::string(64, 'a') + "  " + name + "\n");
    const std::string urls[] = {misnamed.first() + "/" + name, s_server->first() + "/" + name,
                                "http://127.0.0.1:" + std::to_string(s_server->port()) + "/" + name};
    s_server->reset();
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        // The addresses are compared, not the texts, which picks out the second entry only while
        // url is a reference into the array. A loop over copies would never match.
        env.set("HOST_PACK_DIGESTS", &url == &urls[1] ? digests : "");
        observer.values.clear();
        start(url);
        settle();
        expectReports({-1});
        expectUnchanged();
    }
}

// A digest list that is given but cannot vouch for the pack refuses it as a wrong digest does,
// with one line naming the list and the archive.
TEST_F(DownloadTest, ADigestListThatCannotVouchForThePackRefusesIt)
{
    const std::string name = serve("pack1_v2.zip", kPack);
    const fs::path missing = s_fixtures->path() / "missing.sha256";
    // Root reads a file whatever its mode, but no one reads a folder as a file.
    const fs::path folder = s_fixtures->path() / "folder.sha256";
    fs::create_directories(folder);
    const fs::path other = s_fixtures->path() / "other.sha256";
    // The digest is the pack's own but stands under another archive's name, so this list is
    // refused only if the lookup goes by name.
    nettest::writeFile(other, host::sha256OfFile((s_fixtures->path() / name).string()) + "  pack2_v1.zip\n");
    const struct {
        fs::path list;
        std::string line;
    } cases[] = {
        {missing, "cannot read the digest list " + missing.string() + " (No such file or directory) for " + name},
        {folder, "cannot read the digest list " + folder.string() + " (Is a directory) for " + name},
        {other, "the digest list " + other.string() + " does not name " + name},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list.string());
        env.set("HOST_PACK_DIGESTS", c.list.string());
        observer.values.clear();
        ::testing::internal::CaptureStdout();
        start(s_server->first() + "/" + name);
        settle();
        // This also ends the capture. Only one may be open at a time, so each pass has to reach
        // this line before the next one begins.
        const std::string out = ::testing::internal::GetCapturedStdout();
        expectReports({-1});
        EXPECT_GT(observer.values.size(), 1u) << "refused once the archive was in";
        expectUnchanged();
        const std::string line = "Download error::: " + c.line + "\n";
        const size_t at = out.find(line);
        EXPECT_NE(at, std::string::npos) << out;
        // If the line was not found at all, at + 1 wraps round to 0 and this search finds nothing
        // either, so only the check above fails.
        EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "once: " << out;
    }
}

TEST_F(DownloadTest, OfflineReportsInsideTheCallAndAsksNobody)
{
    env.set("HOST_REACHABILITY", "none");
    start(s_server->first() + "/" + serve("offline.zip", kPack));
    EXPECT_EQ(observer.values, std::vector<int>{-1}) << "reported inside the call";
    // The wait gives a late second report the chance to show up before the values are checked
    // again.
    settle();
    EXPECT_EQ(observer.values, std::vector<int>{-1});
    expectUnchanged();
    for (const auto& request : s_server->requests()) {
        EXPECT_EQ(request.path.find("offline"), std::string::npos);
    }
}

TEST_F(DownloadTest, RetryThroughTheOtherBaseAddress)
{
    const std::string name = serve("pack3_v1.zip", kPack);
    // Only the first request is answered with 500; the second, through the other base address, is
    // served normally.
    s_server->control("fail=500&times=1");
    start(s_server->first() + "/" + name, "pack3");
    settle();
    expectReports({-1});
    expectUnchanged();
    Game::getInstance()->nextCdnToggle();
    before = snapshot(home);
    observer.values.clear();
    start(s_server->second() + "/" + name, "pack3");
    settle();
    expectReports({100});
    expectInstalled(kPackFolders);
    auto log = s_server->requests();
    // A stalled answer from an earlier case may still land in the log.
    log.erase(std::remove_if(log.begin(), log.end(), [&](const auto& r) { return r.path.find(name) == std::string::npos; }), log.end());
    // An assertion that stops the test, since the next lines index both entries.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].path, "/" + name);
    EXPECT_EQ(log[1].path, "/Plovix/" + name);
}

TEST_F(DownloadTest, ASecondTapJoinsTheRunningDownload)
{
    const std::string name = serve("pack4_v1.zip", kPack);
    // The answer is held back for 0.3 s so that the second start finds the first download still
    // running.
    s_server->control("stall=0.3");
    start(s_server->first() + "/" + name, "pack4");
    start(s_server->first() + "/" + name, "pack4");
    settle();
    expectReports({100});
    EXPECT_EQ(observer.finals(), 1);
    expectInstalled(kPackFolders);
    const auto log = s_server->requests();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const auto& r) { return r.path.find(name) != std::string::npos; }), 1);
}

TEST_F(DownloadTest, TwoPacksAtOnceLeaveTheLaterOneWhole)
{
    const std::vector<std::string> otherFolders = {"q0200", "q0201"};
    const std::string a = serve("pack5_v1.zip", kPack);
    const std::string b = serve("pack6_v1.zip", crafted::packLike(otherFolders, 3000));
    start(s_server->first() + "/" + a, "pack5");
    start(s_server->first() + "/" + b, "pack6");
    // Waits for both final reports, as the order in which the two packs finish is not fixed.
    settle(2);
    EXPECT_EQ(observer.finals(), 2);
    EXPECT_EQ(std::count(observer.values.begin(), observer.values.end(), 100), 2);
    EXPECT_EQ(std::count(observer.values.begin(), observer.values.end(), -1), 0);
    // Whichever committed last is what Documents holds, complete.
    const bool aLast = fs::exists(documents / "q0100");
    expectInstalled(aLast ? kPackFolders : otherFolders);
    EXPECT_EQ(nettest::readFile(documents / (aLast ? "q0102" : "q0201") / "sheet1.png").size(), aLast ? 60000u : 3000u);
}

// A full disk under Documents: a 1 MB tmpfs over it where this process may mount one (as root),
// else a 1 MB file-size limit with SIGXFSZ ignored. Undone when it goes.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& documents) : _documents(documents)
    {
        // The mount hides what Documents holds, so the files are copied aside and then into the
        // small disk, which makes both look alike to a snapshot.
        const fs::path copy = documents.parent_path() / "Documents.copy";
        fs::copy(documents, copy, fs::copy_options::recursive);
        _mounted = ::mount("tmpfs", documents.c_str(), "tmpfs", 0, "size=1m") == 0;
        if (_mounted) {
            fs::copy(copy, documents, fs::copy_options::recursive);
        } else {
            ::getrlimit(RLIMIT_FSIZE, &_saved);
            // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored,
            // it lets the write fail with an error that the downloader can report.
            _previous = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit low = _saved;
            // Only the soft limit drops, to 1048576 bytes. The hard limit stays, so the destructor
            // can raise the soft one again without privileges.
            low.rlim_cur = 1 << 20;
            ::setrlimit(RLIMIT_FSIZE, &low);
        }
        // Removed before the test takes its snapshot, so the copy does not count as part of the
        // home folder.
        fs::remove_all(copy);
    }
    // Detaching works even if a file on the small disk is still open, and the folder's own files
    // come back into view.
    ~SmallDisk()
    {
        if (_mounted) {
            ::umount2(_documents.c_str(), MNT_DETACH);
        } else {
            ::setrlimit(RLIMIT_FSIZE, &_saved);
            std::signal(SIGXFSZ, _previous);
        }
    }

private:
    fs::path _documents;
    bool _mounted = false;
    struct rlimit _saved {};
    void (*_previous)(int) = nullptr;
};

TEST_F(DownloadTest, DiskFullDuringTheTransferOrTheUnpack)
{
    // One large, well-compressed entry for the unpack; a big archive for the transfer.
    const std::string bomb = serve("pack7_v1.zip", ZipWriter().directory("q0700/").file("q0700/sheet0.png", std::string(2 << 20, 'z'), true).bytes());
    const std::string big = serve("pack1_v2.zip", nettest::noise(2 << 20));
    for (const std::string& name : {big, bomb}) {
        SCOPED_TRACE(name);
        observer.values.clear();
        {
            SmallDisk full(documents);
            before = snapshot(home);
            start(s_server->first() + "/" + name);
            settle();
            expectReports({-1});
            expectUnchanged();
        }
        // Checked again once the disk is gone: after a mount, this looks at the original folder
        // instead of the copy made on the tmpfs.
        expectUnchanged();
    }
}

TEST_F(DownloadTest, CraftedArchivesAreRefusedAndLeaveNothing)
{
    auto rows = crafted::refused();
    // The control shows that this setup can install a pack at all. It comes last because it
    // changes Documents, and the refused rows are compared with the state before it.
    rows.push_back({"control: a valid archive", crafted::packLike({"q0300"}, 100), ""});
    for (const crafted::Archive& row : rows) {
        SCOPED_TRACE(row.what);
        // An empty reason marks the row that must install.
        const bool valid = *row.reason == '\0';
        observer.values.clear();
        start(s_server->first() + "/" + serve("crafted.zip", row.bytes));
        settle();
        expectReports({valid ? 100 : -1});
        if (valid) {
            expectInstalled({"q0300"});
        } else {
            expectUnchanged();
        }
    }
}

// A full count still gives 99, since 100 is the report of an installed pack: 999 of 1000 and 1000
// of 1000 both give 99, and 1 of 3 rounds down to 33.
TEST(DownloadProgressTest, WholePercentagesBelowOneHundred)
{
    struct Case {
        int64_t read;
        int64_t expected;
        int percent;
    } cases[] = {
        {0, 0, -1}, {10, 0, -1}, {10, -1, -1}, {0, 1000, 0}, {999, 1000, 99}, {1000, 1000, 99},
        {2000, 1000, 99}, {1, 3, 33}, {int64_t(1) << 31, int64_t(1) << 32, 50},
        {(int64_t(1) << 40) / 4 * 3, int64_t(1) << 40, 75}, {(int64_t(1) << 32) + 1, (int64_t(1) << 33), 50},
        {INT64_MAX / 2, INT64_MAX, 49},
    };
    for (const Case& c : cases) {
        // The large rows catch narrow or overflowing arithmetic. INT64_MAX / 2 is rounded down, so
        // it is just under half and gives 49, while multiplying it by 100 first would overflow.
        EXPECT_EQ(ZipFileDownloader::progressPercent(c.read, c.expected), c.percent) << c.read << " of " << c.expected;
    }
}

} // namespace
