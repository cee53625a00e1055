// A player's walk through the built game's screens, out of process: headless on the offscreen
// driver, on the virtual clock, a fresh home folder, the record file with the store's writes,
// and tools/content-server over TLS on 127.0.0.1 as both content servers and the privacy pages'
// host, serving a small archive of pack 1. Steps are written in design units and turned into
// drawable pixels for the screen size. At each compared stop the screenshot matches that
// screen's golden reference; the gameplay screen and the privacy pages, whose content differs
// from run to run, are told by the record. Screenshots stay under $KITE_TEST_TMP/screens/walk-*.
#include "host/ContentServer.h"
#include "host/ProgramRun.h"

#include "app/PackFixture.h"
#include "app/ScreenGolden.h"
#include "foundation/UserDefault.h"
#include "host/UserDefaults.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#if defined(KITE_RESOURCE_BUNDLE) && defined(KITE_APP_PROGRAM)

namespace {

namespace fs = std::filesystem;

// A screen size and where its design units land: x * W / 640, (Hd - y) * H / Hd.
struct Screen {
    const char* setting; // HOST_SCREEN
    const char* golden;  // the references' size name
    int width, height;
    float designHeight;
    float topOffset; // of the top bars on the download, shop and game-completed screens
    std::vector<float> shopRows;
    float downloadButtonY;
};
const Screen kLarge{"1080x2160@3", "class4", 1080, 2160, 1280, 110, {850, 750, 650, 550, 450}, 420};
const Screen kSmall{"768x1024@2", "class0", 768, 1024, 854, 60, {610, 530, 450, 370, 290}, 310};

// One script, written step by step in design units.
class Script {
public:
    Script(const Screen& screen, std::string shots) : _screen(screen), _shots(std::move(shots)) {}

