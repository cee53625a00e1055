// A player's sessions with the built game, out of process: headless on the offscreen driver at
// 180 x 320 pixels (class 3, 640 x 1136 design units), on the virtual clock, with scripts of
// timed taps and screenshots, the simulated ad service, and a home folder per player. What the
// screen showed comes from the program's "gameplay.state" record lines; what was stored from
// the store's own record lines and from the next launch. The screenshots stay in the test
// scratch area under gameplay/.
#include "host/ProgramRun.h"
#include "scene/SheetFixtures.h"

#include "foundation/UserDefault.h"
#include "host/storage/UserDefaults.h"
#include "platform/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#if defined(KITE_RESOURCE_BUNDLE) && defined(KITE_PLAYTHROUGH_PROGRAM)

namespace {

constexpr double kWidthPx = 180;
constexpr double kHeightPx = 320;
constexpr double kDesignHeight = 1136;

struct Point {
    double x, y;
};

// Where things are at class 3, in design units.
Point keyHome(int index)
{
    return {32.0 + 64.0 * (index % 10), index < 10 ? 260.0 : 180.0};
}
const Point kHint[3] = {{110, 350}, {320, 350}, {530, 350}};
const Point kContinue{320, 130};
const Point kWatch{320, 198};
// The level-up layer is the screen less the 60-unit top bar: 1076 high.
const Point kReward{320, 0.45 * 1076};
const Point kRollAgain{320, 0.35 * 1076};
const Point kWheelContinue{320, 0.35 * 1076 - 120};

// The slot positions of an answer, in slot order.
std::vector<Point> slotPositions(const std::string& answer)
{
    std::vector<Point> out;
    auto row = [&out](const std::string& text, double y) {
        const double n = static_cast<double>(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '^') {
                out.push_back({(640 - 64 * n) / 2 + 32 + 64 * static_cast<double>(i), y});
            }
        }
    };
    const size_t space = answer.find(' ');
    if (space == std::string::npos) {
        row(answer, 475);
    } else {
        row(answer.substr(0, space), 515);
        row(answer.substr(space + 1), 435);
    }
    return out;
}

std::string lettersOf(const std::string& answer)
{
    std::string out;
    for (char c : answer) {
        if (c != ' ' && c != '^') {
            out.push_back(c);
        }
    }
    return out;
}

// The keys that type the letters, first unused key of each letter in grid order.
std::vector<int> keysFor(const std::string& keys, const std::string& letters)
{
    std::vector<bool> used(keys.size());
    std::vector<int> out;
    for (char c : letters) {
        for (size_t i = 0; i < keys.size(); ++i) {
            if (!used[i] && keys[i] == c) {
                used[i] = true;
                out.push_back(static_cast<int>(i));
                break;
            }
        }
    }
    return out;
}

// Timed lines of a script, written in design units.
class Script {
public:
    Script& at(double t)
    {
        _now = t;
        return *this;
    }
    Script& wait(double seconds)
    {
        _now += seconds;
        return *this;
    }
    double now() const { return _now; }
    Script& tap(Point p, double then = 0.3)
    {
        std::ostringstream line;
        line << "tap " << p.x * kWidthPx / 640 << " " << (kDesignHeight - p.y) * kHeightPx / kDesignHeight;
        return add(line.str(), then);
    }
    Script& shot(const std::string& file) { return add("screenshot " + file, 0); }
    // Any other script command ("ads close").
    Script& command(const std::string& text, double then = 0) { return add(text, then); }
    std::string text(double before = 1e9) const
    {
        std::ostringstream out;
        out.precision(10);
        for (const auto& [when, command] : _lines) {
            if (when < before) {
                out << "at " << when << " " << command << "\n";
            }
        }
        return out.str();
    }
    // The lines due before t, then a kill at t.
    std::string killedAt(double t) const
    {
        std::ostringstream kill;
        kill.precision(10);
        kill << "at " << t << " kill\n";
        return text(t) + kill.str();
    }

private:
    Script& add(const std::string& command, double then)
    {
        _lines.emplace_back(_now, command);
        _now += then;
        return *this;
    }

    double _now = 0;
    std::vector<std::pair<double, std::string>> _lines;
};

