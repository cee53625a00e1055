#include "foundation/UserDefault.h"

#include "foundation/LogCapture.h"
#include "host/KilledWriteLeftover.h"
#include "host/ScratchDir.h"
#include "host/StoreHolder.h"
#include "host/app/TestSeam.h"
#include "host/storage/Directories.h"
#include "host/storage/FileManager.h"
#include "host/storage/UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace kite;
namespace fs = std::filesystem;

namespace {

// The legacy file's path is fixed once per process, so every test shares one home folder.
class HostHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        _home = std::make_unique<ScratchDir>();
        ::setenv("HOST_HOME", _home->str().c_str(), 1);
    }
    void TearDown() override
    {
        UserDefault::destroyInstance();
        host::UserDefaults::resetStandard();
        _home.reset();
    }

private:
    std::unique_ptr<ScratchDir> _home;
};

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new HostHomeEnvironment);

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test starts with an empty store, no legacy file and no open connection.
class UserDefaultFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        closeEverything();
        for (const auto& entry : fs::directory_iterator(host::preferencesDirectory())) {
            fs::remove_all(entry.path());
        }
        defaults = UserDefault::getInstance();
        fs::remove(legacyPath());
    }
    void TearDown() override { closeEverything(); }

    static void closeEverything()
    {
        UserDefault::destroyInstance();
        host::UserDefaults::resetStandard();
    }
    static std::string legacyPath() { return UserDefault::getXMLFilePath(); }
    static void writeLegacy(const std::string& entries)
    {
        std::ofstream(legacyPath()) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<userDefaultRoot>"
                                    << entries << "</userDefaultRoot>\n";
    }
    static std::string legacyFile() { return readText(legacyPath()); }

    UserDefault* defaults = nullptr;
};

Data bytes(const std::string& text)
{
    Data data;
    data.copy(reinterpret_cast<const unsigned char*>(text.data()), static_cast<ssize_t>(text.size()));
    return data;
}

std::string text(const Data& data)
{
    return std::string(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()));
}

} // namespace

TEST_F(UserDefaultFixture, LegacyFileLivesInTheCachesDirectory)
{
    EXPECT_EQ(legacyPath(), host::cachesDirectory() + "/UserDefault.xml");
}

TEST_F(UserDefaultFixture, EveryKindReadsBackAndSurvivesARestart)
{
    defaults->setBoolForKey("sound", true);
    defaults->setIntegerForKey("coins", 1234);
    defaults->setFloatForKey("volume", 0.1f);
    defaults->setDoubleForKey("sale-end-time", 1700000000.25);
    defaults->setStringForKey("video_placement", "hint");
    defaults->setDataForKey("blob", bytes(std::string("\0\1\2", 3)));
    defaults->setDataForKey("empty blob", Data());

    closeEverything();
    defaults = UserDefault::getInstance();
    EXPECT_TRUE(defaults->getBoolForKey("sound", false));
    EXPECT_EQ(defaults->getIntegerForKey("coins", 0), 1234);
    EXPECT_EQ(defaults->getFloatForKey("volume", 0), 0.1f);
    EXPECT_EQ(defaults->getDoubleForKey("volume", 0), static_cast<double>(0.1f)) << "widened";
    EXPECT_EQ(defaults->getDoubleForKey("sale-end-time", 0), 1700000000.25);
    EXPECT_EQ(defaults->getStringForKey("video_placement", "none"), "hint");
    EXPECT_EQ(text(defaults->getDataForKey("blob", Data())), std::string("\0\1\2", 3));
    Data fallback = bytes("fallback");
    Data emptyBlob = defaults->getDataForKey("empty blob", fallback);
    EXPECT_TRUE(emptyBlob.isNull()) << "a stored empty buffer is not the default";
}

TEST_F(UserDefaultFixture, AbsentKeysGiveTheDefaults)
{
    EXPECT_TRUE(defaults->getBoolForKey("absent", true));
    EXPECT_EQ(defaults->getIntegerForKey("absent", -5), -5);
    EXPECT_EQ(defaults->getFloatForKey("absent", 2.5f), 2.5f);
    EXPECT_EQ(defaults->getDoubleForKey("absent", 3.5), 3.5);
    EXPECT_EQ(defaults->getStringForKey("absent", "text"), "text");
    Data fallback = bytes("fallback");
    Data read = defaults->getDataForKey("absent", fallback);
    EXPECT_EQ(text(read), "fallback");
    EXPECT_NE(read.getBytes(), fallback.getBytes()) << "a copy of the default";
    EXPECT_TRUE(defaults->getDataForKey("absent", Data()).isNull());
    EXPECT_EQ(defaults->getIntegerForKey(nullptr, 7), 7);
    defaults->setIntegerForKey(nullptr, 1);
}

