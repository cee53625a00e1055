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
// its device. Closing the device completes the capture.
class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTestDirectory();
        audioEnvironment();
        ASSERT_TRUE(output.open());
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
    static bool pumpUntil(const std::function<bool()>& done, double seconds)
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
    bool playToTheEnd()
    {
        const size_t before = delegate.reports.size();
        player->play();
        const bool finished = pumpUntil([&] { return delegate.reports.size() > before; }, 30.0);
        pumpUntil([] { return false; }, 0.05);
        return finished;
    }

    fs::path dir;
    OpenALOutput output;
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
    open(writeTone(dir / "tone.wav", 0.2));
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
    player.reset();
    output.close();
    const Capture capture = readCapture();
    const auto runs = soundRuns(capture.left);
    ASSERT_EQ(runs.size(), 4u);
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
    pumpUntil([] { return false; }, 0.35);
    interrupt(host::audio::kInterruptionTypeBegan);
    EXPECT_FALSE(player->isPlaying());
    const double pausedAt = player->currentTime();
    pumpUntil([] { return false; }, 0.1);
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
    pumpUntil([] { return false; }, 0.05);
    EXPECT_NEAR(player->currentTime(), pausedAt, 0.03);
    player->play();
    pumpUntil([&] { return player->currentTime() > pausedAt + 0.05 || player->currentTime() < pausedAt - 0.05; }, 1.0);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(delegate.reports.size() == 2u);
}
