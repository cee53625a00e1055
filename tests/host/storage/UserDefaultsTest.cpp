#include "host/storage/UserDefaults.h"

#include "host/EnvOverride.h"
#include "host/ScratchDir.h"
#include "host/app/TestSeam.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

using host::UserDefaults;
using host::plist::Value;

namespace {

class UserDefaultsFixture : public ::testing::Test {
protected:
    std::string dbPath() const { return scratch.str() + "/defaults.sqlite"; }

    ScratchDir scratch;
};

} // namespace

TEST_F(UserDefaultsFixture, SixKindsStayApartAndSurviveReopening)
{
    {
        UserDefaults store(dbPath());
        EXPECT_TRUE(store.set("bool", Value::makeBool(true)));
        EXPECT_TRUE(store.set("int", Value::makeInt(-42)));
        EXPECT_TRUE(store.set("float", Value::makeFloat32(0.1f)));
        EXPECT_TRUE(store.set("double", Value::makeFloat64(0.1)));
        EXPECT_TRUE(store.set("string", Value::makeString(std::string("a\0b", 3))));
        EXPECT_TRUE(store.set("data", Value::makeData({0, 255, 7})));
        EXPECT_TRUE(store.set("empty data", Value::makeData({})));
        EXPECT_TRUE(store.set("empty string", Value::makeString("")));
    }
    UserDefaults store(dbPath());
    EXPECT_EQ(store.object("bool"), Value::makeBool(true));
    EXPECT_EQ(store.object("int"), Value::makeInt(-42));
    EXPECT_EQ(store.object("float"), Value::makeFloat32(0.1f));
    EXPECT_EQ(store.object("double"), Value::makeFloat64(0.1));
    EXPECT_EQ(store.object("string"), Value::makeString(std::string("a\0b", 3)));
    EXPECT_EQ(store.object("data"), Value::makeData({0, 255, 7}));
    EXPECT_EQ(store.object("empty data"), Value::makeData({}));
    EXPECT_EQ(store.object("empty string"), Value::makeString(""));
    EXPECT_FALSE(store.object("absent"));
}

TEST_F(UserDefaultsFixture, OverwriteRemoveAndRefusedKinds)
{
    UserDefaults store(dbPath());
    ASSERT_TRUE(store.set("coins", Value::makeInt(5)));
    ASSERT_TRUE(store.set("coins", Value::makeString("five")));
    EXPECT_EQ(store.object("coins"), Value::makeString("five"));
    EXPECT_TRUE(store.remove("coins"));
    EXPECT_FALSE(store.object("coins"));
    EXPECT_TRUE(store.remove("never there"));

    EXPECT_FALSE(store.set("list", Value::makeArray()));
    EXPECT_FALSE(store.set("none", Value()));
    EXPECT_FALSE(store.object("list"));
    EXPECT_TRUE(store.synchronize());
}