TEST_F(UserDefaultFixture, KindsReadAsOneAnother)
{
    defaults->setIntegerForKey("pos", 42);
    defaults->setStringForKey("text", "12abc");
    defaults->setDataForKey("blob", bytes("x"));
    EXPECT_TRUE(defaults->getBoolForKey("pos", false));
    EXPECT_EQ(defaults->getDoubleForKey("pos", 0), 42.0);
    EXPECT_EQ(defaults->getStringForKey("pos", ""), "42");
    EXPECT_EQ(defaults->getIntegerForKey("text", 0), 12);
    EXPECT_EQ(defaults->getIntegerForKey("blob", -1), -1) << "data has no numeric reading";
    EXPECT_EQ(defaults->getStringForKey("blob", "none"), "none");
    EXPECT_TRUE(defaults->getDataForKey("pos", Data()).isNull());
}

TEST_F(UserDefaultFixture, DeleteRemovesTheStoredValue)
{
    defaults->setIntegerForKey("coins", 3);
    defaults->deleteValueForKey("coins");
    EXPECT_EQ(defaults->getIntegerForKey("coins", -1), -1);
    defaults->deleteValueForKey("never set");
    defaults->deleteValueForKey(nullptr);
}

TEST_F(UserDefaultFixture, TheStoreWinsOverALegacyEntryThatThenLeaves)
{
    defaults->setIntegerForKey("coins", 5);
    writeLegacy("<coins>90</coins><pos>3</pos><other>1</other>");
    EXPECT_EQ(defaults->getIntegerForKey("coins", 0), 5);
    EXPECT_EQ(legacyFile().find("coins"), std::string::npos) << legacyFile();
    EXPECT_NE(legacyFile().find("<pos>3</pos>"), std::string::npos);
    EXPECT_EQ(defaults->getIntegerForKey("pos", 0), 3) << "a key the store lacks moves in";
    EXPECT_EQ(legacyFile().find("pos"), std::string::npos) << legacyFile();
    closeEverything();
    defaults = UserDefault::getInstance();
    EXPECT_EQ(defaults->getIntegerForKey("coins", 0), 5);
    EXPECT_EQ(defaults->getIntegerForKey("pos", 0), 3);
}

// Saving the legacy file leaves the user's own files beside it as they are, whatever their
// names, and takes away what a killed save left.
TEST_F(UserDefaultFixture, SavingTheLegacyFileKeepsTheFilesBesideIt)
{
    const fs::path folder = fs::path(legacyPath()).parent_path();
    const char* const own[] = {"UserDefault.xml.backup", "UserDefault.xml.draft1", ".UserDefault.xml.swp",
                               "shot.png.backup"};
    for (const char* name : own) {
        std::ofstream(folder / name, std::ios::binary) << "the user's";
    }
    writeLegacy("<coins>90</coins><pos>3</pos>");
    const std::string leftover = killedwrite::leaveBeside(legacyPath());
    EXPECT_EQ(defaults->getIntegerForKey("coins", 0), 90);
    EXPECT_EQ(legacyFile().find("coins"), std::string::npos) << "the file was not saved: " << legacyFile();
    for (const char* name : own) {
        EXPECT_EQ(readText((folder / name).string()), "the user's") << name;
        fs::remove(folder / name);
    }
    EXPECT_TRUE(leftover.empty() || !fs::exists(leftover)) << leftover;
}

TEST_F(UserDefaultFixture, LegacyTextConvertsLikeTheOldStore)
{
    writeLegacy("<t>true</t><T>TRUE</T><one>1</one><n>12abc</n><z>abc</z><f>2.5x</f><d>-0.125</d>"
                "<s>  spaced text </s><blob>AAEC</blob>");
    EXPECT_TRUE(defaults->getBoolForKey("t", false));
    EXPECT_FALSE(defaults->getBoolForKey("T", true));
    EXPECT_FALSE(defaults->getBoolForKey("one", true));
    EXPECT_EQ(defaults->getIntegerForKey("n", -1), 12);
    EXPECT_EQ(defaults->getIntegerForKey("z", -1), 0);
    EXPECT_EQ(defaults->getFloatForKey("f", 0), 2.5f);
    EXPECT_EQ(defaults->getDoubleForKey("d", 0), -0.125);
    EXPECT_EQ(defaults->getStringForKey("s", ""), "  spaced text ");
    EXPECT_EQ(text(defaults->getDataForKey("blob", Data())), std::string("\0\1\2", 3));
    // Each migrated value is now the store's, typed as its getter read it.
    EXPECT_FALSE(defaults->getBoolForKey("T", true));
    EXPECT_EQ(defaults->getIntegerForKey("n", -1), 12);
}

