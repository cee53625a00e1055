#include "host/media/AudioPlayer.h"

#include "audio/WaveFixtures.h"
#include "host/app/RunLoop.h"
#include "host/media/AudioSession.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace audiotest;
using host::audio::AudioPlayer;

namespace {

struct Report {
    std::string what;
    bool successfully = false;
    bool onMainThread = false;
};

struct RecordingDelegate : host::audio::AudioPlayerDelegate {
    void audioPlayerDidFinishPlaying(AudioPlayer*, bool successfully) override
    {
        reports.push_back({"finished", successfully, host::isMainThread()});
    }
    void audioPlayerBeginInterruption(AudioPlayer*) override { reports.push_back({"begin", true, host::isMainThread()}); }
    void audioPlayerEndInterruption(AudioPlayer*) override { reports.push_back({"end", true, host::isMainThread()}); }
    std::vector<Report> reports;
};

// An OpenAL device and context like an engine's, current on the main thread; the player joins
// its device. Closing the device completes the capture. Waits go by the output's own clock, or
// by a state, never by the real clock: a busy machine may hold the mixer off and let it catch
// up in a burst.
class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTestDirectory();
        audioEnvironment();
        ASSERT_TRUE(output.open());
        mixer = std::make_unique<MixerClock>();
    }
    void TearDown() override
    {
        player.reset();
        output.close();
        fs::remove_all(dir);
    }
    void open(const std::string& path)
    {
        ASSERT_EQ(AudioPlayer::open(path, &player), 0);
        player->setDelegate(&delegate);
    }
    // The real-time bound only stops a hang.
    static bool pumpUntil(const std::function<bool()>& done, double seconds = 30.0)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            host::RunLoop::main().runOnce();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Runs the main loop until the output has mixed `seconds` more.
    bool pumpMixed(double seconds)
    {
        const double until = mixer->seconds() + seconds;
        return pumpUntil([&] { return mixer->seconds() >= until; }, 30.0 + seconds);
    }
    // Plays until the end is reported, then lets the output mix a quiet spell after it.
    bool playToTheEnd()
    {
        const size_t before = delegate.reports.size();
        player->play();
        const bool finished = pumpUntil([&] { return delegate.reports.size() > before; });
        return pumpMixed(0.05) && finished;
    }
    // The player's time once it holds still while the output mixes on: a pause or stop asked
    // for has taken hold on the streaming thread.
    double settledTime()
    {
        double time = player->currentTime();
        for (int tries = 0; tries < 50; ++tries) {
            if (!pumpMixed(0.2)) {
                break;
            }
            const double now = player->currentTime();
            if (now == time) {
                return now;
            }
            time = now;
        }
        ADD_FAILURE() << "the player's time did not settle";
        return time;
    }

    fs::path dir;
    OpenALOutput output;
    std::unique_ptr<MixerClock> mixer;
    std::unique_ptr<AudioPlayer> player;
    RecordingDelegate delegate;
};

} // namespace