TEST_F(UserDefaultsFixture, WritesAreCommittedInWalMode)
{
    UserDefaults store(dbPath());
    ASSERT_TRUE(store.set("pos", Value::makeInt(17)));
    // A second connection sees the row at once: nothing waits in memory for a later flush.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(dbPath().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT kind, value FROM defaults WHERE key = 'pos'", -1,
                                 &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "int");
    EXPECT_EQ(sqlite3_column_int(statement, 1), 17);
    sqlite3_finalize(statement);
    ASSERT_EQ(sqlite3_prepare_v2(reader, "PRAGMA journal_mode", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
    sqlite3_finalize(statement);
    sqlite3_close(reader);
}

TEST_F(UserDefaultsFixture, UnopenableDatabaseFailsWithoutCrashing)
{
    UserDefaults store(scratch.str() + "/missing/dir/defaults.sqlite");
    EXPECT_FALSE(store.set("a", Value::makeInt(1)));
    EXPECT_FALSE(store.object("a"));
    EXPECT_FALSE(store.remove("a"));
    EXPECT_FALSE(store.synchronize());
}

TEST_F(UserDefaultsFixture, RegisteredValuesAreNeverStored)
{
    {
        UserDefaults store(dbPath());
        store.registerDefaults({{"show_terms", Value::makeBool(true)}});
        EXPECT_EQ(store.object("show_terms"), Value::makeBool(true));
        ASSERT_TRUE(store.set("show_terms", Value::makeBool(false)));
        EXPECT_EQ(store.object("show_terms"), Value::makeBool(false));
        ASSERT_TRUE(store.remove("show_terms"));
        EXPECT_EQ(store.object("show_terms"), Value::makeBool(true));
        store.registerDefaults({{"only registered", Value::makeInt(3)}});
    }
    UserDefaults reopened(dbPath());
    EXPECT_FALSE(reopened.object("only registered"));
}

TEST_F(UserDefaultsFixture, StandardStoreFollowsHostHomeAndKnowsTheLanguages)
{
    EnvOverride env;
    env.set("HOST_HOME", scratch.str());
    env.set("HOST_LANGUAGES", "fr-CA,en");
    UserDefaults::resetStandard();
    UserDefaults& standard = UserDefaults::standard();
    EXPECT_EQ(standard.path().rfind(scratch.str() + "/Library/Preferences/", 0), 0u) << standard.path();
    EXPECT_EQ(standard.object("AppleLanguages"),
              Value::makeArray({Value::makeString("fr-CA"), Value::makeString("en")}));
    ASSERT_TRUE(standard.set("gdpr_user", Value::makeBool(true)));
    EXPECT_TRUE(std::filesystem::exists(standard.path()));

    env.unset("HOST_LANGUAGES");
    env.set("LANGUAGE", "");
    env.set("LANG", "de_DE.UTF-8");
    UserDefaults::resetStandard();
    EXPECT_EQ(UserDefaults::standard().object("AppleLanguages"),
              Value::makeArray({Value::makeString("de-DE")}));
    EXPECT_EQ(UserDefaults::standard().object("gdpr_user"), Value::makeBool(true));
    UserDefaults::resetStandard();
}

TEST(UserDefaultsReadings, NumbersAndTextConvertLikeThePlatform)
{
    const struct {
        Value value;
        bool asBool;
        int32_t asInt;
        double asDouble;
        std::optional<std::string> asString;
    } cases[] = {
        {Value::makeBool(true), true, 1, 1.0, "1"},
        {Value::makeInt(0), false, 0, 0.0, "0"},
        {Value::makeInt(0x100000005LL), true, 5, 4294967301.0, "4294967301"},
        {Value::makeFloat32(2.75f), true, 2, 2.75, "2.75"},
        {Value::makeFloat64(-2.5), true, -2, -2.5, "-2.5"},
        {Value::makeFloat64(1e20), true, INT32_MAX, 1e20, "1e+20"},
        {Value::makeFloat64(NAN), true, 0, NAN, "nan"},
        {Value::makeString("12abc"), true, 12, 12.0, "12abc"},
        {Value::makeString("  -7.5e1x"), true, -7, -75.0, "  -7.5e1x"},
        {Value::makeString("YES"), true, 0, 0.0, "YES"},
        {Value::makeString("true"), true, 0, 0.0, "true"},
        {Value::makeString("no"), false, 0, 0.0, "no"},
        {Value::makeString("+0009"), true, 9, 9.0, "+0009"},
        {Value::makeString("0"), false, 0, 0.0, "0"},
        {Value::makeString("99999999999"), true, INT32_MAX, 99999999999.0, "99999999999"},
        {Value::makeString(""), false, 0, 0.0, ""},
        {Value::makeData({1}), false, 0, 0.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(UserDefaults::stringValue(c.value).value_or("(data)"));
        EXPECT_EQ(UserDefaults::boolValue(c.value), c.asBool);
        EXPECT_EQ(UserDefaults::intValue(c.value), c.asInt);
        if (std::isnan(c.asDouble)) {
            EXPECT_TRUE(std::isnan(UserDefaults::doubleValue(c.value)));
        } else {
            EXPECT_EQ(UserDefaults::doubleValue(c.value), c.asDouble);
        }
        EXPECT_EQ(UserDefaults::stringValue(c.value), c.asString);
    }
    EXPECT_EQ(UserDefaults::floatValue(Value::makeFloat64(0.1)), 0.1f);
}

TEST_F(UserDefaultsFixture, TypedLookups)
{
    UserDefaults store(dbPath());
    ASSERT_TRUE(store.set("n", Value::makeInt(3)));
    ASSERT_TRUE(store.set("bytes", Value::makeData({4, 5})));
    EXPECT_EQ(store.stringForKey("n"), "3");
    EXPECT_EQ(store.stringForKey("bytes"), std::nullopt);
    EXPECT_EQ(store.dataForKey("bytes"), (host::plist::Bytes{4, 5}));
    EXPECT_EQ(store.dataForKey("n"), std::nullopt);
    EXPECT_EQ(store.dataForKey("absent"), std::nullopt);
}

TEST_F(UserDefaultsFixture, WritesAreRecordedWhenAsked)
{
    EnvOverride env;
    const std::string recordPath = scratch.str() + "/record.txt";
    env.set("HOST_RECORD", recordPath);
    UserDefaults store(dbPath());
    env.set("HOST_RECORD_DEFAULTS", "0");
    ASSERT_TRUE(store.set("quiet", Value::makeInt(1)));
    env.set("HOST_RECORD_DEFAULTS", "1");
    ASSERT_TRUE(store.set("coins", Value::makeInt(12)));
    ASSERT_TRUE(store.remove("coins"));
    std::ifstream in(recordPath);
    std::string record((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(record.find("quiet"), std::string::npos);
    EXPECT_NE(record.find("defaults.set key=coins kind=int value=12"), std::string::npos) << record;
    EXPECT_NE(record.find("defaults.remove key=coins"), std::string::npos) << record;
}

// SQLite keeps no NaN (it binds one as NULL): a NaN still reads back as a NaN of its kind, and
// the infinities as themselves.
TEST_F(UserDefaultsFixture, NaNAndInfinitiesReadBackAsStored)
{
    const std::pair<const char*, Value> cases[] = {
        {"float nan", Value::makeFloat32(NAN)},
        {"double nan", Value::makeFloat64(NAN)},
        {"float inf", Value::makeFloat32(INFINITY)},
        {"double -inf", Value::makeFloat64(-INFINITY)},
    };
    {
        UserDefaults store(dbPath());
        for (const auto& [key, value] : cases) {
            ASSERT_TRUE(store.set(key, value)) << key;
        }
    }
    UserDefaults store(dbPath());
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(key);
        const std::optional<Value> read = store.object(key);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->type(), value.type());
        if (std::isnan(value.realValue())) {
            EXPECT_TRUE(std::isnan(read->realValue())) << read->realValue();
        } else {
            EXPECT_EQ(read->realValue(), value.realValue());
        }
    }
}

// The writes of a transaction reach the file together at its commit; a process killed before
// that stores none of them, and the write seam sees every statement that writes.
TEST_F(UserDefaultsFixture, ATransactionCommitsItsWritesTogether)
{
#ifdef NDEBUG
    GTEST_SKIP() << "this build has NDEBUG, so the store has no write seam";
#else
    auto storedElsewhere = [this](const char* key) {
        UserDefaults other(dbPath());
        return other.object(key).has_value();
    };
    int writes = 0;
    host::seam::install("defaults.write", [&writes] { ++writes; });
    {
        UserDefaults store(dbPath());
        ASSERT_TRUE(store.set("gone", Value::makeInt(1)));
        EXPECT_FALSE(store.commitTransaction()) << "none open";
        ASSERT_TRUE(store.beginTransaction());
        EXPECT_FALSE(store.beginTransaction()) << "one at a time";
        ASSERT_TRUE(store.set("pending-coins", Value::makeInt(3)));
        ASSERT_TRUE(store.set("pos", Value::makeInt(1)));
        ASSERT_TRUE(store.remove("gone"));
        EXPECT_EQ(store.object("pos"), Value::makeInt(1)) << "its own writes are read back";
        EXPECT_FALSE(storedElsewhere("pos"));
        EXPECT_TRUE(storedElsewhere("gone"));
        ASSERT_TRUE(store.commitTransaction());
        EXPECT_TRUE(storedElsewhere("pos"));
        EXPECT_TRUE(storedElsewhere("pending-coins"));
        EXPECT_FALSE(storedElsewhere("gone"));
    }
    host::seam::install("defaults.write", {});
    EXPECT_EQ(writes, 5) << "four writes and a commit";

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        UserDefaults store(dbPath());
        bool ok = store.beginTransaction() && store.set("pos", Value::makeInt(2)) &&
                  store.set("pending-coins", Value::makeInt(6));
        host::seam::install("defaults.write", [] { ::raise(SIGKILL); });
        store.commitTransaction();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed at the commit";
    UserDefaults store(dbPath());
    EXPECT_EQ(store.object("pos"), Value::makeInt(1));
    EXPECT_EQ(store.object("pending-coins"), Value::makeInt(3));
    ASSERT_TRUE(store.beginTransaction());
    ASSERT_TRUE(store.set("pos", Value::makeInt(4)));
    ASSERT_TRUE(store.commitTransaction());
    EXPECT_EQ(store.object("pos"), Value::makeInt(4)) << "the store takes writes after the kill";
#endif
}