TEST_F(UserDefaultFixture, EmptyAndUndecodableLegacyEntries)
{
    defaults->setIntegerForKey("coins", 8);
    defaults->setDataForKey("blob", bytes("stored"));
    writeLegacy("<coins></coins><blob>!!!</blob><other>1</other>");
    EXPECT_EQ(defaults->getIntegerForKey("coins", -1), 8);
    EXPECT_EQ(legacyFile().find("coins"), std::string::npos) << "the empty entry is removed";
    EXPECT_EQ(text(defaults->getDataForKey("blob", Data())), "stored");
    EXPECT_NE(legacyFile().find("<blob>!!!</blob>"), std::string::npos) << "not base64: left alone";
}

TEST_F(UserDefaultFixture, LastEntryLeavesAnEmptyRootThatTheNextLookupDeletes)
{
    writeLegacy("<pos>4</pos>");
    EXPECT_EQ(defaults->getIntegerForKey("pos", 0), 4);
    ASSERT_TRUE(fs::exists(legacyPath()));
    EXPECT_EQ(legacyFile().find("pos"), std::string::npos);
    EXPECT_TRUE(defaults->getBoolForKey("anything", true));
    EXPECT_FALSE(fs::exists(legacyPath()));
}

TEST_F(UserDefaultFixture, SettingAKeyDropsItsStaleLegacyEntry)
{
    writeLegacy("<coins>90</coins><pos>1</pos>");
    defaults->setIntegerForKey("coins", 7);
    EXPECT_EQ(legacyFile().find("coins"), std::string::npos);
    EXPECT_EQ(defaults->getIntegerForKey("coins", 0), 7);
}

// A stored integer wider than the getter's type reads as the nearest value the type holds.
TEST_F(UserDefaultFixture, AnIntegerBeyondTheGettersRangeReadsAsTheNearestItHolds)
{
    ASSERT_TRUE(host::UserDefaults::standard().set("coins", host::plist::Value::makeInt(int64_t(1) << 40)));
    ASSERT_TRUE(host::UserDefaults::standard().set("debt", host::plist::Value::makeInt(-(int64_t(1) << 40))));
    EXPECT_EQ(defaults->getIntegerForKey("coins", 50), INT_MAX);
    EXPECT_EQ(defaults->getIntegerForKey("debt", 50), INT_MIN);
    EXPECT_EQ(defaults->getDoubleForKey("coins", 0), 1099511627776.0);
}

TEST_F(UserDefaultFixture, UnreadableLegacyFilesLeaveTheStoreWorking)
{
    defaults->setIntegerForKey("coins", 11);
    for (const char* contents : {"", "not xml at all", "<?xml version=\"1.0\"?>"}) {
        std::ofstream(legacyPath()) << contents;
        EXPECT_EQ(defaults->getIntegerForKey("coins", 0), 11) << contents;
        defaults->setIntegerForKey("coins", 11);
    }
}