TEST_F(AudioPlayerTest, FilesItCannotPlayAreRefused)
{
    writePcmWav(dir / "three.wav", 22050, 3, 16, false, std::vector<char>(600, 0));
    writePcmWav(dir / "nothing.wav", 22050, 1, 16, false, {});
    std::ofstream(dir / "empty.mp3").flush();
    {
        std::ofstream corrupt(dir / "corrupt.mp3", std::ios::binary);
        for (int i = 0; i < 4000; ++i) {
            corrupt.put(static_cast<char>((i * 7919 + 13) & 0xFF));
        }
    }
    for (const char* name : {"missing.mp3", "three.wav", "nothing.wav", "empty.mp3", "corrupt.mp3"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<AudioPlayer> refused;
        EXPECT_NE(AudioPlayer::open((dir / name).string(), &refused), 0);
        EXPECT_EQ(refused, nullptr);
    }
}

// The player's own context: the current context's listener gain and its release do not
// reach it; loops, the current time and the volume are heard.
TEST_F(AudioPlayerTest, PlaysOnItsOwnContextIntoTheSameOutput)
{
    const std::string tone = writeTone(dir / "tone.wav", 0.2);
    const auto playFourTimes = [&] {
        delegate.reports.clear();
        open(tone);
        alListenerf(AL_GAIN, 0.0f);
        ASSERT_TRUE(playToTheEnd());
        EXPECT_FALSE(player->isPlaying());
        EXPECT_DOUBLE_EQ(player->currentTime(), 0.0);

        alcMakeContextCurrent(nullptr);
        player->setNumberOfLoops(2);
        ASSERT_TRUE(playToTheEnd());
        player->setNumberOfLoops(0);

        player->setCurrentTime(0.1);
        EXPECT_NEAR(player->currentTime(), 0.1, 1e-6);
        ASSERT_TRUE(playToTheEnd());

        player->setVolume(0.5f);
        ASSERT_TRUE(playToTheEnd());

        ASSERT_EQ(delegate.reports.size(), 4u);
        for (const Report& report : delegate.reports) {
            EXPECT_EQ(report.what, "finished");
            EXPECT_TRUE(report.successfully);
            EXPECT_TRUE(report.onMainThread);
        }
    };
    // A machine busy enough to hold off the mixer (which then catches up in one burst) or the
    // streaming thread for longer than the player has queued (a third of a second) lets it
    // run dry, which splits a stretch of sound in two. That spoils the attempt, not the
    // player, so the plays go again; a player that runs dry every time fails.
    Capture capture;
    std::vector<SoundRun> runs;
    for (int attempt = 0; attempt < 4 && (attempt == 0 || runs.size() > 4); ++attempt) {
        if (attempt > 0) {
            ASSERT_TRUE(output.open());
            mixer = std::make_unique<MixerClock>();
        }
        playFourTimes();
        if (HasFatalFailure()) {
            return;
        }
        player.reset();
        output.close();
        capture = readCapture();
        runs = soundRuns(capture.left);
    }
    ASSERT_EQ(runs.size(), 4u) << "more means the player ran dry in every attempt";
    const double expected[] = {0.2, 0.6, 0.1, 0.2};
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_NEAR(runs[i].seconds(), expected[i], 0.005) << i;
    }
    EXPECT_NEAR(zeroCrossingFrequency(capture.left, runs[1]), 440.0, 2.0);
    EXPECT_NEAR(double(peak(capture.left, runs[3])) / peak(capture.left, runs[0]), 0.5, 0.01);
}

TEST_F(AudioPlayerTest, AnInterruptionPausesAPlayingPlayerAndItsEndDoesNotResumeIt)
{
    open(writeTone(dir / "tone.wav", 0.25));
    player->setNumberOfLoops(-1);
    auto interrupt = [](int64_t type) {
        host::test::audioInterruption(type);
        host::RunLoop::main().runOnce();
    };
    // Not playing: nothing to report.
    interrupt(host::audio::kInterruptionTypeBegan);
    interrupt(host::audio::kInterruptionTypeEnded);
    EXPECT_TRUE(delegate.reports.empty());

    player->play();
    ASSERT_TRUE(pumpUntil([&] { return player->currentTime() > 0.0; }));
    ASSERT_TRUE(pumpMixed(0.35));
    interrupt(host::audio::kInterruptionTypeBegan);
    EXPECT_FALSE(player->isPlaying());
    const double pausedAt = settledTime();
    ASSERT_TRUE(pumpMixed(0.1));
    interrupt(host::audio::kInterruptionTypeEnded);
    EXPECT_FALSE(player->isPlaying());
    ASSERT_EQ(delegate.reports.size(), 2u);
    EXPECT_EQ(delegate.reports[0].what, "begin");
    EXPECT_EQ(delegate.reports[1].what, "end");
    EXPECT_TRUE(delegate.reports[1].onMainThread);
    // Paused where it was, in the second time round.
    EXPECT_NEAR(player->currentTime(), pausedAt, 0.03);

    // Stop gives up the buffers but keeps the time; play goes on from it.
    player->stop();
    EXPECT_NEAR(settledTime(), pausedAt, 0.03);
    player->play();
    EXPECT_TRUE(
        pumpUntil([&] { return player->currentTime() > pausedAt + 0.05 || player->currentTime() < pausedAt - 0.05; }));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(delegate.reports.size() == 2u);
}