struct State {
    double t = 0;
    std::map<std::string, std::string> f;
    std::string operator[](const std::string& key) const
    {
        auto found = f.find(key);
        return found == f.end() ? "" : found->second;
    }
};

std::vector<State> statesOf(const ProgramRun& run)
{
    std::vector<State> out;
    for (const RecordLine& line : run.record) {
        if (line.event == "gameplay.state") {
            out.push_back({line.t, line.fields});
        }
    }
    return out;
}

// What the screen showed at t.
State stateAt(const ProgramRun& run, double t)
{
    State last;
    for (const State& s : statesOf(run)) {
        if (s.t > t) {
            break;
        }
        last = s;
    }
    return last;
}

// The store's writes of a key: (t, value).
std::vector<std::pair<double, std::string>> writes(const ProgramRun& run, const std::string& key)
{
    std::vector<std::pair<double, std::string>> out;
    for (const RecordLine& line : run.record) {
        if (line.event == "defaults.set" && line.field("key") == key) {
            out.emplace_back(line.t, line.field("value"));
        }
    }
    return out;
}

int count(const ProgramRun& run, const std::string& event, const std::string& key, const std::string& value)
{
    int n = 0;
    for (const RecordLine& line : run.record) {
        n += line.event == event && line.field(key) == value ? 1 : 0;
    }
    return n;
}

std::string scratch()
{
    const char* base = std::getenv("KITE_TEST_TMP");
    return base && *base ? base : "/tmp";
}

// The hint dialog's buttons: the dialog image is centred on the screen.
struct Dialog {
    Point coins, video;
};

Dialog dialogButtons()
{
    kite::Image* image = new kite::Image();
    const std::string w1600 = std::string(KITE_RESOURCE_BUNDLE) + "/w1600/dialog.png";
    const bool ok = image->initWithImageFile(std::filesystem::exists(w1600) ? w1600
                                                                            : std::string(KITE_RESOURCE_BUNDLE) + "/dialog.png");
    const double h = ok ? image->getHeight() / 2.5 : 0;
    image->release();
    const double centre = kDesignHeight / 2;
    return {{320, centre + (0.275 - 0.5) * h}, {320, centre + (0.175 - 0.5) * h}};
}

class PlaythroughTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { std::filesystem::create_directories(shots()); }

    static std::string shots() { return scratch() + "/gameplay"; }

    // A player's home folder, kept for the test's relaunches.
    std::string newHome()
    {
        homes.push_back(std::make_unique<kite_test::ScratchDir>());
        return homes.back()->path();
    }

    ProgramRun play(const std::string& home, const std::string& script, double quitAfter, const std::string& seed = "1",
                    const std::map<std::string, std::string>& more = {})
    {
        std::map<std::string, std::string> settings = {
            {"HOST_HOME", home},           {"HOST_BUNDLE", KITE_RESOURCE_BUNDLE}, {"HOST_TIME", "virtual"},
            {"HOST_SCREEN", "180x320@1"},  {"HOST_REGION", "US"},                {"HOST_RECORD_DEFAULTS", "1"},
            {"GAMEPLAY_SEED", seed},       {"HOST_QUIT_AFTER", std::to_string(quitAfter)},
            {"HOST_AD_DURATION", "1"}};
        for (const auto& [name, value] : more) {
            settings[name] = value;
        }
        if (!script.empty()) {
            const std::string file = home + "/script-" + std::to_string(++scripts) + ".txt";
            std::ofstream(file) << script;
            settings["HOST_SCRIPT"] = file;
        }
        return runBuiltProgram(KITE_PLAYTHROUGH_PROGRAM, runs.path(), settings, 240);
    }

    // Stores values before a launch, as an earlier session would have left them.
    static void prepareStore(const std::string& home, const std::map<std::string, int>& values)
    {
        withStoreOf(home, [&values](kite::UserDefault* store) {
            for (const auto& [key, value] : values) {
                store->setIntegerForKey(key.c_str(), value);
            }
            store->flush();
        });
    }
    // What a player's store holds once the game has ended.
    static int storedInteger(const std::string& home, const char* key, int otherwise)
    {
        int value = otherwise;
        withStoreOf(home, [&](kite::UserDefault* store) { value = store->getIntegerForKey(key, otherwise); });
        return value;
    }
    static void withStoreOf(const std::string& home, const std::function<void(kite::UserDefault*)>& use)
    {
        const char* oldHome = std::getenv("HOST_HOME");
        const std::string saved = oldHome ? oldHome : "";
        ::setenv("HOST_HOME", home.c_str(), 1);
        ::setenv("HOST_BUNDLE", KITE_RESOURCE_BUNDLE, 1);
        host::UserDefaults::resetStandard();
        use(kite::UserDefault::getInstance());
        kite::UserDefault::destroyInstance();
        host::UserDefaults::resetStandard();
        if (saved.empty()) {
            ::unsetenv("HOST_HOME");
        } else {
            ::setenv("HOST_HOME", saved.c_str(), 1);
        }
    }

    kite_test::ScratchDir runs;
    std::vector<std::unique_ptr<kite_test::ScratchDir>> homes;
    int scripts = 0;
};

} // namespace

