#include "audio/AudioEngine.h"

#include "audio/ios/AudioEngineImpl.h"
#include "audio/threaded/StreamingTestSupport.h"
#include "host/app/TestSeam.h"

#include <AL/alext.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace kite::experimental;
using namespace audiotest;
using State = AudioEngine::AudioState;

// A stream's threads cut into at each step of what they do, as an audio interruption or a busy
// machine cuts into them: the whole stream is heard once all the same.
namespace {

using Clock = std::chrono::steady_clock;

class AudioStreamCutTest : public StreamingTest {};

#ifndef NDEBUG
// A cut into a refill pass at one step (before one of its OpenAL calls or output clock reads).
// Two kinds of pass take a cut in turn, each at its next step, until a pass of that kind no
// longer reaches it: one that refills a playing source, and one that starts a dry source again
// (the refill is held back until the source has run dry for it). The cut is made at the refill
// thread's seam, either
// - the process's OpenAL context switched off, as the main thread does at an audio interruption,
//   at once, with the thread's own context (if it has one) kept as it was, and on again when the
//   next pass begins; or
// - the thread held there until the source has stopped, as a busy machine holds it up, so the
//   source plays out everything queued, the chunks of that pass included; a pass that then
//   starts the source again is held a second time, until it has stopped again.
class RefillCuts {
public:
    enum Kind { kPlaying, kDry };
    enum Cut { kContextOff, kHeldUntilStopped };

    RefillCuts(ALuint source, Cut cut)
    {
        shared->source = source;
        shared->cut = cut;
        host::seam::install("audio.refill", [shared = shared] { shared->passBegins(); });
        host::seam::install("audio.refill.step", [shared = shared] { shared->stepReached(); });
        host::seam::install("audio.refill.restart", [shared = shared] { shared->restarted(); });
    }
    ~RefillCuts()
    {
        finish();
        host::seam::install("audio.refill", nullptr);
        host::seam::install("audio.refill.step", nullptr);
        host::seam::install("audio.refill.restart", nullptr);
    }
    RefillCuts(const RefillCuts&) = delete;
    RefillCuts& operator=(const RefillCuts&) = delete;

    // No more cuts, and the context on. [main thread]
    void finish()
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->finished = true;
        alcMakeContextCurrent(s_ALContext);
    }
    // The cuts made at passes of a kind, one step after the other.
    int made(Kind kind) const
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        return shared->nextStep[kind];
    }
    // A pass of the kind ended before its next step.
    bool ranOutOfSteps(Kind kind) const
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        return shared->outOfSteps[kind];
    }
    // Passes held a second time after they had started the source again.
    int heldTwice(Kind kind) const
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        return shared->secondHolds[kind];
    }

private:
    struct Shared {
        ALuint source = 0;
        Cut cut = kContextOff;
        mutable std::mutex mutex;
        bool finished = false;
        bool off = false;
        int nextStep[2] = {0, 0};
        bool outOfSteps[2] = {false, false};
        int secondHolds[2] = {0, 0};
        bool playingTookItsTurn = false;
        int armed = -1; // the kind of the pass under way, when it is to take a cut
        int step = 0;
        bool switched = false;

        ALint sourceValue(ALenum what) const
        {
            ALint value = 0;
            alGetSourcei(source, what, &value);
            return value;
        }
        // The process's current context; making one current also drops the calling thread's own.
        void switchTo(ALCcontext* context)
        {
            static const auto getThreadContext =
                reinterpret_cast<PFNALCGETTHREADCONTEXTPROC>(alcGetProcAddress(nullptr, "alcGetThreadContext"));
            static const auto setThreadContext =
                reinterpret_cast<PFNALCSETTHREADCONTEXTPROC>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
            ALCcontext* own = getThreadContext ? getThreadContext() : nullptr;
            alcMakeContextCurrent(context);
            if (own) {
                setThreadContext(own);
            }
            off = context == nullptr;
        }
        void passBegins()
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (finished) {
                return;
            }
            if (off) {
                switchTo(s_ALContext);
            }
            if (armed >= 0 && !switched) {
                outOfSteps[armed] = true;
            }
            armed = -1;
            step = 0;
            switched = false;
            const bool playingsTurn = !outOfSteps[kPlaying] && (!playingTookItsTurn || outOfSteps[kDry]);
            if (playingsTurn && sourceValue(AL_SOURCE_STATE) == AL_PLAYING && sourceValue(AL_BUFFERS_PROCESSED) > 0) {
                armed = kPlaying;
                return;
            }
            if (outOfSteps[kDry]) {
                return;
            }
            waitUntilStopped(lock);
            armed = kDry;
        }
        void waitUntilStopped(std::unique_lock<std::mutex>& lock)
        {
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (!finished && sourceValue(AL_SOURCE_STATE) != AL_STOPPED && Clock::now() < deadline) {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                lock.lock();
            }
        }
        void stepReached()
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (armed < 0 || switched || finished || step++ != nextStep[armed]) {
                return;
            }
            if (cut == kContextOff) {
                switchTo(nullptr);
            } else {
                waitUntilStopped(lock);
            }
            switched = true;
            ++nextStep[armed];
            playingTookItsTurn = armed == kPlaying;
        }
        void restarted()
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (armed < 0 || !switched || finished || cut != kHeldUntilStopped) {
                return;
            }
            waitUntilStopped(lock);
            ++secondHolds[armed];
        }
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

