/*
 * Exercises the Game singleton against a store on disk: the coin total, pending coins, settings,
 * sale clock and sound. A test typically puts keys straight into the store, acts through game(),
 * then compares what Game answers with what the store holds. Game caches its coin total, so a
 * "coins" value written behind its back counts only after reloadCoins. restart() drops Game and
 * the store together, so whatever is read afterwards must have reached the disk. The two tests
 * with a locked or unreadable store also capture stderr, because the log lines are part of the
 * expected behaviour.
 */
#include "game/GameTestSupport.h"

#include "audio/AudioTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Ref.h"
#include "host/NetTestSupport.h"
#include "host/NotADatabase.h"
#include "host/StoreHolder.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

using kite::UserDefault;

namespace {

// Registered during static initialisation, so the home folder is set before the first test runs.
// GoogleTest owns the environment and deletes it; nothing here may.
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new GameHomeEnvironment);

// Records the object of every coin notification it receives.
class CoinWatcher : public kite::Ref {
public:
    CoinWatcher()
    {
        kite::__NotificationCenter::getInstance()->addObserver(
            this, KITE_CALLFUNCO_SELECTOR(CoinWatcher::onCoins), COINS_CHANGED_NOTIFICATION,
            nullptr);
    }
    ~CoinWatcher() override
    {
        kite::__NotificationCenter::getInstance()->removeObserver(this, COINS_CHANGED_NOTIFICATION);
    }
    // The total travels in the pointer value itself, so object must never be dereferenced. A total
    // of 0 arrives as a null pointer and is still recorded.
    void onCoins(kite::Ref* object) { totals.push_back(static_cast<int>(reinterpret_cast<intptr_t>(object))); }

    std::vector<int> totals;
};

class GameTest : public GameStoreFixture {
protected:
    Game* game() { return Game::getInstance(); }
    // Writes the total past Game's cache and then makes Game read it. reloadCoins also pays out
    // pending coins, so the total equals the argument only while none are pending. A failed ASSERT
    // leaves just this helper; the calling test carries on.
    void startWithCoins(int coins)
    {
        store->setIntegerForKey("coins", coins);
        ASSERT_TRUE(game()->reloadCoins());
    }
};

} // namespace

TEST_F(GameTest, FirstLaunchDefaults)
{
    EXPECT_EQ(game()->getCoins(), 50);
    store->setIntegerForKey("coins", 7);
    EXPECT_EQ(game()->getCoins(), 50) << "the cached total waits for reloadCoins";
    store->deleteValueForKey("coins");
    game()->reloadCoins();
    EXPECT_EQ(game()->getCoins(), 50);
    EXPECT_TRUE(game()->isSoundOn());
    EXPECT_EQ(game()->getDeviceClass(), 3);
    EXPECT_EQ(game()->consentPromptPending, 0);
    EXPECT_EQ(game()->homeReached, 0);

    // With no counter stored, the first call leaves 2, not 1. An even count goes with false and an
    // odd one with true: 2 false, 3 true, then false again.
    EXPECT_FALSE(game()->nextCdnToggle());
    EXPECT_EQ(store->getIntegerForKey("cdn-counter", 0), 2);
    EXPECT_TRUE(game()->nextCdnToggle());
    EXPECT_EQ(store->getIntegerForKey("cdn-counter", 0), 3);
    EXPECT_FALSE(game()->nextCdnToggle());
}

TEST_F(GameTest, CdnCounterKeepsAlternatingAtTheTopOfTheRange)
{
    // INT_MAX is odd, like the 3 that came with true above, so the next answer has to be false. A
    // plain increment here would overflow a signed int.
    store->setIntegerForKey("cdn-counter", INT_MAX);
    EXPECT_FALSE(game()->nextCdnToggle());
    EXPECT_TRUE(game()->nextCdnToggle());
    EXPECT_FALSE(game()->nextCdnToggle());
}

TEST_F(GameTest, CoinsAreWrittenThroughAndNotifiedOnlyWhenAsked)
{
    startWithCoins(50);
    // Created after startWithCoins, so it records only what the addCoins calls send.
    CoinWatcher watcher;
    game()->addCoins(1, false);
    EXPECT_EQ(store->getIntegerForKey("coins", 0), 51);
    EXPECT_TRUE(watcher.totals.empty());
    // 50 + 1 - 15 = 36. The silent first change shows up only as part of this total, so the
    // watcher holds one entry, not two.
    game()->addCoins(-15, true);
    EXPECT_EQ(game()->getCoins(), 36);
    EXPECT_EQ(watcher.totals, std::vector<int>{36});

    restart();
    game()->reloadCoins();
    EXPECT_EQ(game()->getCoins(), 36);
}