TEST_F(PlaythroughTest, AFirstSessionThroughWrongAndRightAnswersTheVideoAndEveryHint)
{
    const std::string home = newHome();
    // The keys of puzzle 0 as this seed deals them, from a short first look.
    const ProgramRun look = play(newHome(), "", 1.5);
    ASSERT_EQ(look.status, 0);
    const State dealt = stateAt(look, 1.4);
    ASSERT_EQ(dealt["scene"], "game");
    const std::string keys = dealt["keys"];
    const std::string answer = dealt["answer"];
    ASSERT_EQ(keys.size(), 20u);
    const std::string letters = lettersOf(answer);
    const std::vector<Point> slots = slotPositions(answer);
    ASSERT_EQ(slots.size(), letters.size());

    Script s;
    s.at(0.5).shot(shots() + "/loading.png");
    s.at(1.4).shot(shots() + "/open.png");
    // A wrong answer: every letter but the last, then a key whose letter is not in the answer.
    s.at(1.6);
    std::vector<int> wrong = keysFor(keys, letters.substr(0, letters.size() - 1));
    for (size_t i = 0; i < keys.size(); ++i) {
        if (answer.find(keys[i]) == std::string::npos) {
            wrong.push_back(static_cast<int>(i));
            break;
        }
    }
    ASSERT_EQ(wrong.size(), letters.size());
    for (int key : wrong) {
        s.tap(keyHome(key));
    }
    const double wrongAt = s.now() - 0.3 + 0.05 + 0.15; // the last key has landed
    s.at(wrongAt + 0.1).shot(shots() + "/wrong.png");
    s.at(wrongAt + 0.2).tap(slots[0]); // refused during the flash
    s.at(wrongAt + 0.8);
    for (const Point& slot : slots) {
        s.tap(slot);
    }
    // The right answer.
    for (int key : keysFor(keys, letters)) {
        s.tap(keyHome(key));
    }
    const double solvedAt = s.now() - 0.3 + 0.2;
    s.at(solvedAt + 1.0).shot(shots() + "/solved.png");
    const double watchAt = solvedAt + 1.3;
    s.at(watchAt).tap(kWatch);
    // The video shows for 1.5 s, pays 1 s after its close and continues: 13 coins, puzzle 1.
    const double hintsAt = watchAt + 5.5;
    const Dialog dialog = dialogButtons();
    s.at(hintsAt);
    for (int hint : {1, 2, 2, 3}) {
        s.tap(kHint[hint - 1], 0.6).tap(dialog.coins, 0.8);
    }
    s.shot(shots() + "/quick-solved.png").tap(kContinue, 2.0);
    const double videosAt = s.now();
    for (int hint : {1, 2}) {
        s.tap(kHint[hint - 1], 0.6).tap(dialog.video, 3.5);
    }
    const double shopAt = s.now();
    s.tap(kHint[0], 0.6).tap(dialog.coins, 1.0).shot(shots() + "/shop.png");

    const ProgramRun run = play(home, s.text(), s.now() + 0.5);
    ASSERT_EQ(run.status, 0);

    // 1. The puzzle loads: the spinner, the keys bouncing in, the animation after a second.
    EXPECT_EQ(stateAt(run, 0.1)["grown"], "0");
    const int growing = std::stoi("0" + stateAt(run, 0.5)["grown"]);
    EXPECT_GT(growing, 0);
    EXPECT_LT(growing, 20);
    EXPECT_EQ(stateAt(run, 0.5)["mode"], "loading");
    EXPECT_EQ(stateAt(run, 0.95)["animating"], "0");
    EXPECT_EQ(stateAt(run, 1.3)["grown"], "20");
    EXPECT_EQ(stateAt(run, 1.3)["animating"], "1");
    EXPECT_EQ(stateAt(run, 1.3)["mode"], "open");
    EXPECT_EQ(stateAt(run, 1.3)["keys"], keys) << "the same deal as the first look";
    EXPECT_EQ(stateAt(run, 1.3)["coins"], "50");

    // 2. Wrong: every placed letter red for half a second with a medium haptic; the tap during
    // the flash moves nothing; the placed keys go home when tapped.
    const State flash = stateAt(run, wrongAt + 0.1);
    EXPECT_EQ(flash["red"], std::to_string(letters.size()));
    EXPECT_EQ(stateAt(run, wrongAt + 0.45)["slots"], flash["slots"]);
    EXPECT_EQ(stateAt(run, wrongAt + 0.75)["red"], "0");
    EXPECT_EQ(count(run, "haptic.impact", "style", "medium"), 1 + 3 + 2)
        << "the wrong answer, three hints by coins and two by video";
    const State cleared = stateAt(run, wrongAt + 0.8 + 0.3 * static_cast<double>(slots.size()));
    EXPECT_EQ(cleared["slots"], std::string(slots.size(), '_'));

    // 3. Right: the solved state, a heavy haptic, the event, the position stored.
    const State solved = stateAt(run, solvedAt + 1.0);
    EXPECT_EQ(solved["mode"], "solved");
    EXPECT_EQ(solved["watch"], "1");
    EXPECT_EQ(solved["slots"], letters);
    EXPECT_GE(count(run, "haptic.impact", "style", "heavy"), 1);
    EXPECT_EQ(count(run, "analytics.event", "name", "puzzle_complete"), 2);
    const auto positions = writes(run, "pos");
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.front().second, "1");
    EXPECT_NEAR(positions.front().first, solvedAt, 0.1);

    // 4. The video for ten more coins: shown once by the service, paid once, 13 coins landing.
    EXPECT_EQ(count(run, "ads.showRewarded", "placement", "10_MORE_COINS"), 1);
    EXPECT_EQ(stateAt(run, watchAt + 0.1)["watch"], "0") << "hidden once the video started";
    const auto coins = writes(run, "coins");
    std::vector<std::string> landed;
    for (const auto& [t, value] : coins) {
        if (t > watchAt && t < hintsAt) {
            landed.push_back(value);
        }
    }
    ASSERT_EQ(landed.size(), 13u);
    EXPECT_EQ(landed.back(), "63");
    EXPECT_EQ(stateAt(run, hintsAt - 0.1)["pos"], "1");
    EXPECT_EQ(stateAt(run, hintsAt - 0.1)["mode"], "open");

    // 5. The hints bought with coins; the label shows what is stored after each.
    std::vector<std::string> charged;
    for (const auto& [t, value] : coins) {
        if (t > hintsAt && t < videosAt) {
            charged.push_back(value);
        }
    }
    EXPECT_EQ(charged, (std::vector<std::string>{"48", "33", "3", "4", "5", "6"}))
        << "expose, remove, remove again (free), quick solve, then the 3 coins of the solve";
    for (double t : {hintsAt + 1.5, hintsAt + 2.9, hintsAt + 4.3, hintsAt + 5.7}) {
        const State state = stateAt(run, t);
        EXPECT_EQ(state["label"], state["coins"]);
    }
    const State removed = stateAt(run, hintsAt + 2.8);
    for (size_t i = 0; i < removed["keys"].size(); ++i) {
        const char c = removed["keys"][i];
        if (c == '.') {
            continue;
        }
        EXPECT_FALSE(std::islower(static_cast<unsigned char>(c)) && removed["answer"].find(c) == std::string::npos)
            << "a key left that is not in the answer: " << c;
    }
    EXPECT_EQ(count(run, "analytics.event", "name", "hint_used"), 3 + 2) << "three by coins, two by video";
    // Hints by video cost nothing; too few coins opens the shop and charges nothing.
    for (const auto& [t, value] : coins) {
        EXPECT_FALSE(t > videosAt) << "a charge at " << t << ": " << value;
    }
    EXPECT_EQ(count(run, "ads.showRewarded", "placement", "EXPOSE_A_LETTER"), 1);
    EXPECT_EQ(count(run, "ads.showRewarded", "placement", "REMOVE_LETTERS"), 1);
    EXPECT_EQ(stateAt(run, shopAt + 1.5)["scene"], "ShopScene");

    // 7. Killed in the solved state before continue, and just after a reward coin, a hint's
    // charge and a quick solve, then launched again on the same home: the store holds what had
    // happened, the coins shown as won that had not landed are paid by the relaunch, once, and the
    // puzzle at the stored position loads.
    struct Kill {
        const char* name;
        const char* key;
        const char* value;
        int pending; // shown as won, not landed
    };
    for (const Kill& k : {Kill{"in the solved state, before continue", "pos", "1", 3},
                          Kill{"after the fifth reward coin", "coins", "55", 8},
                          Kill{"after the expose charge", "coins", "48", 0},
                          Kill{"after the quick solve", "pos", "2", 3}}) {
        SCOPED_TRACE(k.name);
        double when = -1;
        for (const auto& [t, value] : writes(run, k.key)) {
            if (value == k.value && when < 0) {
                when = t;
            }
        }
        ASSERT_GT(when, 0);
        const std::string killedHome = newHome();
        const ProgramRun killed = play(killedHome, s.killedAt(when + 0.008), when + 5);
        EXPECT_EQ(killed.status, -1) << "killed, not ended";
        const auto coinsWritten = writes(killed, "coins");
        const auto positionsWritten = writes(killed, "pos");
        ASSERT_FALSE(positionsWritten.empty());
        const std::string storedCoins = coinsWritten.empty() ? "50" : coinsWritten.back().second;
        const std::string storedPosition = positionsWritten.back().second;
        EXPECT_EQ((std::string(k.key) == "coins" ? coinsWritten.back().second : storedPosition), k.value);
        EXPECT_EQ(storedInteger(killedHome, "pending-coins", 0), k.pending);

        const ProgramRun again = play(killedHome, "", 1.5);
        const State relaunched = stateAt(again, 1.4);
        const std::string paid = std::to_string(std::stoi(storedCoins) + k.pending);
        EXPECT_EQ(relaunched["coins"], paid);
        EXPECT_EQ(relaunched["label"], paid);
        EXPECT_EQ(relaunched["pos"], storedPosition);
        EXPECT_EQ(relaunched["mode"], "open");
        EXPECT_EQ(storedInteger(killedHome, "pending-coins", 0), 0) << "nothing left for a later launch";
        EXPECT_EQ(storedInteger(killedHome, "coins", 50), std::stoi(paid));
        std::string expectedAnswer;
        for (const State& state : statesOf(run)) {
            if (state["pos"] == storedPosition && state["mode"] == "open" && expectedAnswer.empty()) {
                expectedAnswer = state["answer"];
            }
        }
        EXPECT_EQ(relaunched["answer"], expectedAnswer);
    }
}