// A writer killed part-way through a run of writes: everything a setter returned from is on
// disk, and the write it was killed in is either whole or absent.
TEST_F(UserDefaultFixture, KilledWriterLosesNothingThatReturned)
{
    auto key = [](int i) { return "level_" + std::to_string(i); };
    auto payload = [](int i) { return std::string(3000 + i % 7, static_cast<char>('a' + i % 26)); };
    closeEverything();
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        UserDefault* writer = UserDefault::getInstance();
        for (int i = 0; i < 1000000; ++i) {
            writer->setStringForKey(key(i).c_str(), payload(i));
            writer->setIntegerForKey("coins", i);
            if (::write(pipeFds[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) {
                ::_exit(1);
            }
        }
        ::pause();
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    int last = -1, reported;
    while (last < 400 && ::read(pipeFds[0], &reported, sizeof reported) == sizeof reported) {
        last = reported;
    }
    ::kill(child, SIGKILL);
    while (::read(pipeFds[0], &reported, sizeof reported) == sizeof reported) {
        last = reported;
    }
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer was not killed";
    ASSERT_GE(last, 400);

    defaults = UserDefault::getInstance();
    for (int i = 0; i <= last; ++i) {
        ASSERT_EQ(defaults->getStringForKey(key(i).c_str(), "lost"), payload(i)) << key(i);
    }
    int coins = defaults->getIntegerForKey("coins", -1);
    EXPECT_TRUE(coins == last || coins == last + 1) << coins << " after " << last;
    std::string inFlight = defaults->getStringForKey(key(last + 1).c_str(), "absent");
    EXPECT_TRUE(inFlight == "absent" || inFlight == payload(last + 1));
}

namespace {

// Runs python3 with the script and the arguments; true when it exited with 0.
bool runPython(const std::string& script, const std::vector<std::string>& arguments)
{
    std::string command = "python3 -B -c '" + script + "'";
    for (const std::string& argument : arguments) {
        command += " '" + argument + "'";
    }
    return std::system(command.c_str()) == 0;
}

// The legacy file as another tool writes it: Python's ElementTree, from the entries of a
// Python expression (a list of (key, text, comment) where the comment, when not None, comes
// before the text; text None is an empty entry), each entry on a line of its own. Also writes
// beside it what ElementTree itself reads for each key: the text of its first entry.
const char* const kWriteLegacy = R"PY(
import sys, xml.etree.ElementTree as ET
entries = eval(open(sys.argv[1], encoding="utf-8").read())
root = ET.Element("userDefaultRoot")
root.text = "\n  "
for key, text, comment in entries:
    entry = ET.SubElement(root, key)
    entry.tail = "\n  "
    if comment is None:
        entry.text = text
    else:
        entry.append(ET.Comment(comment))
        entry[0].tail = text
entry.tail = "\n"
ET.ElementTree(root).write(sys.argv[2], encoding="utf-8", xml_declaration=True)
read = ET.parse(sys.argv[2]).getroot()
with open(sys.argv[3], "w", encoding="utf-8") as out:
    for key in dict.fromkeys(key for key, _, _ in entries):
        out.write(key.encode().hex() + " " + "".join(read.find(key).itertext()).encode().hex() + "\n")
)PY";

std::string fromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Writes the legacy file from the entries (a Python list expression); the keys in file order
// with the text ElementTree reads for each.
std::vector<std::pair<std::string, std::string>> writeLegacyWithPython(const std::string& entries,
                                                                      const std::string& scratch)
{
    const std::string source = scratch + "/entries.py";
    const std::string reading = scratch + "/reading.txt";
    std::ofstream(source) << entries;
    std::vector<std::pair<std::string, std::string>> read;
    if (!runPython(kWriteLegacy, {source, UserDefault::getXMLFilePath(), reading})) {
        ADD_FAILURE() << "python3 could not write the legacy file";
        return read;
    }
    std::ifstream in(reading);
    std::string key, text;
    while (in >> key) {
        text.clear();
        in.get();
        if (in.peek() != '\n') {
            in >> text;
        }
        read.emplace_back(fromHex(key), fromHex(text));
    }
    return read;
}

} // namespace

// Entries as ElementTree writes them read as ElementTree reads them: a comment is not the
// value, a value of white space is one, and of two entries of one key the first counts on
// every launch, since both leave the file.
TEST_F(UserDefaultFixture, LegacyEntriesReadAsTheToolThatWroteThemReadsThem)
{
    ScratchDir scratch;
    const auto read = writeLegacyWithPython(R"([
        ("name", "Zo\u00eb", " note "),
        ("spaces", "   ", None),
        ("newline", "\n", None),
        ("around", "\t x \t", None),
        ("twice", "first", None),
        ("marks", "a < b & \"c\"", None),
        ("twice", "second", None),
        ("other", "kept", None),
    ])", scratch.str());
    ASSERT_EQ(read.size(), 7u);
    for (const auto& [key, text] : read) {
        SCOPED_TRACE(key);
        if (key == "other") {
            continue;
        }
        EXPECT_EQ(defaults->getStringForKey(key.c_str(), "default"), text);
        EXPECT_EQ(legacyFile().find("<" + key), std::string::npos) << legacyFile();
    }
    EXPECT_NE(legacyFile().find("<other>kept</other>"), std::string::npos) << legacyFile();
    closeEverything();
    defaults = UserDefault::getInstance();
    EXPECT_EQ(defaults->getStringForKey("twice", ""), "first");
    EXPECT_EQ(defaults->getStringForKey("spaces", ""), "   ");
    EXPECT_EQ(defaults->getStringForKey("other", ""), "kept");
}

