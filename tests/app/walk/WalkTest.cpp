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
#include "host/storage/UserDefaults.h"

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

const std::pair<float, float>& menuPoint(const Screen& screen, const std::string& name)
{
    return (&screen == &kLarge ? kLargeMenu : kSmallMenu).at(name);
}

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
            {"HOST_NET_TIMEOUT", "30"},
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

    void firstLaunch(const Screen& screen, const std::string& home);

    static inline kite_test::ScratchDir* s_fixtures = nullptr;
    static inline ContentServer* s_server = nullptr;
    kite_test::ScratchDir _runs;
    std::vector<std::unique_ptr<kite_test::ScratchDir>> _homes;
    int _scripts = 0;
};

// The first launch in the consent region, through the terms and the ad consent to home, the
// gameplay screen with its side menu, the shop, data settings and home again.
void WalkTest::firstLaunch(const Screen& screen, const std::string& home)
{
    const std::string shots = shotsFor(std::string("first-") + screen.golden);
    const float h = screen.designHeight;
    auto menu = [&screen](Script& s, const std::string& when, const std::string& name) -> Script& {
        const auto& [x, belowTop] = menuPoint(screen, name);
        return s.tapFromTop(when, x, belowTop);
    };
    Script s(screen, shots);
    s.shot("at 1", "splash");
    // The prompt comes at 3 s, the terms page at 4 s.
    s.tapAt("after \"^web\\.finish url=.*/license\" +0.2", kDeclineX, kPrivacyButtonShare);
    s.line("after \"^alert\\.show\" +0.3 alert tap 0");
    s.tapAt("after 0.3", kAcceptX, kPrivacyButtonShare);
    s.tapAt("after \"^web\\.finish url=.*/ad_consent\" +0.2", kAcceptX, kPrivacyButtonShare);
    s.shot("after 0.5", "home");
    s.tapAt("after 0.1", 320, kPlayShare);
    // Gameplay: the side menu opened and closed, then to the shop.
    menu(s, "after \"^ads\\.loadBanner\" +1", "menu");
    menu(s, "after 0.6", "close");
    menu(s, "after 0.6", "menu");
    menu(s, "after 0.6", "buy_coins");
    s.tap("after 0.8", 320, screen.shopRows[0]);
    s.tap("after 0.4", 320, screen.shopRows[2]);
    s.tapFromTop("after 0.4", 80, screen.topOffset);
    menu(s, "after 0.6", "back");
    s.tapAt("after 0.8", 320, kPlayShare);
    // Data settings: my data, back to the puzzle; again, and change the consent.
    menu(s, "after 1.2", "menu");
    menu(s, "after 0.6", "data");
    s.shot("after 0.8", "data-settings");
    s.tapAt("after 0.1", 320, kMyDataShare);
    s.tapAt("after 0.4", 80, kDataBackShare);
    menu(s, "after 0.8", "menu");
    menu(s, "after 0.6", "data");
    s.tapAt("after 0.8", 320, kChangeConsentShare);
    // Past the slide that brings the page in.
    s.tapAt("after \"^web\\.finish url=.*/ad_consent\" +0.6", kDeclineX, kPrivacyButtonShare);
    // Home: the sound switch off and on, then the back key.
    s.tapAt("after 0.6", 320, kSoundShare);
    s.shot("after 0.4", "home-sound-off");
    s.tapAt("after 0.1", 320, kSoundShare);
    s.line("after 0.4 key back");
    (void)h;

    const ProgramRun run = play(screen, home, "DE", s, 90);
    ASSERT_EQ(run.status, 0) << "the back key at home ends the game";
    for (const char* stop : {"splash", "home", "data-settings", "home-sound-off"}) {
        EXPECT_TRUE(stopMatches(shots, stop, screen)) << stop;
    }

    // The prompt at 3 s, the terms page after the splash.
    const int prompt = find(run, "shell.promptConsent");
    ASSERT_NE(prompt, -1);
    EXPECT_NEAR(run.record[static_cast<size_t>(prompt)].t, 3.0, 0.1);
    const int terms = find(run, "web.load", "/license");
    ASSERT_NE(terms, -1);
    EXPECT_NEAR(run.record[static_cast<size_t>(terms)].t, 4.0, 0.2);
    const int declined = find(run, "alert.show", "cannot allow you to play the game");
    EXPECT_GT(declined, terms) << "declining the terms shows the alert";
    const int consented = find(run, "ads.setConsent", "consent=1");
    EXPECT_GT(consented, declined);
    EXPECT_GT(find(run, "defaults.set", "key=ad_consent", declined), declined) << "the answer is stored";

    // Gameplay with its banner, the shop's rows 1 and 3, and no ads after row 3.
    const int banner = find(run, "ads.loadBanner");
    EXPECT_GT(banner, consented);
    EXPECT_EQ(count(run, "ads.loadBanner"), 1) << "the second play shows no banner";
    const int row1 = find(run, "defaults.set", "key=coins kind=int thread=main value=150", banner);
    const int row3 = find(run, "defaults.set", "key=coins kind=int thread=main value=900", row1);
    EXPECT_NE(row1, -1);
    EXPECT_NE(row3, -1);
    const int adsOff = find(run, "defaults.set", "key=ad ");
    EXPECT_GT(adsOff, row1) << "row 1 leaves the ads on";
    EXPECT_EQ(count(run, "defaults.set", "key=ad "), 1);
    EXPECT_EQ(count(run, "ads.showInterstitial"), 0) << "no interstitial once the ads are off";
    EXPECT_GE(count(run, "haptic.impact"), 4) << "the side menu's slides";

    // My data opens the data-request page outside the game; then the consent is withdrawn.
    const int opened = find(run, "app.openURL", "url=" + s_server->first() + "/data-request?ddnaid=NOT_AVAILABLE&idfa=");
    EXPECT_GT(opened, row3);
    const int withdrawn = find(run, "ads.setConsent", "consent=0");
    EXPECT_GT(withdrawn, opened);
    EXPECT_GT(find(run, "web.load", "/ad_consent", opened), opened) << "change consent opens the ad page";
}

} // namespace

TEST_F(WalkTest, FirstAndSecondLaunchInTheConsentRegion)
{
    const std::string home = newHome();
    firstLaunch(kLarge, home);

    // The second launch goes straight home, the last answer handed to the ad service first.
    const std::string shots = shotsFor("second");
    Script s(kLarge, shots);
    s.shot("at 4.6", "home");
    s.line("after 0.2 key back");
    const ProgramRun run = play(kLarge, home, "DE", s, 30);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(stopMatches(shots, "home", kLarge));
    EXPECT_EQ(find(run, "web.load"), -1) << "no privacy page";
    const int consent = find(run, "ads.setConsent", "consent=0");
    ASSERT_NE(consent, -1);
    EXPECT_LT(consent, find(run, "ads.init"));
}

TEST_F(WalkTest, FirstLaunchOnTheSmallScreen)
{
    firstLaunch(kSmall, newHome());
}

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
