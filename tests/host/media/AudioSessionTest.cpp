/*
 * Checks how the audio output is chosen and how the shared audio session behaves. prepareOutput
 * turns HOST_AUDIO into the ALSOFT_DRIVERS and ALSOFT_CONF variables and a configuration file, and
 * the fixture's tests read those back under a scratch HOST_HOME. The session tests work on
 * process-wide objects instead, so they undo their failure settings, observers and listeners
 * before they end. An interruption is only queued when it is asked for: the main run loop has to
 * turn before observers hear of it.
 */
#include "host/media/AudioSession.h"

#include "host/EnvOverride.h"
#include "host/ScratchDir.h"
#include "host/app/AppSettings.h"
#include "host/app/NotificationCenter.h"
#include "host/app/RunLoop.h"
#include "host/main/AppScript.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <iterator>
#include <thread>
#include <vector>

using namespace host;

namespace {

// A file that does not open reads as an empty string, so a missing configuration shows up as a
// failed search for its text.
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An unset variable and an empty one both come back as "", so the checks below treat them alike.
std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

class AudioOutputTest : public ::testing::Test {
protected:
    // The ALSOFT variables are cleared as well as HOST_AUDIO because prepareOutput both reports
    // through them and respects a driver it finds there; a value left from outside would change
    // the results.
    void SetUp() override
    {
        vars.set("HOST_HOME", scratch.str());
        vars.unset("HOST_AUDIO");
        vars.unset("ALSOFT_DRIVERS");
        vars.unset("ALSOFT_CONF");
    }
    ScratchDir scratch;
    EnvOverride vars;
};

// What an observer saw of one notification. The thread is noted inside the callback, so the test
// can compare it with its own afterwards.
struct Interruption {
    int64_t type;
    const void* sender;
    std::thread::id thread;
};

} // namespace

TEST_F(AudioOutputTest, AWaveFileOutputIsWrittenIntoAConfigurationOfItsOwn)
{
    // The path holds a space, which the file= line must carry through without quotes or escapes.
    vars.set("HOST_AUDIO", "wave:/tmp/out put.wav");
    audio::prepareOutput();
    const std::string conf = env("ALSOFT_CONF");
    // rfind with a start position of 0 can match only at the very beginning, so this is a prefix
    // test; the part of the name after "alsoft-" is left open.
    EXPECT_EQ(conf.rfind(scratch.str() + "/Library/Caches/alsoft-", 0), 0u) << conf;
    EXPECT_EQ(env("ALSOFT_DRIVERS"), "wave");
    const std::string text = readText(conf);
    EXPECT_NE(text.find("drivers=wave\n"), std::string::npos);
    EXPECT_NE(text.find("[wave]\nfile=/tmp/out put.wav\n"), std::string::npos);
    EXPECT_NE(text.find("sample-type=int16\n"), std::string::npos);

    // Another run of the program, sharing its caches, writing elsewhere: its own file, and the
    // first run's still names the first output.
    vars.set("HOST_AUDIO", "wave:/tmp/other.wav");
    audio::prepareOutput();
    const std::string other = env("ALSOFT_CONF");
    EXPECT_NE(other, conf);
    EXPECT_NE(readText(other).find("[wave]\nfile=/tmp/other.wav\n"), std::string::npos);
    EXPECT_NE(readText(conf).find("[wave]\nfile=/tmp/out put.wav\n"), std::string::npos);

    // A later run for the first output finds its configuration in place and leaves it as it is.
    struct stat before {};
    ASSERT_EQ(::stat(conf.c_str(), &before), 0);
    vars.set("HOST_AUDIO", "wave:/tmp/out put.wav");
    audio::prepareOutput();
    EXPECT_EQ(env("ALSOFT_CONF"), conf);
    struct stat after {};
    ASSERT_EQ(::stat(conf.c_str(), &after), 0);
    // A new file put in place under the same name would normally have another inode, which
    // comparing the text alone would not show.
    EXPECT_EQ(after.st_ino, before.st_ino) << "not written again";
}