// 6. At position 9 the solve reaches 10: the level-up comes once with level 1 on its bar, the
// seeded wheel stops on its cell and pays coin by coin, roll again by video spins and pays once
// more, and continue shows the puzzle. The next launch at 10 shows no level-up.
TEST_F(PlaythroughTest, TheLevelUpAtPositionTenAndItsWheel)
{
    const std::string home = newHome();
    prepareStore(home, {{"pos", 9}, {"coins", 100}});
    const Dialog dialog = dialogButtons();
    Script s;
    s.at(1.5).tap(kHint[2], 0.6).tap(dialog.coins, 1.0).tap(kContinue, 0);
    const double continuedAt = s.now();
    // The interstitial after position 4 covers the first 1.5 s.
    s.at(continuedAt + 2.0).shot(shots() + "/level-up.png").tap(kReward, 0);
    const double spunAt = s.now();
    s.at(spunAt + 6.5).shot(shots() + "/wheel.png").tap(kRollAgain, 0);
    const double againAt = s.now();
    s.at(againAt + 9.5).tap(kWheelContinue, 1.0).shot(shots() + "/after-level-up.png");

    const ProgramRun run = play(home, s.text(), s.now() + 0.5, "5");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(count(run, "ads.showInterstitial", "placement", "PUZZLE_COMPLETE"), 1);

    // Once, with level 1 and the confetti's screen; the first spin of seed 5 takes 33 steps.
    std::vector<State> levelUp;
    std::string before = "";
    int stretches = 0;
    for (const State& state : statesOf(run)) {
        if (state["mode"] == "levelup") {
            levelUp.push_back(state);
            stretches += before != "levelup" ? 1 : 0;
        }
        before = state["mode"];
    }
    EXPECT_EQ(stretches, 1);
    ASSERT_FALSE(levelUp.empty());
    EXPECT_EQ(stateAt(run, continuedAt + 1.9)["level"], "1");
    EXPECT_EQ(stateAt(run, continuedAt + 1.9)["get_reward"], "1");
    EXPECT_EQ(stateAt(run, continuedAt + 1.9)["particles"], "1") << "the confetti";
    const State firstStop = stateAt(run, spunAt + 6.4);
    EXPECT_EQ(firstStop["prize"], "20");
    EXPECT_EQ(firstStop["cell"], "3");
    EXPECT_EQ(firstStop["roll_again"], "1");

    // Coin by coin into the store: 100 - 30 + 3, then 20, then the second prize.
    std::vector<int> wheel;
    for (const auto& [t, value] : writes(run, "coins")) {
        if (t > spunAt) {
            wheel.push_back(std::stoi(value));
        }
    }
    const int second = std::stoi(stateAt(run, againAt + 9.4)["prize"]);
    ASSERT_EQ(wheel.size(), static_cast<size_t>(20 + second));
    for (size_t i = 0; i < wheel.size(); ++i) {
        EXPECT_EQ(wheel[i], 73 + static_cast<int>(i) + 1);
    }
    const std::map<int, std::string> cellOfPrize = {{5, "0"}, {10, "1"}, {15, "2"}, {20, "3"}};
    EXPECT_EQ(stateAt(run, againAt + 9.4)["cell"], cellOfPrize.at(second));
    EXPECT_EQ(stateAt(run, againAt + 9.4)["roll_again"], "") << "offered once";
    EXPECT_EQ(count(run, "ads.showRewarded", "placement", "ROLL_AGAIN"), 1);
    const State after = stateAt(run, s.now());
    EXPECT_EQ(after["mode"], "open");
    EXPECT_EQ(after["pos"], "10");
    EXPECT_EQ(after["coins"], std::to_string(93 + second));

    const ProgramRun again = play(home, "", 2.0, "5");
    for (const State& state : statesOf(again)) {
        EXPECT_NE(state["mode"], "levelup");
    }
    EXPECT_EQ(stateAt(again, 1.9)["pos"], "10");
    EXPECT_EQ(stateAt(again, 1.9)["mode"], "open");

    // Killed on the level-up screen before the spin, and while the first prize's coins land: the
    // relaunch offers the level-up again, or pays the rest of the prize once and offers none.
    double coinsLanding = -1;
    for (const auto& [t, value] : writes(run, "coins")) {
        if (t > spunAt && value == "80" && coinsLanding < 0) {
            coinsLanding = t;
        }
    }
    ASSERT_GT(coinsLanding, 0);
    struct Kill {
        const char* name;
        double at;
        const char* mode;
        const char* coins;
    };
    for (const Kill& k : {Kill{"before the spin", spunAt - 0.1, "levelup", "73"},
                          Kill{"while the prize's coins land", coinsLanding + 0.008, "open", "93"}}) {
        SCOPED_TRACE(k.name);
        const std::string killedHome = newHome();
        prepareStore(killedHome, {{"pos", 9}, {"coins", 100}});
        const ProgramRun killed = play(killedHome, s.killedAt(k.at), k.at + 5, "5");
        EXPECT_EQ(killed.status, -1) << "killed, not ended";
        EXPECT_EQ(stateAt(killed, k.at)["mode"], "levelup");
        const ProgramRun relaunched = play(killedHome, "", 2.0, "5");
        EXPECT_EQ(stateAt(relaunched, 1.9)["mode"], k.mode);
        EXPECT_EQ(stateAt(relaunched, 1.9)["pos"], "10");
        EXPECT_EQ(stateAt(relaunched, 1.9)["coins"], k.coins);
        EXPECT_EQ(storedInteger(killedHome, "pending-coins", 0), 0);
    }
}