TEST_F(GameTest, CoinTotalSaturatesInsteadOfOverflowing)
{
    struct Case {
        int start, delta, expected;
    };
    // The edges worth keeping: INT_MIN has no positive counterpart in int, so code that negates
    // the delta would overflow; INT_MAX + INT_MIN is -1 and ends at 0; 5 + (INT_MAX - 5) reaches
    // the limit exactly, with nothing cut off.
    const Case cases[] = {
        {INT_MAX - 1, 5, INT_MAX}, {INT_MAX, INT_MAX, INT_MAX}, {INT_MAX, 1, INT_MAX},
        {10, -15, 0},              {0, INT_MIN, 0},             {0, -1, 0},
        {INT_MAX, INT_MIN, 0},     {5, INT_MAX - 5, INT_MAX},   {100, -30, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.delta));
        startWithCoins(c.start);
        // A new watcher for each case; its destructor unregisters it, so no totals carry over from
        // the case before.
        CoinWatcher watcher;
        game()->addCoins(c.delta, true);
        EXPECT_EQ(game()->getCoins(), c.expected);
        // The default of -1 tells a missing key from a stored 0.
        EXPECT_EQ(store->getIntegerForKey("coins", -1), c.expected);
        EXPECT_EQ(watcher.totals, std::vector<int>{c.expected});
    }
}

// Coins shown as won wait in the store until they land; the launch after a kill pays what was
// left, once, and a damaged count is cleared with a log line.
TEST_F(GameTest, PendingCoinsLandOnceAndTheNextLaunchPaysWhatAKillLeft)
{
    startWithCoins(50);
    CoinWatcher watcher;
    game()->addPendingCoins(3);
    game()->addPendingCoins(10);
    // Landing moves coins from pending to the total: 50 + 1 + 2 = 53, and 3 + 10 - 1 - 2 = 10 stay
    // pending. Only the second landing asks for a notification, hence the single 53.
    game()->landPendingCoins(1, false);
    game()->landPendingCoins(2, true);
    EXPECT_EQ(store->getIntegerForKey("coins", -1), 53);
    EXPECT_EQ(game()->getPendingCoins(), 10);
    EXPECT_EQ(watcher.totals, std::vector<int>{53});

    restart(); // killed: only the store is left
    // Reloading pays the 10 still pending: 53 + 10 = 63, and the pending count goes to 0 in the
    // store as well.
    game()->reloadCoins();
    EXPECT_EQ(game()->getCoins(), 63);
    EXPECT_EQ(store->getIntegerForKey("coins", -1), 63);
    EXPECT_EQ(game()->getPendingCoins(), 0);
    restart();
    game()->reloadCoins();
    EXPECT_EQ(game()->getCoins(), 63) << "paid once";

    // Coins that land with nothing pending are paid all the same.
    game()->landPendingCoins(2, false);
    EXPECT_EQ(game()->getCoins(), 65);
    EXPECT_EQ(game()->getPendingCoins(), 0);

    // A negative count must not be taken off the total: it reads as 0, the 65 coins stay, and
    // reloadCoins stores 0 in its place.
    store->setIntegerForKey("pending-coins", -7);
    EXPECT_EQ(game()->getPendingCoins(), 0);
    game()->reloadCoins();
    EXPECT_EQ(game()->getCoins(), 65);
    EXPECT_EQ(store->getIntegerForKey("pending-coins", -1), 0);
    // INT_MAX - 1 + 5 would overflow, so the pending count stops at INT_MAX as the total does.
    store->setIntegerForKey("pending-coins", INT_MAX - 1);
    game()->addPendingCoins(5);
    EXPECT_EQ(game()->getPendingCoins(), INT_MAX);
}

