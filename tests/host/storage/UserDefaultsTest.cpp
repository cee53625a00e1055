#include "host/storage/UserDefaults.h"

#include "host/EnvOverride.h"
#include "host/NetTestSupport.h"
#include "host/NotADatabase.h"
#include "host/ScratchDir.h"
#include "host/StoreHolder.h"
#include "host/app/TestSeam.h"
#include "host/main/AppMain.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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
        {Value::makeInt(0x100000005LL), true, INT32_MAX, 4294967301.0, "4294967301"},
        {Value::makeInt(-(1LL << 40)), true, INT32_MIN, -1099511627776.0, "-1099511627776"},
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

namespace {

// How a child process ended, and what it wrote to standard error (the host's log).
struct ChildRun {
    int status = 0;
    std::string log;

    bool exitedCleanly() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    std::string describe() const
    {
        return WIFSIGNALED(status) ? std::string("killed by ") + ::strsignal(WTERMSIG(status))
                                   : "exit status " + std::to_string(WEXITSTATUS(status)) + "\n" + log;
    }
};

// Runs body in a child process; it exits cleanly when body returns true and no expectation failed.
ChildRun runInChild(const std::function<bool()>& body)
{
    ChildRun run;
    int logPipe[2];
    if (::pipe(logPipe) != 0) {
        ADD_FAILURE() << "no pipe";
        return run;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(logPipe[0]);
        ::dup2(logPipe[1], STDERR_FILENO);
        const bool ok = body();
        ::_exit(ok && !::testing::Test::HasFailure() ? 0 : 1);
    }
    ::close(logPipe[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(logPipe[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) {
            run.log.append(buffer, static_cast<size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    ::close(logPipe[0]);
    EXPECT_EQ(::waitpid(child, &run.status, 0), child);
    return run;
}

// Makes every file system read-only for the calling process, as a read-only mount is: opening a
// file for writing or creating one, and every change to a folder, fail with EROFS. A seccomp
// filter does it, so it holds for root too, whom file permissions do not stop. False where the
// machine cannot.
bool makeFileSystemsReadOnly()
{
#if defined(__x86_64__) || defined(__aarch64__)
#if defined(__x86_64__)
    const uint32_t arch = AUDIT_ARCH_X86_64;
#else
    const uint32_t arch = AUDIT_ARCH_AARCH64;
#endif
    const uint32_t allowed = SECCOMP_RET_ALLOW;
    const uint32_t refused = SECCOMP_RET_ERRNO | EROFS;
    auto load = [](size_t offset) {
        return sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(offset));
    };
    auto jumpIfEqual = [](uint32_t value, uint8_t ifTrue, uint8_t ifFalse) {
        return sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, ifTrue, ifFalse);
    };
    auto jumpIfAnyBit = [](uint32_t bits, uint8_t ifTrue, uint8_t ifFalse) {
        return sock_filter BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, bits, ifTrue, ifFalse);
    };
    auto answer = [](uint32_t value) { return sock_filter BPF_STMT(BPF_RET | BPF_K, value); };
    const size_t call = offsetof(seccomp_data, nr);

    std::vector<sock_filter> program = {
        load(offsetof(seccomp_data, arch)), jumpIfEqual(arch, 1, 0), answer(allowed)};
    // An open is refused when its flags ask for writing.
    auto refuseOpenForWriting = [&](long number, size_t flagsArgument) {
        program.insert(program.end(),
                       {load(call), jumpIfEqual(static_cast<uint32_t>(number), 0, 4),
                        load(offsetof(seccomp_data, args) + sizeof(uint64_t) * flagsArgument),
                        jumpIfAnyBit(O_WRONLY | O_RDWR | O_CREAT | O_TRUNC, 0, 1), answer(refused),
                        answer(allowed)});
    };
    refuseOpenForWriting(__NR_openat, 2);
#ifdef __NR_open
    refuseOpenForWriting(__NR_open, 1);
#endif
    program.push_back(load(call));
    auto answerCall = [&](long number, uint32_t value) {
        program.insert(program.end(), {jumpIfEqual(static_cast<uint32_t>(number), 0, 1), answer(value)});
    };
    // Callers fall back to openat, which the filter can read.
    answerCall(__NR_openat2, SECCOMP_RET_ERRNO | ENOSYS);
    for (const long number : {__NR_mkdirat, __NR_unlinkat, __NR_renameat2, __NR_linkat, __NR_symlinkat,
                              __NR_mknodat, __NR_truncate}) {
        answerCall(number, refused);
    }
#ifdef __NR_creat
    for (const long number : {__NR_creat, __NR_mkdir, __NR_rmdir, __NR_unlink, __NR_rename, __NR_renameat,
                              __NR_link, __NR_symlink, __NR_mknod}) {
        answerCall(number, refused);
    }
#endif
    program.push_back(answer(allowed));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
#else
    return false;
#endif
}

// A file-size limit below the size of the store's shared-memory file, with SIGXFSZ as a
// process starts with it (a kill) and then as the game's start-up sets it.
bool limitFileSizes()
{
    ::signal(SIGXFSZ, SIG_DFL);
    host::app::setUpProcessSignals();
    const rlimit noCore{0, 0};
    const rlimit fileSize{4096, RLIM_INFINITY};
    return ::setrlimit(RLIMIT_CORE, &noCore) == 0 && ::setrlimit(RLIMIT_FSIZE, &fileSize) == 0;
}

} // namespace

// A store that cannot be written, on a read-only file system or past a file-size limit (which
// is how a full disk fails too), whether it was closed or its writer killed (the journal then
// holds the values): its values read, every write fails with a log line and nothing kills the
// game; the file is left as it was, and where it can be written again it holds every value.
TEST_F(UserDefaultsFixture, AStoreThatCannotBeWrittenIsReadAndKeptWhole)
{
    const std::pair<const char*, bool (*)()> conditions[] = {
        {"a read-only file system", makeFileSystemsReadOnly},
        {"a file-size limit below the shared-memory file", limitFileSizes},
    };
    for (const bool writerKilled : {false, true}) {
        for (const auto& [condition, apply] : conditions) {
            SCOPED_TRACE(std::string(condition) + (writerKilled ? ", its writer killed" : ", closed"));
            std::filesystem::remove_all(scratch.path());
            std::filesystem::create_directories(scratch.path());
            const ChildRun writer = runInChild([this, writerKilled] {
                UserDefaults store(dbPath());
                const bool ok =
                    store.set("coins", Value::makeInt(777)) && store.set("name", Value::makeString("Zoë"));
                if (ok && writerKilled) {
                    // Gone without closing the store, as a kill leaves it.
                    ::_exit(0);
                }
                return ok;
            });
            ASSERT_TRUE(writer.exitedCleanly()) << writer.describe();
            ASSERT_EQ(std::filesystem::exists(dbPath() + "-wal"), writerKilled);
            const std::string stored = nettest::readFile(dbPath());

            const ChildRun run = runInChild([this, apply = apply] {
                if (!apply()) {
                    ADD_FAILURE() << "the condition could not be made";
                    return false;
                }
                UserDefaults store(dbPath());
                EXPECT_EQ(store.object("coins"), Value::makeInt(777));
                EXPECT_EQ(store.object("name"), Value::makeString("Zoë"));
                EXPECT_FALSE(store.set("coins", Value::makeInt(778)));
                EXPECT_FALSE(store.remove("name"));
                EXPECT_EQ(store.object("coins"), Value::makeInt(777));
                return true;
            });
            EXPECT_TRUE(run.exitedCleanly()) << run.describe();
            EXPECT_NE(run.log.find("defaults: write failed"), std::string::npos) << run.log;
            EXPECT_NE(run.log.find("defaults: remove failed"), std::string::npos) << run.log;
            EXPECT_TRUE(nettest::readFile(dbPath()) == stored) << "the database file changed";
            UserDefaults store(dbPath());
            EXPECT_EQ(store.object("coins"), Value::makeInt(777));
            EXPECT_EQ(store.object("name"), Value::makeString("Zoë"));
            EXPECT_TRUE(store.set("coins", Value::makeInt(778))) << "writable again";
        }
    }
}

namespace {

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

} // namespace

// A file that holds no database where the store's should be, beside the journal of the store it
// replaced (whose writer was killed after a change that left the database's first page out of
// the journal, so SQLite cannot read the store through it either): moved aside with that journal,
// each kept byte for byte, and a new store made in its place, which keeps what is written to it.
// Where the folder cannot be written the file stays as it is and one line says so: every read and
// write fails at once, without a line of its own.
TEST_F(UserDefaultsFixture, AFileThatIsNoDatabaseIsMovedAsideWithItsJournal)
{
    {
        UserDefaults store(dbPath());
        ASSERT_TRUE(store.set("coins", Value::makeInt(777)));
    }
    const ChildRun writer = runInChild([this] {
        UserDefaults store(dbPath());
        if (!store.set("coins", Value::makeInt(778))) {
            return false;
        }
        ::_exit(0);
    });
    ASSERT_TRUE(writer.exitedCleanly()) << writer.describe();
    ASSERT_TRUE(notadatabase::write(dbPath(), "an SQLite header and random bytes"));
    const std::string garbage = nettest::readFile(dbPath());
    const std::string journal = nettest::readFile(dbPath() + "-wal");
    ASSERT_FALSE(journal.empty()) << "the killed writer left no journal";

    const ChildRun readOnly = runInChild([this] {
        if (!makeFileSystemsReadOnly()) {
            ADD_FAILURE() << "the file systems could not be made read-only";
            return false;
        }
        UserDefaults store(dbPath());
        store.registerDefaults({{"coins", Value::makeInt(50)}});
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(store.object("coins"), Value::makeInt(50));
            EXPECT_FALSE(store.set("coins", Value::makeInt(35)));
            EXPECT_FALSE(store.remove("coins"));
        }
        EXPECT_FALSE(store.synchronize());
        return true;
    });
    EXPECT_TRUE(readOnly.exitedCleanly()) << readOnly.describe();
    EXPECT_EQ(occurrences(readOnly.log, "\n"), 1u) << readOnly.log;
    EXPECT_NE(readOnly.log.find(dbPath() + " "), std::string::npos) << readOnly.log;
    EXPECT_TRUE(nettest::readFile(dbPath()) == garbage) << "the file changed";
    EXPECT_TRUE(nettest::readFile(dbPath() + "-wal") == journal) << "the journal changed";

    ::testing::internal::CaptureStderr();
    {
        UserDefaults store(dbPath());
        EXPECT_FALSE(store.object("coins"));
        EXPECT_TRUE(store.set("coins", Value::makeInt(35)));
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(UserDefaults(dbPath()).object("coins"), Value::makeInt(35)) << "the new store keeps it";
    // What is left beside the new store: the file moved aside and its journal, nothing else.
    std::set<std::string> names = scratch.names();
    names.erase("defaults.sqlite");
    std::string aside;
    for (const std::string& name : names) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, "-wal") != 0) {
            aside = scratch.str() + "/" + name;
        }
    }
    ASSERT_FALSE(aside.empty()) << "nothing moved aside\n" << log;
    const std::string asideName = std::filesystem::path(aside).filename().string();
    EXPECT_EQ(names, (std::set<std::string>{asideName, asideName + "-wal"}));
    EXPECT_TRUE(nettest::readFile(aside) == garbage) << aside;
    EXPECT_TRUE(nettest::readFile(aside + "-wal") == journal) << aside << "-wal";
    EXPECT_EQ(occurrences(log, "\n"), 1u) << log;
    EXPECT_NE(log.find(aside), std::string::npos) << log;
}