// The caches are shared by every run and writable by anyone who can write there: what lies
// under the configuration's name is checked, and old configurations for other outputs go.
TEST_F(AudioOutputTest, AConfigurationFoundWithOtherContentIsWrittenAgainAndStaleOnesGo)
{
    vars.set("HOST_AUDIO", "wave:" + scratch.str() + "/out.wav");
    audio::prepareOutput();
    const std::string conf = env("ALSOFT_CONF");
    // Kept as the reference: the repaired file must match this text exactly, not just name the
    // right output.
    const std::string right = readText(conf);
    ASSERT_NE(right.find("file=" + scratch.str() + "/out.wav\n"), std::string::npos);
    // Only the content changes and the name stays, so the mismatch can be found only by reading
    // the file. The temporary stream closes at the end of the statement, so the text is on disk
    // before prepareOutput runs again.
    std::ofstream(conf, std::ios::trunc) << "[general]\ndrivers=wave\n[wave]\nfile=/tmp/elsewhere.wav\n";
    const std::string stale = scratch.str() + "/Library/Caches/alsoft-42.conf";
    std::ofstream(stale) << "[wave]\nfile=/tmp/an-old-run.wav\n";
    // The file was created a moment ago, so its access and modification times are both set back by
    // 24 * 3600 = 86400 seconds to make it count as old.
    const time_t dayAgo = ::time(nullptr) - 24 * 3600;
    const struct timespec times[2] = {{dayAgo, 0}, {dayAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), times, 0), 0);

    // HOST_AUDIO has not changed, so the same name is expected again, now with the right content.
    audio::prepareOutput();
    EXPECT_EQ(env("ALSOFT_CONF"), conf);
    EXPECT_EQ(readText(conf), right);
    EXPECT_FALSE(std::ifstream(stale).good()) << "a day-old configuration of another output is gone";
}

TEST_F(AudioOutputTest, HeadlessRunsGetTheNullOutputUnlessOneWasChosen)
{
    audio::prepareOutput();
    if (isHeadless()) {
        EXPECT_EQ(env("ALSOFT_DRIVERS"), "null");
    } else {
        // In a window the null output only where no sound device opens (NoSoundDeviceTest).
        EXPECT_TRUE(env("ALSOFT_DRIVERS").empty() || env("ALSOFT_DRIVERS") == "null") << env("ALSOFT_DRIVERS");
    }
    // The null output needs no configuration file, so none is named.
    EXPECT_EQ(env("ALSOFT_CONF"), "");

    // HOST_AUDIO is still unset, so a driver chosen through ALSOFT_DRIVERS has to survive,
    // headless or not.
    vars.set("ALSOFT_DRIVERS", "pulse");
    audio::prepareOutput();
    EXPECT_EQ(env("ALSOFT_DRIVERS"), "pulse");
}

TEST(AudioSessionTest, CategoryAndActivationSucceedUnlessToldToFail)
{
    EnvOverride vars;
    vars.unset("HOST_AUDIO_SESSION_FAIL");
    auto& session = audio::AudioSession::shared();
    int code = 0;
    EXPECT_TRUE(session.setCategory(audio::kCategoryPlayback, &code));
    EXPECT_EQ(session.category(), audio::kCategoryPlayback);
    EXPECT_TRUE(session.setActive(true, &code));
    EXPECT_TRUE(session.isActive());
    EXPECT_FALSE(session.isOtherAudioPlaying());
    EXPECT_EQ(session.currentRoute(), "Speaker");

    // The value names the call that fails and, after the colon, the code it reports: here
    // setCategory fails with 12 and the category stays at playback.
    vars.set("HOST_AUDIO_SESSION_FAIL", "category:12");
    EXPECT_FALSE(session.setCategory(audio::kCategoryAmbient, &code));
    EXPECT_EQ(code, 12);
    EXPECT_EQ(session.category(), audio::kCategoryPlayback);
    // Only the category was told to fail, so activation still works; the code pointer may be left
    // out.
    EXPECT_TRUE(session.setActive(true));

    vars.set("HOST_AUDIO_SESSION_FAIL", "activate");
    // Deactivation is not covered by "activate". It also makes the session inactive first, so the
    // isActive check below shows that the failed activation did not switch it on.
    EXPECT_TRUE(session.setActive(false));
    EXPECT_FALSE(session.setActive(true, &code));
    // With no number after "activate", this is the code reported.
    EXPECT_EQ(code, 560030580);
    EXPECT_FALSE(session.isActive());
    // The legacy call obeys the same variable but returns a status, where 0 means success, the
    // opposite sense to setActive's bool.
    EXPECT_NE(audio::setLegacySessionActive(true), 0);
    vars.unset("HOST_AUDIO_SESSION_FAIL");
    EXPECT_EQ(audio::setLegacySessionActive(true), 0);
}