// An integer past an int's range moves into the store whole, for the getters to read as the
// nearest their type holds; one past 64 bits moves in as the nearest 64 bits hold, and so reads as
// the 64-bit ones do, on every launch.
TEST_F(UserDefaultFixture, ALegacyIntegerMovesInAsTheNearestTheStoreHolds)
{
    ScratchDir scratch;
    writeLegacyWithPython(R"([
        ("coins", str(2**31), None),
        ("debt", str(-2**31 - 1), None),
        ("score", str(2**40), None),
        ("top", str(2**63 - 1), None),
        ("gems", str(2**63), None),
        ("stars", str(2**64), None),
        ("far", str(10**40) + "x", None),
        ("lowest", str(-2**63), None),
        ("below", str(-2**63 - 1), None),
        ("deep", str(-2**64), None),
        ("other", "1", None),
    ])", scratch.str());
    const struct {
        const char* key;
        int64_t stored;
        int read;
    } cases[] = {{"coins", int64_t(1) << 31, INT_MAX},
                 {"debt", -(int64_t(1) << 31) - 1, INT_MIN},
                 {"score", int64_t(1) << 40, INT_MAX},
                 {"top", INT64_MAX, INT_MAX},
                 {"gems", INT64_MAX, INT_MAX},
                 {"stars", INT64_MAX, INT_MAX},
                 {"far", INT64_MAX, INT_MAX},
                 {"lowest", INT64_MIN, INT_MIN},
                 {"below", INT64_MIN, INT_MIN},
                 {"deep", INT64_MIN, INT_MIN}};
    for (const bool relaunched : {false, true}) {
        closeEverything();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.key) + (relaunched ? ", relaunched" : ""));
            EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey(c.key, 50), c.read);
            const std::optional<host::plist::Value> stored = host::UserDefaults::standard().object(c.key);
            ASSERT_TRUE(stored && stored->type() == host::plist::Type::Int64);
            EXPECT_EQ(stored->intValue(), c.stored);
            EXPECT_EQ(legacyFile().find(std::string("<") + c.key + ">"), std::string::npos) << legacyFile();
        }
    }
    EXPECT_NE(legacyFile().find("<other>1</other>"), std::string::npos) << legacyFile();
}

// While the store takes no writes (it was held by another process when it was to be read, and let
// go since), a key still in the legacy file reads as its entry there, read after read: its move
// into the store is tried once, with its one line, not at every read, and the entry stays in the
// file for the next launch, which moves it in.
TEST_F(UserDefaultFixture, AKeyTheStoreRefusesIsReadFromTheLegacyFileAndOfferedOnce)
{
    ASSERT_TRUE(host::UserDefaults::standard().set("coins", host::plist::Value::makeInt(777)));
    closeEverything();
    writeLegacy("<pos>12</pos><other>1</other>");
    {
        StoreHolder holder(host::UserDefaults::standard().path(), "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT");
        ASSERT_TRUE(holder.held()) << holder.said();
        defaults = UserDefault::getInstance();
        EXPECT_EQ(defaults->getIntegerForKey("coins", 50), 50) << "held, not read";
    }
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(defaults->getIntegerForKey("pos", 0), 12);
    }
    EXPECT_EQ(defaults->getIntegerForKey("coins", 50), 777) << "read once let go";
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("defaults: write failed"), std::string::npos) << log;
    EXPECT_NE(legacyFile().find("<pos>12</pos>"), std::string::npos) << legacyFile();
    closeEverything();
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("pos", 0), 12);
    EXPECT_EQ(legacyFile().find("pos"), std::string::npos) << "moved in at the next launch: " << legacyFile();
}

// A kill while the file is saved after a key has moved (here: the file-size limit stops the
// process part-way through the write) leaves the file as it was: every value is in the store or
// still in the file.
TEST_F(UserDefaultFixture, AKillDuringAMigrationSaveLosesNoValue)
{
    ScratchDir scratch;
    std::string entries = "[";
    for (int i = 0; i < 150; ++i) {
        entries += "(\"key" + std::to_string(i) + "\", \"" + std::string(1000, static_cast<char>('a' + i % 26)) +
                   std::to_string(i) + "\", None),";
    }
    const auto read = writeLegacyWithPython(entries + "]", scratch.str());
    ASSERT_EQ(read.size(), 150u);
    const std::string file = legacyFile();
    // Well below the file's size while the key killed at is moved, well above the store's journal.
    const rlim_t limit = file.size() / 2;
    for (size_t killedAt : {size_t(0), size_t(30), size_t(60)}) {
        SCOPED_TRACE("killed saving key " + std::to_string(killedAt));
        closeEverything();
        for (const auto& entry : fs::directory_iterator(host::preferencesDirectory())) {
            fs::remove_all(entry.path());
        }
        std::ofstream(legacyPath(), std::ios::binary) << file;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            UserDefault* moving = UserDefault::getInstance();
            {
                UserDefault::Batch quickly;
                for (size_t i = 0; i < killedAt; ++i) {
                    moving->getStringForKey(read[i].first.c_str(), "");
                }
            }
            // Closed and opened again, the store's journal starts small, below the limit.
            host::UserDefaults::resetStandard();
            host::UserDefaults::standard().synchronize();
            // SIGXFSZ as a process starts with it: here it is to kill.
            ::signal(SIGXFSZ, SIG_DFL);
            ::prctl(PR_SET_DUMPABLE, 0);
            const rlimit noCore{0, 0};
            const rlimit fileSize{limit, RLIM_INFINITY};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
            moving->getStringForKey(read[killedAt].first.c_str(), "");
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "not stopped in the save";
        closeEverything();
        defaults = UserDefault::getInstance();
        for (const auto& [key, text] : read) {
            ASSERT_EQ(defaults->getStringForKey(key.c_str(), "lost"), text) << key;
        }
    }
}