// The first pass of a stream's refill thread let run up to one of its steps (or to its end)
// while the start that has started that thread waits, then held there until the start is over.
class FirstPassCut {
public:
    explicit FirstPassCut(int step)
    {
        shared->cutAt = step;
        host::seam::install("audio.start.refill", [shared = shared] { shared->startWaits(); });
        host::seam::install("audio.refill", [shared = shared] {
            std::lock_guard<std::mutex> lock(shared->mutex);
            ++shared->passes;
        });
        host::seam::install("audio.refill.step", [shared = shared] { shared->stepReached(); });
        host::seam::install("audio.refill.done", [shared = shared] {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->firstPassOver = true;
            shared->changed.notify_all();
        });
    }
    ~FirstPassCut()
    {
        release();
        for (const char* seam : {"audio.start.refill", "audio.refill", "audio.refill.step", "audio.refill.done"}) {
            host::seam::install(seam, nullptr);
        }
    }
    FirstPassCut(const FirstPassCut&) = delete;
    FirstPassCut& operator=(const FirstPassCut&) = delete;

    // The start is over: the pass goes on.
    void release()
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->released = true;
        shared->changed.notify_all();
    }
    // The pass came to the step while the start waited.
    bool cutMade() const
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        return shared->atStep;
    }

private:
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable changed;
        int cutAt = 0;
        int passes = 0;
        int step = 0;
        bool atStep = false;
        bool firstPassOver = false;
        bool released = false;

        void startWaits()
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return atStep || firstPassOver; });
        }
        void stepReached()
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (passes != 1 || step++ != cutAt) {
                return;
            }
            atStep = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
        }
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};
#endif

} // namespace