    // "tap" at a design point, `when` being "at T", "after S" or "after \"regex\" +S".
    Script& tap(const std::string& when, float x, float y)
    {
        char line[160];
        std::snprintf(line, sizeof line, "%s tap %.1f %.1f\n", when.c_str(), x * _screen.width / 640.0,
                      (_screen.designHeight - y) * _screen.height / _screen.designHeight);
        _text += line;
        return *this;
    }
    // The same on a fraction of the design height (the screens that lay out by it).
    Script& tapAt(const std::string& when, float x, float heightShare)
    {
        return tap(when, x, heightShare * _screen.designHeight);
    }
    Script& tapFromTop(const std::string& when, float x, float belowTop)
    {
        return tap(when, x, _screen.designHeight - belowTop);
    }
    Script& shot(const std::string& when, const std::string& name)
    {
        _text += when + " screenshot " + _shots + "/" + name + ".png\n";
        return *this;
    }
    Script& line(const std::string& text)
    {
        _text += text + "\n";
        return *this;
    }
    const std::string& text() const { return _text; }

private:
    const Screen& _screen;
    std::string _shots;
    std::string _text;
};

// Where things are, in design units (x, y up from the bottom) or as shares of the height.
constexpr float kPlayShare = 0.53f;
constexpr float kSoundShare = 0.2f;
constexpr float kPrivacyButtonShare = 0.055f;
constexpr float kDeclineX = 0.28f * 640;
constexpr float kAcceptX = 0.72f * 640;
constexpr float kMyDataShare = 0.55f;
constexpr float kChangeConsentShare = 0.4f;
constexpr float kDataBackShare = 0.9f;
// The gameplay screen's menu and back buttons, and the side menu's entries once slid in, below
// the top edge.
const std::map<std::string, std::pair<float, float>> kLargeMenu = {
    {"menu", {580, 110}}, {"back", {80, 110}}, {"close", {299.5f, 165}}, {"buy_coins", {425.5f, 270}},
    {"data", {425.5f, 648}}};
const std::map<std::string, std::pair<float, float>> kSmallMenu = {
    {"menu", {580, 40}}, {"back", {80, 40}}, {"close", {299.5f, 60}}, {"buy_coins", {425.5f, 165}},
    {"data", {425.5f, 543}}};

class WalkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_fixtures = new kite_test::ScratchDir;
        s_server = new ContentServer(s_fixtures->path());
        // The archive is made from the bundled level list, read here as the game reads it.
        const std::string home = s_fixtures->path() + "/list-home";
        fs::create_directories(home);
        withStore(home, [] {
            std::ofstream(s_fixtures->path() + "/pack1_v2.zip", std::ios::binary) << packArchiveFor(100);
        });
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        delete s_fixtures;
    }
    void SetUp() override { s_server->reset(); }

    // Runs `work` with the engine's store and bundle set to this home, as a launch would see them.
    template <class Work>
    static void withStore(const std::string& home, Work work)
    {
        ::setenv("HOST_HOME", home.c_str(), 1);
        ::setenv("HOST_BUNDLE", KITE_RESOURCE_BUNDLE, 1);
        host::UserDefaults::resetStandard();
        work();
        kite::UserDefault::destroyInstance();
        host::UserDefaults::resetStandard();
        ::unsetenv("HOST_HOME");
    }
    static void prepareStore(const std::string& home, const std::map<std::string, int>& values)
    {
        withStore(home, [&values] {
            kite::UserDefault* store = kite::UserDefault::getInstance();
            for (const auto& [key, value] : values) {
                store->setIntegerForKey(key.c_str(), value);
            }
            store->flush();
        });
    }

    std::string newHome()
    {
        _homes.push_back(std::make_unique<kite_test::ScratchDir>());
        return _homes.back()->path();
    }
    // A folder for one run's screenshots, kept for a look.
    static std::string shotsFor(const std::string& name)
    {
        const std::string dir = screen_golden::scratch() + "/walk-" + name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        return dir;
    }

    ProgramRun play(const Screen& screen, const std::string& home, const std::string& region, const Script& script,
                    double quitAfter)
    {
        const std::string file = home + "/script-" + std::to_string(++_scripts) + ".txt";
        std::ofstream(file) << script.text();
        const std::map<std::string, std::string> settings = {
            {"HOST_HOME", home},
            {"HOST_BUNDLE", KITE_RESOURCE_BUNDLE},
            {"HOST_TIME", "virtual"},
            {"HOST_SCREEN", screen.setting},
            {"HOST_REFRESH_HZ", "20"},
            {"HOST_REGION", region},
            {"HOST_RECORD_DEFAULTS", "1"},
            {"HOST_AD_DURATION", "0.5"},
            {"HOST_AD_CLOSE", "auto:0"},
            {"HOST_SCRIPT", file},
            {"HOST_QUIT_AFTER", std::to_string(quitAfter)},
            {"HOST_REACHABILITY", "wifi"},
            {"HOST_TLS_CA_FILE", ContentServer::caFile()},
            {"HOST_NET_TIMEOUT", "5"},
            {"HOST_CONTENT_SERVER_1", s_server->first()},
            {"HOST_CONTENT_SERVER_2", s_server->second()},
            {"HOST_PRIVACY_HOST", s_server->first()},
            {"HOST_DATA_REQUEST_BASE", s_server->first() + "/data-request"},
        };
        ProgramRun run = runBuiltProgram(KITE_APP_PROGRAM, _runs.path(), settings, 240);
        // Kept beside the screenshots, for a look when a step went astray.
        std::ofstream kept(screen_golden::scratch() + "/walk-record-" + std::to_string(_scripts) + ".txt");
        for (const RecordLine& line : run.record) {
            kept << line.t << " " << line.event;
            for (const auto& [key, value] : line.fields) {
                kept << " " << key << "=" << value;
            }
            kept << "\n";
        }
        return run;
    }

    // The screenshot against the screen's golden reference of this size.
    static ::testing::AssertionResult stopMatches(const std::string& shots, const std::string& name,
                                                  const Screen& screen)
    {
        const kite_test::Picture full = kite_test::readPng(shots + "/" + name + ".png");
        if (full.width != screen.width || full.height != screen.height) {
            return ::testing::AssertionFailure() << "no " << screen.width << " x " << screen.height << " screenshot "
                                                 << name << " in " << shots;
        }
        return screen_golden::matches(screen_golden::quarter(full), KITE_SCREENS_GOLDEN_DIR,
                                      name + "-" + screen.golden);
    }

    // Index of the first record line from `from` on whose text ("event k=v ...") contains `part`;
    // -1 when none.
    static int find(const ProgramRun& run, const std::string& event, const std::string& part = "", int from = 0)
    {
        for (int i = from; i < static_cast<int>(run.record.size()); ++i) {
            const RecordLine& line = run.record[static_cast<size_t>(i)];
            if (line.event != event) {
                continue;
            }
            std::string text = line.event;
            for (const auto& [key, value] : line.fields) {
                text += " " + key + "=" + value;
            }
            if (text.find(part) != std::string::npos) {
                return i;
            }
        }
        return -1;
    }
    static int count(const ProgramRun& run, const std::string& event, const std::string& part = "")
    {
        int n = 0;
        for (int i = find(run, event, part); i != -1; i = find(run, event, part, i + 1)) {
            ++n;
        }
        return n;
    }

    static inline kite_test::ScratchDir* s_fixtures = nullptr;
    static inline ContentServer* s_server = nullptr;
    kite_test::ScratchDir _runs;
    std::vector<std::unique_ptr<kite_test::ScratchDir>> _homes;
    int _scripts = 0;
};

} // namespace