// The store held by another process when the game starts (the sqlite3 shell in exclusive locking
// mode) cannot be read: the game shows the defaults. Once it is let go mid-session, wins and a
// spend made from those are not stored over the player's 777 (55 was), and the next launch shows
// 777. One line says why the writes fail, however many there are.
TEST_F(GameTest, AStoreHeldAtLaunchKeepsThePlayersCoinsOnceLetGo)
{
    startWithCoins(777);
    GameHomeEnvironment::closeGame();
    // In SQLite's exclusive locking mode the lock outlives the COMMIT, so the other process keeps
    // the file without an open transaction until letGo.
    StoreHolder holder(host::UserDefaults::standard().path(), "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT");
    ASSERT_TRUE(holder.held()) << holder.said();
    ::testing::internal::CaptureStderr();
    // closeGame destroyed the object store pointed at, so the pointer has to be fetched again
    // before it is used.
    store = UserDefault::getInstance();
    game()->reloadCoins();
    EXPECT_EQ(game()->getCoins(), 50);
    game()->addCoins(10, true); // while it is held
    holder.letGo();
    game()->addCoins(10, true);
    game()->addCoins(-15, true);
    EXPECT_EQ(store->getIntegerForKey("coins", 0), 777) << "read once let go";
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("setup failed"), std::string::npos) << log;
    // The second search starts one character past the first match, so finding nothing there proves
    // the line was logged once.
    const size_t why = log.find("not written until the next launch");
    EXPECT_NE(why, std::string::npos) << log;
    EXPECT_EQ(log.find("not written until the next launch", why + 1), std::string::npos) << log;
    EXPECT_NE(log.find("defaults: write failed"), std::string::npos) << "writes fail with their line\n" << log;

    restart();
    game()->reloadCoins();
    EXPECT_EQ(game()->getCoins(), 777);
    game()->addCoins(-15, true);
    restart();
    EXPECT_EQ(store->getIntegerForKey("coins", 0), 762) << "the next launch writes";
}

// The store's file found holding no database, launch after launch: each one is moved aside with
// one line naming both paths, kept byte for byte and never over one moved aside before, and a new
// store is made that the legacy file is read into as at a first launch (300 coins there), so a
// spend made then is the next launch's total.
TEST_F(GameTest, AStoreFileThatIsNoDatabaseIsKeptAsideAndANewStoreTakesTheSpend)
{
    namespace fs = std::filesystem;
    const std::string path = host::UserDefaults::standard().path();
    const std::string legacyPath = UserDefault::getXMLFilePath();
    // Lives across the passes: file name to expected bytes. It lets a later pass pick out the
    // newly moved file and notice if an earlier one was overwritten.
    std::map<std::string, std::string> keptAside;
    for (const char* kind : notadatabase::kKinds) {
        SCOPED_TRACE(kind);
        // Gives the old store a total unlike the legacy file's 300, so the two sources cannot be
        // confused.
        startWithCoins(777);
        GameHomeEnvironment::closeGame();
        ASSERT_TRUE(notadatabase::write(path, kind));
        const std::string garbage = nettest::readFile(path);
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // the store is opened.
        std::ofstream(legacyPath) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                     "<userDefaultRoot><coins>300</coins></userDefaultRoot>\n";

        ::testing::internal::CaptureStderr();
        store = UserDefault::getInstance();
        game()->reloadCoins();
        EXPECT_EQ(game()->getCoins(), 300);
        game()->addCoins(-15, true);
        // Taken before restart, so the one-line count below covers a single opening and the spend.
        const std::string log = ::testing::internal::GetCapturedStderr();
        restart();
        game()->reloadCoins();
        EXPECT_EQ(game()->getCoins(), 285) << log;

        std::string aside;
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
            const std::string found = entry.path().string();
            // The live store and its SQLite -wal and -shm companions do not count; any other new
            // file must be the one moved aside.
            if (found != path && found != path + "-wal" && found != path + "-shm" && keptAside.count(found) == 0) {
                EXPECT_TRUE(aside.empty()) << "moved aside twice: " << aside << " and " << found;
                aside = found;
            }
        }
        ASSERT_FALSE(aside.empty()) << "nothing moved aside\n" << log;
        EXPECT_TRUE(nettest::readFile(aside) == garbage) << aside << " is not the file found";
        keptAside[aside] = garbage;
        for (const auto& [earlier, bytes] : keptAside) {
            EXPECT_TRUE(nettest::readFile(earlier) == bytes) << earlier << " changed";
        }
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        // The trailing space asks for the path itself; a bare path would also match inside a
        // longer name that begins with it.
        EXPECT_NE(log.find(path + " "), std::string::npos) << log;
        EXPECT_NE(log.find(aside), std::string::npos) << log;
    }
    EXPECT_FALSE(fs::exists(legacyPath)) << "the legacy file's last entry has moved in";
    // Runs even if the check above failed, so no later test picks up the 300 coins.
    fs::remove(legacyPath);
}

TEST_F(GameTest, NegativeStoredTotalReadsAsZero)
{
    startWithCoins(-20);
    EXPECT_EQ(game()->getCoins(), 0);
}