// An audio interruption or resign-active switches the context off on the main thread at any
// moment of a refill pass, and a busy machine holds the refill thread up at any moment of it,
// twice in a pass at times: the stream loses none of its chunks, hears none twice and is not
// ended early.
TEST_F(AudioStreamCutTest, ARefillCutIntoAtAnyStepPlaysTheWholeStreamOnce)
{
#ifdef NDEBUG
    GTEST_SKIP() << "this build has NDEBUG, so the refill has no seam";
#else
    struct Case {
        const char* name;
        RefillCuts::Cut cut;
        double seconds;
    };
    // Long enough for a round of both kinds of pass at each step, 0.5 s of output or so each.
    const Case cases[] = {
        {"the context switched off", RefillCuts::kContextOff, 10.0},
        {"the thread held up until the source stopped", RefillCuts::kHeldUntilStopped, 20.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int audioID = AudioEngine::play2d(sharedStream("cut-" + std::to_string(int(c.seconds)) + ".wav", c.seconds, 48000));
        ASSERT_GE(audioID, 0);
        {
            RefillCuts cuts(player(audioID)->getSource(), c.cut);
            EXPECT_TRUE(mainLoop.pumpUntil(
                [&] {
                    // Nothing switches the context on again once the refill has ended.
                    if (AudioPlayer* found = player(audioID); found && found->isRefillThreadExited()) {
                        cuts.finish();
                    }
                    return AudioEngine::getState(audioID) == State::ERROR;
                },
                120.0));
            cuts.finish();
            EXPECT_TRUE(cuts.ranOutOfSteps(RefillCuts::kPlaying));
            EXPECT_TRUE(cuts.ranOutOfSteps(RefillCuts::kDry));
            EXPECT_GE(cuts.made(RefillCuts::kPlaying), 8);
            EXPECT_GE(cuts.made(RefillCuts::kDry), 18);
            if (c.cut == RefillCuts::kHeldUntilStopped) {
                EXPECT_GE(cuts.heldTwice(RefillCuts::kPlaying), 3);
                EXPECT_GE(cuts.heldTwice(RefillCuts::kDry), 10);
            }
        }
        EXPECT_NEAR(endAndListen().heardSeconds(), c.seconds, 0.005);
    }
#endif
}

// A stream started on a source that another sound has stopped on (every source, once the engine
// has played as many sounds as it has sources), with its refill thread's first pass made up to
// each of its steps before the start goes on: the stream is heard from its first chunk. The start
// runs on the main thread for a file already read, and on a loader thread for one that is not.
TEST_F(AudioStreamCutTest, AStreamStartedOnAUsedSourceIsHeardFromItsFirstChunk)
{
#ifdef NDEBUG
    GTEST_SKIP() << "this build has NDEBUG, so the start has no seam";
#else
    // A click of 0.1 s at the start of 1.5 s of stereo at 192 kHz, over 1 MiB of PCM, so it
    // streams; the cache's first three chunks hold 0.15 s.
    constexpr int kRate = 192000;
    constexpr double kClickSeconds = 0.1;
    const fs::path click = dir / "click.wav";
    writeWav(click, kRate, 2, static_cast<uint32_t>(1.5 * kRate), [](uint32_t frame, int) {
        return frame < kClickSeconds * kRate ? toneSample(frame, kRate, 440.0, 0.5) : int16_t(0);
    });
    const fs::path silence = dir / "silence.wav";
    writeWav(silence, 44100, 1, 441, [](uint32_t, int) { return int16_t(0); });

    for (const bool fileRead : {true, false}) {
        SCOPED_TRACE(fileRead ? "started on the main thread" : "started on a loader thread");
        for (int step = 0;; ++step) {
            SCOPED_TRACE("the first pass up to step " + std::to_string(step));
            for (unsigned int i = 0; i < AudioEngine::MAX_INSTANCES; ++i) {
                ASSERT_GE(AudioEngine::play2d(silence.string()), 0);
            }
            ASSERT_TRUE(pumpUntil([] { return AudioEngine::getPlayingAudioCount() == 0; }, 30.0));
            if (fileRead) {
                bool read = false;
                AudioEngine::preload(click.string(), [&](bool ok) { read = ok; });
                ASSERT_TRUE(pumpUntil([&] { return read; }, 30.0));
            }
            bool cutMade = false;
            {
                FirstPassCut cut(step);
                const int audioID = AudioEngine::play2d(click.string());
                ASSERT_GE(audioID, 0);
                ASSERT_TRUE(pumpUntil([&] { return AudioEngine::getState(audioID) != State::INITIALIZING; }, 30.0));
                EXPECT_EQ(AudioEngine::getState(audioID), State::PLAYING);
                cutMade = cut.cutMade();
                cut.release();
                pumpMixed(0.25);
            }
            const Listened listened = endAndListen();
            ASSERT_EQ(listened.runs.size(), 1u);
            EXPECT_NEAR(listened.runs[0].seconds(), kClickSeconds, 0.005);
            if (!cutMade) {
                EXPECT_GE(step, 9) << "a first pass fills and queues the buffers beyond the cache's chunks";
                break;
            }
        }
    }
#endif
}