// The file is parsed again only once its size or modification time changed: each key of a
// migration costs a lookup, not a parse.
TEST_F(UserDefaultFixture, AnUnchangedLegacyFileIsNotParsedAgain)
{
    ScratchDir scratch;
    writeLegacyWithPython(R"([("a", "1", None), ("b", "2", None)])", scratch.str());
    EXPECT_EQ(defaults->getIntegerForKey("a", 0), 1);
    // Bytes that are no document, in a file of the same size and time.
    struct stat before {};
    ASSERT_EQ(::stat(legacyPath().c_str(), &before), 0);
    std::ofstream(legacyPath(), std::ios::binary | std::ios::in) << std::string(before.st_size, '#');
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, legacyPath().c_str(), times, 0), 0);
    EXPECT_EQ(defaults->getIntegerForKey("b", 0), 2);

    writeLegacyWithPython(R"([("c", "3", None)])", scratch.str());
    EXPECT_EQ(defaults->getIntegerForKey("c", 0), 3) << "a changed file is read again";
}

// Inside a batch, the writes reach the store together at its end (nested batches join it); a
// kill before that stores none of them. A key moved from the legacy file in a batch leaves the
// file only once the store holds it.
TEST_F(UserDefaultFixture, ABatchStoresItsWritesTogether)
{
    auto onDisk = [](const char* key) {
        host::UserDefaults other(host::UserDefaults::standard().path());
        return other.object(key).has_value();
    };
    defaults->setIntegerForKey("coins", 1);
    writeLegacy("<pos>9</pos><other>1</other>");
    {
        UserDefault::Batch batch;
        defaults->setIntegerForKey("pending-coins", 3);
        {
            UserDefault::Batch inner;
            EXPECT_EQ(defaults->getIntegerForKey("pos", 0), 9);
            defaults->setIntegerForKey("pos", 10);
        }
        EXPECT_FALSE(onDisk("pending-coins")) << "the inner batch joined the outer one";
        EXPECT_FALSE(onDisk("pos"));
        EXPECT_NE(legacyFile().find("<pos>9</pos>"), std::string::npos) << "left until the store holds it";
    }
    EXPECT_TRUE(onDisk("pending-coins"));
    EXPECT_TRUE(onDisk("pos"));
    EXPECT_EQ(legacyFile().find("pos"), std::string::npos) << legacyFile();

#ifndef NDEBUG
    writeLegacy("<pos>20</pos><other>1</other>");
    closeEverything();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        UserDefault* writer = UserDefault::getInstance();
        UserDefault::Batch batch;
        writer->getIntegerForKey("pos", 0);
        writer->setIntegerForKey("coins", 2);
        host::seam::install("defaults.write", [] { ::raise(SIGKILL); });
        writer->setIntegerForKey("pending-coins", 0);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    defaults = UserDefault::getInstance();
    EXPECT_EQ(defaults->getIntegerForKey("coins", 0), 1);
    EXPECT_EQ(defaults->getIntegerForKey("pending-coins", 0), 3);
    EXPECT_EQ(defaults->getIntegerForKey("pos", 0), 10) << "the store's, over the entry still in the file";
#endif
}

TEST_F(UserDefaultFixture, NaNSurvivesARestart)
{
    defaults->setDoubleForKey("double", NAN);
    defaults->setFloatForKey("float", NAN);
    closeEverything();
    defaults = UserDefault::getInstance();
    EXPECT_TRUE(std::isnan(defaults->getDoubleForKey("double", 0)));
    EXPECT_TRUE(std::isnan(defaults->getFloatForKey("float", 0)));
}

