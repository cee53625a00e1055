#include "audio/AudioEngine.h"

#include "audio/ios/AudioEngineImpl.h"
#include "audio/threaded/StreamingTestSupport.h"
#include "host/app/RunLoop.h"
#include "host/app/TestSeam.h"
#include "host/media/AudioSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <thread>

using namespace kite::experimental;
using namespace audiotest;
using State = AudioEngine::AudioState;

namespace {

using Clock = std::chrono::steady_clock;

// 1.5 s of stereo at 192 kHz is over 1 MiB of PCM, so it streams; 660 whole cycles of 440 Hz,
// so a loop joins without a click.
constexpr double kStreamSeconds = 1.5;
constexpr int kStreamRate = 192000;
// A stream that outlasts what a test holds it through, however slowly a busy machine gets there.
constexpr double kLongStreamSeconds = 10.0;

#ifndef NDEBUG
// The sources the refill threads start again after running dry, counted at their seam while it
// exists.
class DrySpells {
public:
    DrySpells() { host::seam::install("audio.refill.restart", [restarts = restarts] { ++*restarts; }); }
    ~DrySpells() { host::seam::install("audio.refill.restart", nullptr); }
    DrySpells(const DrySpells&) = delete;
    DrySpells& operator=(const DrySpells&) = delete;

    int count() const { return *restarts; }

private:
    std::shared_ptr<std::atomic<int>> restarts = std::make_shared<std::atomic<int>>(0);
};
#else
// Without the seam no dry spell is seen.
class DrySpells {
public:
    int count() const { return 0; }
};
#endif

// A stream keeps 0.4 s queued. A machine busy enough to hold off OpenAL's mixer (which then
// catches up in one burst) or the refill thread for longer lets the queue run dry, and OpenAL
// stops the source until the refill thread starts it again, which its seam tells. Such a dry
// spell leaves a gap in what is heard and loses nothing; a scenario whose checks need the sound
// unbroken runs again after one.
class AudioStreamingTest : public StreamingTest {
protected:
    void SetUp() override
    {
        StreamingTest::SetUp();
        path = sharedStream("long.wav", kStreamSeconds, kStreamRate);
    }

    template <class Scenario>
    auto unbroken(Scenario scenario) -> decltype(scenario())
    {
        decltype(scenario()) result{};
        for (int attempt = 0; attempt < 6; ++attempt) {
            const DrySpells drySpells;
            result = scenario();
            if (drySpells.count() == 0) {
                return result;
            }
            AudioEngine::end();
        }
        ADD_FAILURE() << "the stream ran dry in every attempt";
        return result;
    }

    // 48 kHz stereo, over 1 MiB of PCM.
    static std::string longStream() { return sharedStream("longer.wav", kLongStreamSeconds, 48000); }

    void pump(double seconds) { mainLoop.pump(seconds); }

    // The id once its record says playing, or -1.
    int playStarted(bool loop = false) { return playStarted(path, loop); }
    int playStarted(const std::string& file, bool loop = false)
    {
        const int audioID = AudioEngine::play2d(file, loop);
        if (audioID < 0 || !pumpUntil([&] { return AudioEngine::getState(audioID) == State::PLAYING; }, 30.0)) {
            return -1;
        }
        return audioID;
    }
    // The refill thread keeps the queue full between its passes.
    bool waitQueueFull(int audioID)
    {
        return pumpUntil([&] { return sourceValue(audioID, AL_BUFFERS_QUEUED) == AudioPlayer::QUEUED_BUFFERS; }, 30.0);
    }
    // All of a sound reached the output: in one stretch, but for a gap at each dry spell.
    static void expectHeardWhole(const Listened& listened, double seconds, int drySpells)
    {
        ASSERT_FALSE(listened.runs.empty());
        EXPECT_LE(listened.runs.size(), static_cast<size_t>(drySpells) + 1);
        EXPECT_NEAR(listened.heardSeconds(), seconds, 0.005);
    }

