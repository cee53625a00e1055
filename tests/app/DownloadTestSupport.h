/*
 * Gives download tests a known home folder and checks what a download did to it. HomeEnvironment
 * prepares the home and a one-puzzle bundle and publishes them through HOST_HOME and HOST_BUNDLE,
 * which has to happen before DownloadTest::SetUp reads the first of them. SetUp resets Documents,
 * records coins, position and a snapshot of the home. A test then calls start, settle and the
 * expect methods in that order, which compare the collected progress values and a new snapshot
 * with that baseline.
 */
#pragma once

// Level-pack downloads end to end: a home folder with an earlier pack, a marker and a store,
// the content server with fixture archives, and the results as the game sees them
// (DOWNLOAD_PROGRESS_NOTIFICATION).
#include "app/NDKHelper.h"
#include "app/ZipFileDownloader.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefault.h"
#include "game/Game.h"
#include "game/LevelHelper.h"
#include "game/PlatformBridge.h"
#include "host/ContentServerTest.h"
#include "host/CraftedArchives.h"
#include "host/EnvOverride.h"
#include "host/NetTestSupport.h"
#include "host/ScratchDir.h"
#include "host/storage/Directories.h"
#include "host/storage/UserDefaults.h"
#include "platform/FileUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>

namespace downloadtest {

namespace fs = std::filesystem;

class ProgressObserver : public kite::Ref {
public:
    // The notification's object pointer carries the number itself and points at no object, so it
    // is cast back to an integer and must not be dereferenced.
    void onProgress(kite::Ref* value) { values.push_back(static_cast<int>(reinterpret_cast<intptr_t>(value))); }
    int finals() const
    {
        // 100 and -1 both end a download, so the values 0, 40, 100 give 1, and a failure after
        // them makes it 2.
        int n = 0;
        for (int v : values) {
            n += v == 100 || v == -1;
        }
        return n;
    }
    std::vector<int> values;
};

// Names, sizes and contents of every file below root (links marked), relative to it. The store's
// database is left out: its journal moves on every read; its values are checked instead.
inline std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), root).string();
        if (name.find(".sqlite") != std::string::npos) {
            continue;
        }
        // Asked before is_directory, which follows links and would list a link to a folder as a
        // plain folder.
        if (it->is_symlink()) {
            files[name] = "link";
        } else if (it->is_directory()) {
            // The trailing slash keeps empty folders in the picture and makes a folder differ from
            // a file of the same name.
            files[name + "/"] = "";
        } else {
            files[name] = nettest::readFile(it->path());
        }
    }
    return files;
}

// The names whose entries differ, for a readable failure.
inline std::string difference(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b)
{
    // "-" marks a name found just in a, "+" one found just in b, "~" one whose content differs; an
    // empty result means the two are equal.
    std::string out;
    for (const auto& [name, content] : a) {
        auto found = b.find(name);
        if (found == b.end()) {
            out += " -" + name;
        } else if (found->second != content) {
            out += " ~" + name;
        }
    }
    for (const auto& [name, content] : b) {
        if (!a.count(name)) {
            out += " +" + name;
        }
    }
    return out;
}

// One home for the whole executable (the store's path is fixed per process).
class HomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        home = std::make_unique<ScratchDir>();
        bundle = home->path().parent_path() / (home->path().filename().string() + "-bundle");
        fs::create_directories(bundle / "sounds");
        nettest::writeFile(bundle / "sounds" / "Wemble_Levels.mp3",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
                           "<dict><key>folder</key><string>q0000</string><key>sheets</key><integer>1</integer>"
                           "<key>frames</key><integer>4</integer><key>category</key><string>Fruit</string>"
                           "<key>answer</key><string>pear</string></dict></array></plist>\n");
        ::setenv("HOST_HOME", (home->path() / "home").c_str(), 1);
        ::setenv("HOST_BUNDLE", bundle.c_str(), 1);
    }
    void TearDown() override
    {
        // The singletons outlive single tests, so they go before the folders they were set up on.
        LevelHelper::destroyInstance();
        Game::destroyInstance();
        kite::UserDefault::destroyInstance();
        host::UserDefaults::resetStandard();
        // The bundle lies beside the scratch folder, not inside it, so it needs its own removal.
        fs::remove_all(bundle);
        home.reset();
    }
    std::unique_ptr<ScratchDir> home;
    fs::path bundle;
};

class DownloadTest : public ContentServerTest {
protected:

    void SetUp() override
    {
        ContentServerTest::SetUp();
        env.set("HOST_REACHABILITY", "wifi");
        env.unset("HOST_PACK_DIGESTS");
        NDKHelper::install();
        kite::__NotificationCenter::getInstance()->addObserver(
            &observer, KITE_CALLFUNCO_SELECTOR(ProgressObserver::onProgress), DOWNLOAD_PROGRESS_NOTIFICATION, nullptr);
        home = fs::path(std::getenv("HOST_HOME"));
        documents = host::documentsDirectory();
        // The home is shared by the tests of the process, so whatever an earlier one installed is
        // cleared first.
        for (const auto& entry : fs::directory_iterator(documents)) {
            fs::remove_all(entry.path());
        }
        fs::create_directories(documents / "q0000");
        nettest::writeFile(documents / "q0000" / "sheet0.png", "earlier pack");
        nettest::writeFile(documents / "marker.txt", "marker");
        Game::getInstance()->addCoins(5, false);
        // Read back rather than assumed to be 5, because coins from earlier tests in the process
        // may still be there.
        coins = Game::getInstance()->getCoins();
        LevelHelper::getInstance()->advance();
        position = LevelHelper::getInstance()->getPosition();
        kite::UserDefault::getInstance()->flush();
        // Taken last, so that the folders, files and store changes made above belong to the
        // baseline.
        before = snapshot(home);
    }
    void TearDown() override
    {
        // The observer is a member of the fixture and dies with it, so the centre must let go of
        // its address here.
        kite::__NotificationCenter::getInstance()->removeObserver(&observer, DOWNLOAD_PROGRESS_NOTIFICATION);
        PlatformBridge::setPlatformSide(nullptr);
    }

    // Starts a download of base + "/" + name into the writable directory.
    void start(const std::string& url, const char* id = "pack1")
    {
        PlatformBridge::fileDownloadAndUnZip(url.c_str(), kite::FileUtils::getInstance()->getWritablePath().c_str(), id);
    }
    // Runs the main loop until `finals` final reports came, then a little longer.
    void settle(int finals = 1, double seconds = 60)
    {
        // Finals are counted since the test began, so after a second download in the same test the
        // caller passes 2.
        EXPECT_TRUE(nettest::turnMainUntil([&] { return observer.finals() >= finals; }, seconds)) << "no final report";
        // The predicate is never true, so the loop turns for the whole 0.05 s and a stray late
        // report still lands in values.
        nettest::turnMainUntil([] { return false; }, 0.05);
    }

    // Each stream: 0 to 99 not decreasing, then the finals, nothing after.
    void expectReports(const std::vector<int>& finals)
    {
        const auto& v = observer.values;
        // Fatal, since the iterator arithmetic below would step before the beginning if there were
        // fewer values than finals.
        ASSERT_GE(v.size(), finals.size());
        const std::vector<int> tail(v.end() - static_cast<long>(finals.size()), v.end());
        EXPECT_EQ(tail, finals);
        int last = 0;
        // With 0, 40, 99, 100 and finals {100}, this checks 0, 40 and 99. An extra final among
        // them fails: 100 exceeds 99, and -1 is below last.
        for (size_t i = 0; i + finals.size() < v.size(); ++i) {
            EXPECT_GE(v[i], last);
            EXPECT_LE(v[i], 99);
            last = v[i];
        }
    }
    void expectUnchanged()
    {
        EXPECT_EQ(difference(before, snapshot(home)), "");
        expectStoreIntact();
    }
    // Documents holds exactly these folders (and their files); the rest of home is as before.
    void expectInstalled(const std::vector<std::string>& folders)
    {
        auto now = snapshot(home);
        std::set<std::string> tops;
        for (const auto& [name, content] : now) {
            if (name.rfind("Documents/", 0) == 0 && name.size() > 10) {
                // "Documents/" is 10 characters, so "Documents/q0001/sheet0.png" gives "q0001". A
                // loose file has no further slash and gives its whole name, so marker.txt must be
                // listed too if it is to remain.
                tops.insert(name.substr(10, name.find('/', 10) - 10));
            }
        }
        EXPECT_EQ(tops, std::set<std::string>(folders.begin(), folders.end()));
        for (auto it = now.begin(); it != now.end();) {
            // erase returns the following iterator, which keeps the walk valid while entries are
            // dropped.
            it = it->first.rfind("Documents/", 0) == 0 ? now.erase(it) : std::next(it);
        }
        auto earlier = before;
        for (auto it = earlier.begin(); it != earlier.end();) {
            it = it->first.rfind("Documents/", 0) == 0 ? earlier.erase(it) : std::next(it);
        }
        EXPECT_EQ(difference(earlier, now), "") << "only Documents changed";
        expectStoreIntact();
    }
    void expectStoreIntact()
    {
        EXPECT_EQ(Game::getInstance()->getCoins(), coins);
        // Checks the stored value besides the one the game holds; the default of -1 makes a lost
        // key fail.
        EXPECT_EQ(kite::UserDefault::getInstance()->getIntegerForKey("coins", -1), coins);
        EXPECT_EQ(LevelHelper::getInstance()->getPosition(), position);
    }

    ProgressObserver observer;
    fs::path home;
    fs::path documents;
    std::map<std::string, std::string> before;
    int coins = 0;
    int position = 0;
};

} // namespace downloadtest