TEST(AudioSessionTest, InterruptionsArePostedOnTheMainThread)
{
    std::vector<Interruption> seen;
    auto& center = NotificationCenter::shared();
    const int token = center.addObserver(audio::kInterruptionNotification, &audio::AudioSession::shared(),
                                         [&](const void* sender, const NotificationInfo& info) {
                                             seen.push_back({std::get<int64_t>(info.at(audio::kInterruptionTypeKey)),
                                                             sender, std::this_thread::get_id()});
                                         });
    // The legacy listener is passed as a lambda without captures and gets no context pointer, so
    // it can reach this list only because it is static. A static outlives the test, hence the
    // clear for repeated runs.
    static std::vector<uint32_t> legacyStates;
    legacyStates.clear();
    audio::initializeLegacySession([](void*, uint32_t state) { legacyStates.push_back(state); }, nullptr);

    EXPECT_TRUE(test::audioInterruption("begin"));
    // Joined at once, so this request is queued after "begin" and before the 5, and the order
    // checked below is fixed.
    std::thread([] { test::audioInterruption(audio::kInterruptionTypeEnded); }).join();
    // A number other than begin or end reaches observers unchanged but adds nothing to the legacy
    // listener's states.
    test::audioInterruption(int64_t{5});
    EXPECT_FALSE(test::audioInterruption("pause"));
    EXPECT_TRUE(seen.empty()) << "delivered by the run loop";
    RunLoop::main().runOnce();

    // Both registrations go before the first ASSERT, which may leave the test early: the observer
    // refers to the local list and must not outlive it.
    center.removeObserver(token);
    audio::initializeLegacySession(nullptr, nullptr);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].type, audio::kInterruptionTypeBegan);
    EXPECT_EQ(seen[1].type, audio::kInterruptionTypeEnded);
    EXPECT_EQ(seen[2].type, 5);
    for (const Interruption& interruption : seen) {
        EXPECT_EQ(interruption.sender, &audio::AudioSession::shared());
        EXPECT_EQ(interruption.thread, std::this_thread::get_id());
    }
    // The legacy listener hears 1 for the beginning and 0 for the end.
    EXPECT_EQ(legacyStates, (std::vector<uint32_t>{1, 0}));
}

TEST(AudioSessionTest, ScriptsBeginAndEndInterruptions)
{
    std::vector<int64_t> types;
    auto& center = NotificationCenter::shared();
    const int token = center.addObserver(audio::kInterruptionNotification, &audio::AudioSession::shared(),
                                         [&](const void*, const NotificationInfo& info) {
                                             types.push_back(std::get<int64_t>(info.at(audio::kInterruptionTypeKey)));
                                         });
    // A script with an unknown interruption word is refused as a whole; the two entries expected
    // at the end show that it posted nothing.
    EXPECT_FALSE(test::runScriptText("at 0 interruption pause\n"));
    ASSERT_TRUE(test::runScriptText("at 0 interruption begin\nat 0 interruption end\n"));
    // Both lines are due at 0, so this step covers them and they run in the order written; the run
    // loop pass then delivers what they queued.
    test::advance(0.1);
    RunLoop::main().runOnce();
    center.removeObserver(token);
    EXPECT_EQ(types, (std::vector<int64_t>{audio::kInterruptionTypeBegan, audio::kInterruptionTypeEnded}));
}