namespace {

#ifndef NDEBUG
// The steps of a flow that a kill can land on: every statement the store writes, and each
// legacy save's temporary file, made and then renamed over the file.
const char* const kSteps[] = {"defaults.write", "atomic-write.temporary", "atomic-write.rename"};

std::vector<fs::path> legacyTemporaries()
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(host::cachesDirectory())) {
        if (host::isAtomicWriteTemporaryName(entry.path().filename().string())) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// Taken from under a save about to rename it, the temporary makes the save fail as it does in a
// caches folder the game cannot write, with no mount for each of a flow's many launches.
void removeLegacyTemporaries()
{
    for (const fs::path& temporary : legacyTemporaries()) {
        fs::remove(temporary);
    }
}

// While one lives, every legacy save fails.
class FailingLegacySaves {
public:
    explicit FailingLegacySaves(bool failing) : _failing(failing)
    {
        if (_failing) {
            host::seam::install("atomic-write.rename", removeLegacyTemporaries);
        }
    }
    ~FailingLegacySaves()
    {
        if (_failing) {
            host::seam::install("atomic-write.rename", nullptr);
        }
    }
    FailingLegacySaves(const FailingLegacySaves&) = delete;
    FailingLegacySaves& operator=(const FailingLegacySaves&) = delete;

private:
    bool _failing;
};
#endif

} // namespace

// A set, a batch or a delete that touches keys still in the legacy file, killed at each step it
// takes, with the file's saves working and failing: each relaunch finds the values before or after
// the flow, never a mix and never a value lost, and a later launch the same; a finished flow is
// never rolled back by an entry the file could not drop. The temporaries of killed saves go at the
// next open.
TEST_F(UserDefaultFixture, AKillAtAnyStepOfAWriteOverTheLegacyFileStoresAllOrNothing)
{
#ifdef NDEBUG
    GTEST_SKIP() << "this build has NDEBUG, so the store and the file saves have no seams";
#else
    using State = std::vector<int>;
    const char* const keys[] = {"coins", "pos", "pending-coins"};
    auto read = [&keys] {
        UserDefault* store = UserDefault::getInstance();
        State state;
        for (const char* key : keys) {
            state.push_back(store->getIntegerForKey(key, -1));
        }
        return state;
    };
    struct Case {
        const char* name;
        const char* legacy;
        std::function<void(UserDefault*)> prepare;
        std::function<void(UserDefault*)> flow;
        State before, after;
    };
    const Case cases[] = {
        {"a set of a key the file holds", "<coins>500</coins><other>1</other>", [](UserDefault*) {},
         [](UserDefault* store) { store->setIntegerForKey("coins", 600); }, {500, -1, -1}, {600, -1, -1}},
        {"a key moved in from the file, then set", "<coins>500</coins><other>1</other>", [](UserDefault*) {},
         [](UserDefault* store) { store->setIntegerForKey("coins", store->getIntegerForKey("coins", 0) + 102); },
         {500, -1, -1}, {602, -1, -1}},
        {"a batch with a key the file holds", "<pos>7</pos><other>1</other>",
         [](UserDefault* store) {
             store->setIntegerForKey("coins", 500);
             store->setIntegerForKey("pending-coins", 0);
         },
         [](UserDefault* store) {
             UserDefault::Batch batch;
             store->setIntegerForKey("pos", store->getIntegerForKey("pos", 0) + 5);
             store->setIntegerForKey("pending-coins", 100);
         },
         {500, 7, 0}, {500, 12, 100}},
        {"a delete of a key the file holds", "<coins>500</coins><other>1</other>", [](UserDefault*) {},
         [](UserDefault* store) { store->deleteValueForKey("coins"); }, {500, -1, -1}, {-1, -1, -1}},
        {"a key moved in from the file, then deleted", "<coins>500</coins><other>1</other>", [](UserDefault*) {},
         [](UserDefault* store) {
             store->getIntegerForKey("coins", 0);
             store->deleteValueForKey("coins");
         },
         {500, -1, -1}, {-1, -1, -1}},
        {"a delete of a key the store and the file hold", "<coins>400</coins><other>1</other>",
         [](UserDefault*) { host::UserDefaults::standard().set("coins", host::plist::Value::makeInt(500)); },
         [](UserDefault* store) { store->deleteValueForKey("coins"); }, {500, -1, -1}, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        for (const bool failingSaves : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (failingSaves ? ", the file's saves failing" : ""));
            int kill = 1;
            for (; kill < 20; ++kill) {
                SCOPED_TRACE("killed at step " + std::to_string(kill));
                closeEverything();
                for (const auto& entry : fs::directory_iterator(host::preferencesDirectory())) {
                    fs::remove_all(entry.path());
                }
                writeLegacy(c.legacy);
                c.prepare(UserDefault::getInstance());
                closeEverything();
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    auto steps = std::make_shared<int>(0);
                    for (const char* step : kSteps) {
                        const bool failHere = failingSaves && std::strcmp(step, "atomic-write.rename") == 0;
                        host::seam::install(step, [steps, kill, failHere] {
                            if (++*steps == kill) {
                                ::raise(SIGKILL);
                            }
                            if (failHere) {
                                removeLegacyTemporaries();
                            }
                        });
                    }
                    c.flow(UserDefault::getInstance());
                    ::_exit(0);
                }
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
                ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0));

                State found;
                {
                    const FailingLegacySaves failing(failingSaves);
                    UserDefault::getInstance()->getIntegerForKey("absent", 0);
                    EXPECT_TRUE(legacyTemporaries().empty()) << "a killed save's temporary outlives the next open";
                    found = read();
                    EXPECT_TRUE(found == c.before || found == c.after) << ::testing::PrintToString(found);
                    closeEverything();
                    EXPECT_EQ(read(), found) << "the next launch";
                }
                if (!killed) {
                    EXPECT_EQ(found, c.after);
                    if (failingSaves) {
                        EXPECT_NE(legacyFile().find(c.legacy), std::string::npos) << "the saves did not fail";
                    }
                    break;
                }
            }
            EXPECT_GE(kill, 4) << "the flow takes that many steps";
            EXPECT_LT(kill, 20) << "the flow never ended";
        }
    }