TEST_F(WalkTest, AFailedDownloadIsRetriedOnTheOtherServer)
{
    const std::string home = newHome();
    prepareStore(home, {{"pos", 100}});
    s_server->control("fail=500&times=1");
    const std::string shots = shotsFor("download");
    Script s(kLarge, shots);
    s.tapAt("at 4.6", 320, kPlayShare);
    s.shot("after 0.8", "download");
    s.tapFromTop("after 0.1", 80, kLarge.topOffset);
    s.tapAt("after \"^ads\\.interstitialClosed\" +0.3", 320, kPlayShare);
    s.tap("after 0.8", 320, kLarge.downloadButtonY);
    s.line("after \"^alert\\.show\" +0.3 alert tap 0");
    s.tap("after 0.3", 320, kLarge.downloadButtonY);
    s.line("after \"^ads\\.loadBanner\" +1 key back");
    s.line("after 1 key back");
    const ProgramRun run = play(kLarge, home, "US", s, 60);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(stopMatches(shots, "download", kLarge));
    EXPECT_NE(find(run, "ads.showInterstitial", "PUZZLE_EXIT"), -1) << "back from the download screen";
    const int failed = find(run, "alert.show", "An error has been occurred while downloading data!");
    EXPECT_NE(failed, -1);
    EXPECT_GT(find(run, "ads.loadBanner"), failed) << "the gameplay screen after the retry";
    const std::vector<ContentServer::Request> requests = s_server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/Plovix/pack1_v2.zip");
    EXPECT_EQ(requests[0].status, 500);
    EXPECT_EQ(requests[1].path, "/pack1_v2.zip");
    EXPECT_EQ(requests[1].status, 200);
    EXPECT_TRUE(fs::exists(home + "/Documents/q0100/sheet0.plist"));
}

TEST_F(WalkTest, TheLastPuzzleSolvedLeadsToTheGameCompletedScreen)
{
    const std::string home = newHome();
    prepareStore(home, {{"pos", 800}});
    const std::string shots = shotsFor("completed");
    Script s(kLarge, shots);
    s.tapAt("at 4.6", 320, kPlayShare);
    s.shot("after 0.8", "game-completed");
    s.tapFromTop("after 0.1", 320, kLarge.topOffset);
    s.shot("after 0.8", "shop");
    s.tapFromTop("after 0.1", 80, kLarge.topOffset);
    s.tapFromTop("after 0.8", 80, kLarge.topOffset);
    s.line("after 1 key back");
    const ProgramRun run = play(kLarge, home, "US", s, 30);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(stopMatches(shots, "game-completed", kLarge));
    EXPECT_TRUE(stopMatches(shots, "shop", kLarge));
    EXPECT_NE(find(run, "ads.showInterstitial", "PUZZLE_EXIT"), -1) << "back home from the game-completed screen";
}

#endif
