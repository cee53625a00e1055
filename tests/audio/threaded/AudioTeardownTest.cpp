#include "audio/AudioEngine.h"

#include "audio/AudioTestSupport.h"
#include "audio/ios/AudioEngineImpl.h"

#include <gtest/gtest.h>

using namespace kite::experimental;
using namespace audiotest;
using State = AudioEngine::AudioState;

namespace {

using Clock = std::chrono::steady_clock;

// Tearing down while loader threads decode, sounds wait for their data and players fail.
class AudioTeardownTest : public EngineTest {
protected:
    // More files than loader threads, each taking a while to decode.
    std::vector<std::string> slowFiles(int count)
    {
        std::vector<std::string> paths;
        const std::string first = (dir / "slow0.mp3").string();
        const bool mp3 = sox("-n -r 44100 -c 1 " + first + " synth 5 sine 440");
        for (int i = 0; i < count; ++i) {
            const fs::path path = dir / ("slow" + std::to_string(i) + (mp3 ? ".mp3" : ".wav"));
            if (mp3) {
                if (i > 0) {
                    fs::copy_file(first, path);
                }
            } else {
                writeTone(path, 5.0);
            }
            paths.push_back(path.string());
        }
        return paths;
    }
    double timedEnd()
    {
        const auto start = Clock::now();
        AudioEngine::end();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    MainLoop loop;
    LogCapture logs;
};

} // namespace

TEST_F(AudioTeardownTest, EndWhileLoadsRunAndWaitDropsTheirResults)
{
    // A load that finished before its callback was added answers at once (a busy machine can
    // hold the main thread that long); only answers after the end count.
    bool ended = false;
    int lateCompletions = 0;
    for (const std::string& path : slowFiles(10)) {
        AudioEngine::preload(path, [&](bool) { lateCompletions += ended ? 1 : 0; });
    }
    ended = true;
    EXPECT_LT(timedEnd(), 5.0);
    // Read tasks still queued when the loader threads stopped never ran, and did not hold it up.
    EXPECT_GT(logs.count("buffer isn't ready, state=0"), 0);
    loop.pump(0.1);
    EXPECT_EQ(lateCompletions, 0);
    // The next call builds everything again.
    const int audioID = AudioEngine::play2d(writeTone(dir / "tone.wav", 0.1));
    EXPECT_EQ(audioID, 0);
    EXPECT_TRUE(loop.pumpUntil([&] { return AudioEngine::getState(audioID) == State::PLAYING; }, 30.0));
}

TEST_F(AudioTeardownTest, EndWhileSoundsWaitForTheirData)
{
    const auto paths = slowFiles(8);
    for (const std::string& path : paths) {
        EXPECT_GE(AudioEngine::play2d(path), 0);
        EXPECT_GE(AudioEngine::play2d(path), 0);
    }
    EXPECT_LT(timedEnd(), 5.0);
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
}

TEST_F(AudioTeardownTest, StartsOnLoaderThreadsRaceTheSweepWithoutHarm)
{
    const std::string good = writeTone(dir / "good.wav", 0.05);
    std::string bad = (dir / "bad.mp3").string();
    {
        std::ofstream out(bad, std::ios::binary);
        for (int i = 0; i < 2000; ++i) {
            out.put(static_cast<char>(i * 31));
        }
    }
    for (int round = 0; round < 3; ++round) {
        std::vector<int> ids;
        for (int i = 0; i < 10; ++i) {
            ids.push_back(AudioEngine::play2d(good));
            ids.push_back(AudioEngine::play2d(bad));
            loop.frame();
        }
        EXPECT_TRUE(loop.pumpUntil([] { return AudioEngine::getPlayingAudioCount() == 0; }, 30.0));
        for (int audioID : ids) {
            EXPECT_EQ(AudioEngine::getState(audioID), State::ERROR);
        }
        EXPECT_EQ(AudioEngineImpl::instance()->freeSources().size(), 24u);
        if (round == 1) {
            AudioEngine::end();
        }
    }
}