#endif
}

namespace {

// While one lives, the folder is read-only to this process, as under a read-only bind mount in a
// mount namespace of the process's own: root's writes fail there as a player's do. False where
// the system gives no such namespace.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& folder) : _folder(folder)
    {
        _mounted = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   ::mount(_folder.c_str(), _folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (_mounted && ::mount(nullptr, _folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            ::umount2(_folder.c_str(), MNT_DETACH);
            _mounted = false;
        }
    }
    ~ReadOnlyFolder()
    {
        if (_mounted) {
            ::umount2(_folder.c_str(), MNT_DETACH);
        }
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    explicit operator bool() const { return _mounted; }

private:
    std::string _folder;
    bool _mounted = false;
};

} // namespace

// A deleted key stays deleted, also where the legacy file holds it and its folder is read-only,
// whatever came before the delete in its launch: it is gone at once, after a relaunch, and after a
// relaunch where the file can be saved again, which then drops the entry. Where no mount namespace
// can be made (not root), only the cases that need the folder read-only are left out, and said so.
TEST_F(UserDefaultFixture, ADeletedKeyStaysDeletedWhereTheLegacyFileCannotBeSaved)
{
    const std::pair<const char*, std::function<void(UserDefault*)>> orders[] = {
        {"delete", [](UserDefault* store) { store->deleteValueForKey("coins"); }},
        {"read, delete",
         [](UserDefault* store) {
             store->getIntegerForKey("coins", 0);
             store->deleteValueForKey("coins");
         }},
        {"read every key, delete",
         [](UserDefault* store) {
             store->getIntegerForKey("coins", 0);
             store->getIntegerForKey("other", 0);
             store->deleteValueForKey("coins");
         }},
        {"set, delete",
         [](UserDefault* store) {
             store->setIntegerForKey("coins", 9);
             store->deleteValueForKey("coins");
         }},
        {"delete, set, delete",
         [](UserDefault* store) {
             store->deleteValueForKey("coins");
             store->setIntegerForKey("coins", 9);
             store->deleteValueForKey("coins");
         }},
    };
    int notRun = 0;
    for (const auto& [order, calls] : orders) {
        for (const bool alsoStored : {false, true}) {
            for (const bool readOnly : {false, true}) {
                SCOPED_TRACE(std::string(order) + (alsoStored ? ", in the store and the file" : ", in the file") +
                             (readOnly ? ", the folder read-only" : ""));
                closeEverything();
                for (const auto& entry : fs::directory_iterator(host::preferencesDirectory())) {
                    fs::remove_all(entry.path());
                }
                writeLegacy("<coins>33</coins><other>1</other>");
                if (alsoStored) {
                    ASSERT_TRUE(host::UserDefaults::standard().set("coins", host::plist::Value::makeInt(5)));
                }
                {
                    std::optional<ReadOnlyFolder> folder;
                    if (readOnly && !folder.emplace(host::cachesDirectory())) {
                        ++notRun;
                        continue;
                    }
                    calls(UserDefault::getInstance());
                    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("coins", -1), -1);
                    closeEverything();
                    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("coins", -1), -1) << "relaunched";
                    const bool entryLeft = legacyFile().find("<coins>33</coins>") != std::string::npos;
                    EXPECT_EQ(entryLeft, readOnly) << legacyFile();
                    closeEverything();
                }
                EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("coins", -1), -1) << "writable again";
                EXPECT_EQ(legacyFile().find("coins"), std::string::npos) << legacyFile();
                EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("other", 0), 1);
            }
        }
    }
    if (notRun > 0) {
        GTEST_SKIP() << "the other cases ran; " << notRun
                     << " with the folder read-only did not: there is no mount namespace of the test's own here "
                        "to make it so";
    }
}