// Another process (the sqlite3 shell) holding the store locked, in an exclusive transaction, or
// on a connection in exclusive locking mode, which also keeps readers out, or a store in a
// rollback journal (as another tool leaves it) in a write transaction, which lets readers in, or
// an exclusive one: a launch's reads and writes wait for it a second or two in all (they waited
// five seconds each) and then go on as with a store that cannot be written: what can be read is
// read, writes fail, and one line says so, not one per access. Once the holder lets go, a store
// that was read takes writes again, also one held only after it was read; one that could not be
// read is read then but not written (a value made from what it showed meanwhile would replace the
// stored one) until the next launch.
TEST_F(UserDefaultsFixture, AStoreHeldByAnotherProcessIsWaitedForABoundedTime)
{
    {
        UserDefaults store(dbPath());
        ASSERT_TRUE(store.set("coins", Value::makeInt(777)));
    }
    const struct {
        const char* holder;
        const char* sql;
        bool readFirst;
        bool readable;
    } cases[] = {
        {"an exclusive transaction", "BEGIN EXCLUSIVE", false, true},
        {"an exclusive transaction, the store read before", "BEGIN EXCLUSIVE", true, true},
        {"exclusive locking mode", "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT", false, false},
        {"a rollback journal, a write transaction", "PRAGMA journal_mode=DELETE; BEGIN IMMEDIATE", false, true},
        {"a rollback journal, an exclusive transaction", "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE", false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        UserDefaults store(dbPath());
        if (c.readFirst) {
            ASSERT_EQ(store.object("coins"), Value::makeInt(777));
        }
        StoreHolder holder(dbPath(), c.sql);
        ASSERT_TRUE(holder.held()) << holder.said();

        const std::optional<Value> readable =
            c.readable ? std::optional<Value>(Value::makeInt(777)) : std::nullopt;
#ifndef NDEBUG
        int waits = 0;
        host::seam::install("defaults.busy", [&waits] { ++waits; });
#endif
        ::testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(store.object("coins"), readable);
            EXPECT_FALSE(store.set("coins", Value::makeInt(800 + i)));
        }
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
        // Sleeping, not computing: a busy machine stretches this little.
        EXPECT_LT(waited.count(), 10.0);
#ifndef NDEBUG
        EXPECT_GT(waits, 0) << "the store was not held";
        const int spent = waits;
        EXPECT_EQ(store.object("coins"), readable);
        EXPECT_FALSE(store.set("coins", Value::makeInt(900)));
        EXPECT_EQ(waits, spent) << "waited again once the time was spent";
        host::seam::install("defaults.busy", {});
#endif
        const std::string whileHeld = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(occurrences(whileHeld, "stayed locked by another process"), 1u) << whileHeld;
        EXPECT_EQ(occurrences(whileHeld, "not written until the next launch"), c.readable ? 0u : 1u) << whileHeld;
        EXPECT_EQ(occurrences(whileHeld, "\n"), c.readable ? 1u : 2u) << whileHeld;

        holder.letGo();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(store.object("coins"), Value::makeInt(777));
        EXPECT_EQ(store.set("coins", Value::makeInt(778)), c.readable);
        EXPECT_EQ(store.remove("coins"), c.readable);
        EXPECT_EQ(store.object("coins"), c.readable ? std::nullopt : std::optional<Value>(Value::makeInt(777)));
        const std::string letGo = ::testing::internal::GetCapturedStderr();
        if (!c.readable) {
            EXPECT_NE(letGo.find("defaults: write failed"), std::string::npos) << letGo;
            EXPECT_NE(letGo.find("defaults: remove failed"), std::string::npos) << letGo;
            EXPECT_FALSE(store.beginTransaction());
        }
        UserDefaults nextLaunch(dbPath());
        EXPECT_TRUE(nextLaunch.set("coins", Value::makeInt(777)));
    }
}