TEST_F(GameTest, FormatNumberGroupsDigitsInThrees)
{
    // INT_MIN cannot be negated within int, and 999 and 1000 sit on either side of the first
    // comma.
    const std::pair<int, const char*> cases[] = {
        {50, "50"},          {999, "999"},           {1000, "1,000"},
        {12345, "12,345"},   {100000, "100,000"},    {1234567, "1,234,567"},
        {INT_MAX, "2,147,483,647"}, {-1234, "-1,234"}, {INT_MIN, "-2,147,483,648"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(game()->formatNumber(value), text) << value;
    }
    startWithCoins(1234);
    // An argument of 0 stands for the current total, so 0 itself is never formatted as "0" here.
    EXPECT_EQ(game()->formatNumber(0), "1,234");
}

TEST_F(GameTest, SettingsSurviveARestart)
{
    game()->setSoundOn(false);
    game()->removeAds();
    store->setIntegerForKey("solved-without-hints", 4);
    game()->resetSolvedWithoutHints();
    restart();
    EXPECT_FALSE(game()->isSoundOn());
    // The default is the opposite of the expected value, so a missing key would fail the check.
    EXPECT_FALSE(store->getBoolForKey("ad", true));
    EXPECT_EQ(store->getIntegerForKey("solved-without-hints", -1), 0);
    game()->setSoundOn(true);
    restart();
    EXPECT_TRUE(game()->isSoundOn());
}

TEST_F(GameTest, DeviceClassStaysWithinTheFiveLayouts)
{
    // Values outside 0 to 4 go to the nearest end: -1 becomes 0 and 5 becomes 4.
    for (const auto& [given, kept] : {std::pair{0, 0}, {4, 4}, {2, 2}, {-1, 0}, {5, 4}}) {
        game()->setDeviceClass(given);
        EXPECT_EQ(game()->getDeviceClass(), kept) << given;
    }
}

TEST_F(GameTest, SaleTimeWithAndWithoutTheLastTenMinutes)
{
    EXPECT_EQ(game()->saleSecondsLeft(false), 0);
    EXPECT_EQ(game()->saleSecondsLeft(true), 0);
    EXPECT_FALSE(game()->isSaleActive());

    // The clock may tick between setting and reading: allow one second.
    const long long now = static_cast<long long>(std::time(nullptr));
    // Passing true takes 600 seconds off what is left: 601 gives 1, and exactly 600 gives 0.
    // isSaleActive follows that shorter time, so the sale counts as over while false still reports
    // seconds.
    store->setIntegerForKey("sale-end-time", static_cast<int>(now + 601));
    EXPECT_NEAR(game()->saleSecondsLeft(false), 601, 1);
    EXPECT_NEAR(game()->saleSecondsLeft(true), 1, 1);

    store->setIntegerForKey("sale-end-time", static_cast<int>(now + 600));
    EXPECT_EQ(game()->saleSecondsLeft(true), 0);
    EXPECT_FALSE(game()->isSaleActive());
    EXPECT_GT(game()->saleSecondsLeft(false), 0);

    store->setIntegerForKey("sale-end-time", static_cast<int>(now + 3600));
    EXPECT_TRUE(game()->isSaleActive());
    store->setIntegerForKey("sale-end-time", static_cast<int>(now - 5));
    EXPECT_EQ(game()->saleSecondsLeft(false), 0);
    // Written as a double by a build that outlives 32-bit seconds.
    store->setDoubleForKey("sale-end-time", 4102444800.0 + 3600.0);
    // The stored value is above INT_MAX (2,147,483,647), so reading it as an int would lose the
    // end time.
    EXPECT_GT(game()->saleSecondsLeft(false), 0);
}

TEST_F(GameTest, PlaySoundHonoursTheSoundSetting)
{
    const auto& audio = audiotest::audioEnvironment();
    const std::string sound = (audio.dir / "click.wav").string();
    // The samples rise from 0 to 99 * 300 = 29,700, which stays within int16_t's 32,767.
    audiotest::writeWav(sound, 44100, 1, 4410, [](uint32_t frame, int) {
        return static_cast<int16_t>((frame % 100) * 300);
    });
    GameHomeEnvironment::closeGame();
    store = UserDefault::getInstance();
    audiotest::MainLoop loop;

    game()->setSoundOn(false);
    game()->playSound(sound.c_str());
    EXPECT_EQ(kite::experimental::AudioEngine::getPlayingAudioCount(), 0);

    game()->setSoundOn(true);
    game()->playSound(sound.c_str());
    // A null path starts nothing and must not crash; the count of 1 below belongs to the call
    // before.
    game()->playSound(nullptr);
    EXPECT_EQ(kite::experimental::AudioEngine::getPlayingAudioCount(), 1);
    // Played once, not looped: the id goes when the sound has finished.
    EXPECT_TRUE(loop.pumpUntil(
        [] { return kite::experimental::AudioEngine::getPlayingAudioCount() == 0; }, 30.0));
    kite::experimental::AudioEngine::end();
}