    std::string path;
};

#ifndef NDEBUG
// Refills that come late, as on a busy machine: every refill thread that comes to its seam once
// the output has mixed up to `from` is held there until the output has mixed up to `until`, or
// until released. Also counts the refill threads' passes, those held, and the sources started
// again after they ran dry, from before the stream starts on. Hold after the engine has opened
// its device, and let it go before the engine ends.
class LateRefills {
public:
    LateRefills()
    {
        host::seam::install("audio.refill", [shared = shared] {
            ++shared->passes;
            const auto deadline = Clock::now() + std::chrono::seconds(30);
            bool held = false;
            while (!shared->released && Clock::now() < deadline) {
                // The clock is there once a hold has been asked for.
                const double from = shared->from;
                if (from == std::numeric_limits<double>::infinity()) {
                    break;
                }
                const double mixed = shared->mixer->seconds();
                if (mixed < from || mixed >= shared->until) {
                    break;
                }
                if (!held) {
                    held = true;
                    ++shared->holding;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (held) {
                --shared->holding;
            }
        });
        host::seam::install("audio.refill.restart", [shared = shared] { ++shared->restarts; });
    }
    ~LateRefills()
    {
        release();
        host::seam::install("audio.refill", nullptr);
        host::seam::install("audio.refill.restart", nullptr);
    }
    LateRefills(const LateRefills&) = delete;
    LateRefills& operator=(const LateRefills&) = delete;

    // From `delay` seconds of output on, for `length` seconds of it.
    void hold(double delay, double length = std::numeric_limits<double>::infinity())
    {
        shared->mixer = std::make_unique<MixerClock>();
        const double now = shared->mixer->seconds();
        shared->until = now + delay + length;
        shared->from = now + delay;
    }
    void release() { shared->released = true; }
    int restarts() const { return shared->restarts; }
    int passes() const { return shared->passes; }
    // Refill threads held at their seam now.
    int holding() const { return shared->holding; }

private:
    struct Shared {
        std::unique_ptr<MixerClock> mixer;
        std::atomic<double> from{std::numeric_limits<double>::infinity()};
        std::atomic<double> until{std::numeric_limits<double>::infinity()};
        std::atomic<bool> released{false};
        std::atomic<int> restarts{0};
        std::atomic<int> passes{0};
        std::atomic<int> holding{0};
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

// The refill threads' passes, and how many had begun when the main thread began to shut a
// player down.
class PassesAtShutdown {
public:
    PassesAtShutdown()
    {
        host::seam::install("audio.refill", [shared = shared] { ++shared->passes; });
        host::seam::install("audio.shutdown", [shared = shared] {
            int none = -1;
            shared->atShutdown.compare_exchange_strong(none, shared->passes.load());
        });
    }
    ~PassesAtShutdown()
    {
        host::seam::install("audio.refill", nullptr);
        host::seam::install("audio.shutdown", nullptr);
    }
    PassesAtShutdown(const PassesAtShutdown&) = delete;
    PassesAtShutdown& operator=(const PassesAtShutdown&) = delete;

    bool shutDown() const { return shared->atShutdown >= 0; }
    int passesAfterShutdown() const { return shared->passes - shared->atShutdown; }

private:
    struct Shared {
        std::atomic<int> passes{0};
        std::atomic<int> atShutdown{-1};
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};
#endif

} // namespace

TEST_F(AudioStreamingTest, ALongFilePlaysThroughItsQueuedBuffersAndEnds)
{
    const DrySpells drySpells;
    const int audioID = playStarted();
    ASSERT_GE(audioID, 0);
    EXPECT_EQ(AudioEngineImpl::instance()->findCache(path)->getQueBufferFrames(), 9600u);
    EXPECT_TRUE(player(audioID)->isStreaming());
    // The refill thread queues chunks of its own behind the cache's three.
    EXPECT_TRUE(waitQueueFull(audioID));
    // It stops at the end of the file; the queued chunks play out, then the sweep removes the id.
    EXPECT_TRUE(waitRemoved(audioID, 30.0));
    const Listened listened = endAndListen();
    expectHeardWhole(listened, kStreamSeconds, drySpells.count());
    const auto longest = std::max_element(listened.runs.begin(), listened.runs.end(),
                                          [](const SoundRun& a, const SoundRun& b) { return a.length() < b.length(); });
    ASSERT_NE(longest, listened.runs.end());
    EXPECT_NEAR(zeroCrossingFrequency(captured, *longest), 440.0, 2.0);
}

TEST_F(AudioStreamingTest, ALoopingStreamGoesOnFromFrameZeroWithoutAGap)
{
    struct Result {
        State state = State::ERROR;
        bool queueFull = false;
        Listened listened;
    };
    const Result result = unbroken([&] {
        Result r;
        const int audioID = playStarted(true);
        if (audioID < 0) {
            return r;
        }
        pumpMixed(2.2);
        r.state = AudioEngine::getState(audioID);
        r.queueFull = waitQueueFull(audioID);
        r.listened = endAndListen();
        return r;
    });
    EXPECT_EQ(result.state, State::PLAYING);
    EXPECT_TRUE(result.queueFull);
    ASSERT_EQ(result.listened.runs.size(), 1u) << "no gap at the loop point";
    const SoundRun& run = result.listened.runs[0];
    EXPECT_GT(run.seconds(), 1.9);
    const size_t wrap = run.begin + static_cast<size_t>(kStreamSeconds * kOutputRate);
    const SoundRun acrossTheLoop{wrap - kOutputRate / 5, wrap + kOutputRate / 5};
    EXPECT_NEAR(zeroCrossingFrequency(captured, acrossTheLoop), 440.0, 2.0);
}

TEST_F(AudioStreamingTest, EndFromTheMainThreadStopsTheRefillPromptly)
{
#ifdef NDEBUG
    GTEST_SKIP() << "this build has NDEBUG, so the refill has no seam";
#else
    ASSERT_GE(playStarted(longStream()), 0);
    ASSERT_TRUE(pumpMixed(0.4));
    Listened listened;
    {
        const PassesAtShutdown passes;
        listened = endAndListen();
        ASSERT_TRUE(passes.shutDown());
        EXPECT_LE(passes.passesAfterShutdown(), 1) << "the pass under way, if one was, and no other";
    }
    // The source stops with what it had queued, long before the end of the file.
    EXPECT_GT(listened.heardSeconds(), 0.25);
    EXPECT_LT(listened.heardSeconds(), kLongStreamSeconds / 2);
#endif
}

TEST_F(AudioStreamingTest, APausedStreamWaitsAndGoesOnAfterTheResume)
{
    struct Result {
        ALint pausedState = 0;
        bool queueFullWhilePaused = false;
        double pause = 0;
        Listened listened;
    };
    const Result result = unbroken([&] {
        Result r;
        const int audioID = playStarted();
        if (audioID < 0) {
            return r;
        }
        const MixerClock mixer;
        mainLoop.pumpMixed(mixer, 0.3);
        AudioEngine::pauseAll();
        const double pausedAt = mixer.seconds();
        mainLoop.pumpMixed(mixer, 0.3);
        r.pausedState = sourceValue(audioID, AL_SOURCE_STATE);
        r.queueFullWhilePaused = waitQueueFull(audioID);
        AudioEngine::resumeAll();
        r.pause = mixer.seconds() - pausedAt;
        waitRemoved(audioID, 30.0);
        r.listened = endAndListen();
        return r;
    });
    EXPECT_EQ(result.pausedState, AL_PAUSED);
    EXPECT_TRUE(result.queueFullWhilePaused);
    const auto& runs = result.listened.runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NEAR(static_cast<double>(runs[1].begin - runs[0].end) / kOutputRate, result.pause, 0.08);
    EXPECT_NEAR(runs[0].seconds() + runs[1].seconds(), kStreamSeconds, 0.005);
}

TEST_F(AudioStreamingTest, EndWhilePausedDoesNotWaitForBuffersThatNeverPlay)
{
    ASSERT_GE(playStarted(), 0);
    ASSERT_TRUE(pumpMixed(0.2));
    AudioEngine::pauseAll();
    ASSERT_TRUE(pumpMixed(0.2));
    const Listened listened = endAndListen();
    // The engine gives such buffers 0.3 s; the bound is against waiting for ever.
    EXPECT_LT(listened.endSeconds, 10.0);
    ASSERT_FALSE(listened.runs.empty());
    // Nothing played after the pause, the end included.
    EXPECT_GE(captured.size() - listened.runs.back().end, static_cast<size_t>(0.15 * kOutputRate));
}

TEST_F(AudioStreamingTest, EndDuringAnInterruptionDoesNotWaitForTheSwitchedOffSource)
{
    playStarted();
    pump(0.1);
    // The application is not active here, so the interruption releases the context at once.
    host::test::audioInterruption(host::audio::kInterruptionTypeBegan);
    host::RunLoop::main().runOnce();
    ASSERT_EQ(alcGetCurrentContext(), nullptr);
    pump(0.1);
    EXPECT_LT(endAndListen().endSeconds, 10.0) << "against waiting for ever, as above";
    host::test::audioInterruption(host::audio::kInterruptionTypeEnded);
    host::RunLoop::main().runOnce();
}

TEST_F(AudioStreamingTest, BufferNotificationsFromAnotherThreadWakeTheRefill)
{
    const std::string file = longStream();
    const int first = playStarted(file);
    const int second = playStarted(file);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    const ALuint source = player(first)->getSource();
    std::atomic<bool> stop{false};
    std::thread notifier([&] {
        while (!stop) {
            AudioEngineImpl::onBuffersProcessed(source, AL_BUFFERS_PROCESSED, nullptr);
            AudioEngineImpl::onBuffersProcessed(source, 0x1234, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The sweep and the starts change the player table meanwhile.
    const int third = playStarted(file);
    pumpMixed(0.5);
    stop = true;
    notifier.join();
    for (int audioID : {first, second, third}) {
        EXPECT_EQ(AudioEngine::getState(audioID), State::PLAYING);
    }
    EXPECT_TRUE(waitQueueFull(first));
}

// A refill later than the queue lasts leaves a gap, never an end: the source goes on where it
// stopped, and the whole sound reaches the output.
TEST_F(AudioStreamingTest, ARefillThatComesLateLosesNothingOfTheSound)
{
#ifdef NDEBUG
    GTEST_SKIP() << "this build has NDEBUG, so the refill has no seam";
#else
    struct Case {
        const char* name;
        double late;
        bool gap;
    };
    const Case cases[] = {
        {"later than three chunks last, within the queue: no gap", 0.25, false},
        {"later than the whole queue lasts: a gap", 0.6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listened listened;
        int restarts = 0;
        // A machine too busy besides runs the queue dry where the case wants none: again.
        for (int attempt = 0; attempt < 6; ++attempt) {
            {
                LateRefills refills;
                const int audioID = playStarted();
                ASSERT_GE(audioID, 0);
                refills.hold(0.3, c.late);
                EXPECT_TRUE(waitRemoved(audioID, 30.0));
                restarts = refills.restarts();
            }
            listened = endAndListen();
            if (c.gap || restarts == 0) {
                break;
            }
        }
        if (c.gap) {
            EXPECT_GE(restarts, 1);
            EXPECT_GE(listened.runs.size(), 2u);
        } else {
            EXPECT_EQ(restarts, 0) << "the queue ran dry in every attempt";
        }
        expectHeardWhole(listened, kStreamSeconds, restarts);
    }
#endif
}

// The game pausing while a stream is dry: the refill does not start it again behind the
// pause; the resume does, and nothing of the sound is lost or heard twice.
TEST_F(AudioStreamingTest, AStreamPausedWhileDryWaitsForTheResume)
{
#ifdef NDEBUG
    GTEST_SKIP() << "this build has NDEBUG, so the refill has no seam";
#else
    int restarts = 0;
    {
        LateRefills refills;
        const int audioID = playStarted();
        ASSERT_GE(audioID, 0);
        refills.hold(0.3);
        ASSERT_TRUE(pumpUntil(
            [&] { return refills.holding() > 0 && sourceValue(audioID, AL_SOURCE_STATE) == AL_STOPPED; }, 30.0));
        AudioEngine::pauseAll();
        const int restartsWhenPaused = refills.restarts();
        refills.release();
        const int passes = refills.passes();
        ASSERT_TRUE(pumpUntil([&] { return refills.passes() >= passes + 2; }, 30.0));
        EXPECT_EQ(sourceValue(audioID, AL_SOURCE_STATE), AL_STOPPED);
        EXPECT_EQ(refills.restarts(), restartsWhenPaused);
        AudioEngine::resumeAll();
        EXPECT_TRUE(waitRemoved(audioID, 30.0));
        EXPECT_GT(refills.restarts(), restartsWhenPaused);
        restarts = refills.restarts();
    }
    const Listened listened = endAndListen();
    EXPECT_GE(listened.runs.size(), 2u);
    expectHeardWhole(listened, kStreamSeconds, restarts);
#endif
}

// Long sounds whose refills all come late keep their instances while they are dry, so the
// engine's limit holds, and they end by themselves afterwards.
TEST_F(AudioStreamingTest, TwentyFourStreamsHoldTheirInstancesWhileTheyRunDry)
{
#ifdef NDEBUG
    GTEST_SKIP() << "this build has NDEBUG, so the refill has no seam";
#else
    LogCapture log;
    // The engine and its device first, for the refills to be held from their first pass on: each
    // stream plays the cache's three chunks and runs dry, however long the starts take.
    AudioEngine::preload(path);
    LateRefills refills;
    refills.hold(0.0);
    std::vector<int> ids;
    for (unsigned int i = 0; i < AudioEngine::MAX_INSTANCES; ++i) {
        ids.push_back(AudioEngine::play2d(path));
        ASSERT_GE(ids.back(), 0);
    }
    const auto all = [&](const std::function<bool(int)>& holds) { return std::all_of(ids.begin(), ids.end(), holds); };
    const auto dry = [](int id) { return sourceValue(id, AL_SOURCE_STATE) == AL_STOPPED; };
    ASSERT_TRUE(pumpUntil([&] { return all([](int id) { return AudioEngine::getState(id) == State::PLAYING; }); }, 60.0));
    ASSERT_TRUE(pumpUntil([&] { return all(dry); }, 60.0));
    // Two sweeps' worth of the scheduler's time (0.005 s a frame) while they stay dry.
    for (int frame = 0; frame < 20; ++frame) {
        mainLoop.frame();
    }
    EXPECT_TRUE(all(dry));
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), static_cast<int>(AudioEngine::MAX_INSTANCES));
    EXPECT_EQ(AudioEngine::play2d(path), AudioEngine::INVALID_AUDIO_ID);
    EXPECT_EQ(log.count("Fail to play " + path + " cause by limited max instance of AudioEngine"), 1);
    refills.release();
    EXPECT_TRUE(pumpUntil([] { return AudioEngine::getPlayingAudioCount() == 0; }, 60.0));
#endif
}