// 8. The solved state's watch button and the wheel's roll-again button, with a video that pays,
// one skipped before its end, and no video to show: the paid video takes its button for good, the
// skipped one gives it back, and without a video the button stays.
TEST_F(PlaythroughTest, TheVideoButtonsAfterAPaidASkippedAndNoVideo)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        bool paid;
        bool skipped;
    };
    // No interstitial: one that waits for its close button would take the taps that follow.
    const Case cases[] = {
        {"paid", {{"HOST_ADS", "interstitial=none"}}, true, false},
        {"skipped", {{"HOST_ADS", "interstitial=none"}, {"HOST_AD_CLOSE", "manual"}}, false, true},
        {"no video", {{"HOST_ADS", "interstitial=none,rewarded=none"}}, false, false},
    };
    const Dialog dialog = dialogButtons();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = newHome();
        prepareStore(home, {{"pos", 9}, {"coins", 100}});
        // A quick solve, the watch button a second later; the video counts down 1 s.
        Script s;
        s.at(1.5).tap(kHint[2], 0.6).tap(dialog.coins, 1.0);
        const double watchAt = s.now();
        s.tap(kWatch, 0);
        if (c.skipped) {
            s.at(watchAt + 0.5).command("ads close");
        }
        if (!c.paid) {
            s.at(watchAt + 2.8).tap(kContinue, 0);
        }
        // The level-up; its wheel stops 4.3 s after the tap.
        const double rewardAt = watchAt + 5.5;
        const double rollAt = rewardAt + 6.5;
        s.at(rewardAt).tap(kReward, 0).at(rollAt).tap(kRollAgain, 0);
        if (c.skipped) {
            s.at(rollAt + 0.5).command("ads close");
        }
        const ProgramRun run = play(home, s.text(), rollAt + 9.5, "5", c.settings);
        ASSERT_EQ(run.status, 0);

        const bool gone = c.paid || c.skipped;
        EXPECT_EQ(stateAt(run, watchAt - 0.1)["watch"], "1");
        EXPECT_EQ(stateAt(run, watchAt + 0.1)["watch"], gone ? "0" : "1");
        EXPECT_EQ(stateAt(run, watchAt + 2.0)["watch"], c.paid ? "0" : "1");
        EXPECT_EQ(stateAt(run, rollAt - 0.1)["roll_again"], "1");
        EXPECT_EQ(stateAt(run, rollAt + 0.1)["roll_again"], gone ? "" : "1");
        EXPECT_EQ(stateAt(run, rollAt + 2.0)["roll_again"], c.paid ? "" : "1");
        EXPECT_EQ(count(run, "ads.showRewarded", "placement", "10_MORE_COINS"), gone ? 1 : 0);
        EXPECT_EQ(count(run, "ads.showRewarded", "placement", "ROLL_AGAIN"), gone ? 1 : 0);
        if (c.paid) {
            // Taken for good: hidden until the level-up, and after the second spin.
            for (const State& state : statesOf(run)) {
                if (state.t > watchAt && state.t < rewardAt) {
                    EXPECT_EQ(state["watch"], "0") << state.t;
                }
            }
            EXPECT_EQ(stateAt(run, rollAt + 9.0)["roll_again"], "");
            EXPECT_EQ(stateAt(run, rollAt + 9.0)["mode"], "levelup");
            const int second = std::stoi(stateAt(run, rollAt + 9.0)["prize"]);
            EXPECT_EQ(stateAt(run, rollAt + 9.0)["coins"], std::to_string(83 + 20 + second));
        }
    }
}

#else

TEST(PlaythroughTest, NeedsTheGeneratedBundle)
{
    GTEST_SKIP() << "built without the resource generator (run tools/setup.sh)";
}

#endif
