/*
 * Checks AudioEngine's static calls together with the AudioEngineImpl behind them: ids, limits,
 * reported states, reuse of OpenAL sources, caching and restart. play2d returns an id at once, but
 * the sound is reported as INITIALIZING until a main loop frame moves it on, so tests must turn
 * the loop to see progress. A sound that ended or couldn't be decoded is removed, and getState
 * then answers ERROR for its id. The first call that needs a back end creates it, and end()
 * discards it along with its id count.
 */
#include "audio/AudioEngine.h"

#include "audio/AudioTestSupport.h"
#include "audio/ios/AudioEngineImpl.h"
#include "host/main/AppScript.h"
#include "platform/FileUtils.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kite::experimental;
using namespace audiotest;
using State = AudioEngine::AudioState;

namespace {

class AudioEngineTest : public EngineTest {
protected:
    std::string tone(const std::string& name, double seconds)
    {
        return writeTone(dir / name, seconds);
    }
    std::string corruptMp3(const std::string& name)
    {
        std::ofstream out(dir / name, std::ios::binary);
        for (int i = 0; i < 4000; ++i) {
            // Fixed filler, the same in each run: the first two bytes are 13 and 252. The stream
            // closes on return, so the file is complete before the caller uses it.
            out.put(static_cast<char>((i * 7919 + 13) & 0xFF));
        }
        return (dir / name).string();
    }
    // Preloads and runs the main loop until the completion arrives; its result.
    bool preloadAndWait(const std::string& path)
    {
        bool done = false;
        bool ok = false;
        AudioEngine::preload(path, [&](bool result) {
            done = true;
            ok = result;
            completionThread = std::this_thread::get_id();
        });
        // Succeeds without waiting when preload has already answered inside the call.
        EXPECT_TRUE(loop.pumpUntil([&] { return done; }, 30.0));
        return ok;
    }
    bool waitRemoved(int audioID, double seconds = 30.0)
    {
        // An id the engine no longer knows gives ERROR, so this covers both sounds that played to
        // their end and sounds that failed to decode.
        return loop.pumpUntil([&] { return AudioEngine::getState(audioID) == State::ERROR; }, seconds);
    }
    // The player is used without a check, so the id must belong to a sound that hasn't been
    // removed yet.
    static ALuint sourceOf(int audioID) { return AudioEngineImpl::instance()->findPlayer(audioID)->getSource(); }
    static ALint sourceState(int audioID)
    {
        ALint state = 0;
        alGetSourcei(sourceOf(audioID), AL_SOURCE_STATE, &state);
        return state;
    }

    MainLoop loop;
    LogCapture logs;
    std::thread::id completionThread;
};

} // namespace

TEST_F(AudioEngineTest, IdsCountFromZeroPerBackEndAndRefusedPlaysTakeNone)
{
    const std::string path = tone("tone.wav", 0.2);
    EXPECT_EQ(AudioEngine::play2d(path), 0);
    EXPECT_EQ(AudioEngine::play2d(path), 1);
    EXPECT_EQ(AudioEngine::play2d((dir / "missing.wav").string()), AudioEngine::INVALID_AUDIO_ID);
    EXPECT_EQ(AudioEngine::play2d(path), 2);
    // No frame has run yet, so sounds are counted from play2d on, before they report PLAYING.
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 3);
    // That message belongs to plays refused by a limit; a missing file is refused without it.
    EXPECT_FALSE(logs.contains("Fail to play"));
    AudioEngine::end();
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
    EXPECT_EQ(AudioEngine::play2d(path), 0);
}

TEST_F(AudioEngineTest, PreloadOfAMissingFileAnswersFalseAtOnce)
{
    int calls = 0;
    bool result = true;
    AudioEngine::preload((dir / "missing.mp3").string(), [&](bool ok) {
        ++calls;
        result = ok;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(result);
    // The completion is optional, also on the path that answers at once.
    AudioEngine::preload((dir / "missing.mp3").string());
    // A missing file leaves no cache behind, whereas one that exists but can't be decoded keeps
    // its failed cache.
    EXPECT_EQ(AudioEngineImpl::instance()->findCache((dir / "missing.mp3").string()), nullptr);
}

TEST_F(AudioEngineTest, PreloadCompletionArrivesOnTheMainLoop)
{
    const std::string path = tone("tone.wav", 0.2);
    EXPECT_TRUE(preloadAndWait(path));
    EXPECT_EQ(completionThread, std::this_thread::get_id());
    // Ready already: answered at once.
    int calls = 0;
    // A success adds 1 and a failure 100, so a total of 1 can only mean one successful answer.
    AudioEngine::preload(path, [&](bool ok) { calls += ok ? 1 : 100; });
    EXPECT_EQ(calls, 1);
}

TEST_F(AudioEngineTest, TheTwentyFifthLiveSoundIsRefusedUntilOneEnds)
{
    // Long enough to outlast a slow wait for the short one, short enough not to stream.
    const std::string longTone = tone("long.wav", 10.0);
    const std::string shortTone = tone("short.wav", 0.1);
    // With both files decoded beforehand, the plays below don't wait for a read.
    ASSERT_TRUE(preloadAndWait(longTone));
    ASSERT_TRUE(preloadAndWait(shortTone));
    const int shortID = AudioEngine::play2d(shortTone);
    ASSERT_GE(shortID, 0);
    // Starts at 1 because the short sound already holds one of the 24 sources; 23 long ones take
    // the rest.
    for (int i = 1; i < 24; ++i) {
        ASSERT_GE(AudioEngine::play2d(longTone), 0) << i;
    }
    EXPECT_EQ(AudioEngineImpl::instance()->freeSources().size(), 0u);
    EXPECT_EQ(AudioEngine::play2d(longTone), AudioEngine::INVALID_AUDIO_ID);
    EXPECT_EQ(logs.count("Fail to play " + longTone + " cause by limited max instance of AudioEngine"), 1);

    ASSERT_TRUE(waitRemoved(shortID));
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 23);
    // Ids 0 to 23 went to the sounds above and the refused play took none, so the next is 24 even
    // though one sound is gone.
    EXPECT_EQ(AudioEngine::play2d(longTone), 24);
}

TEST_F(AudioEngineTest, ProfilesLimitInstancesAndDelay)
{
    const std::string path = tone("tone.wav", 2.0);
    AudioProfile two;
    two.name = "two";
    two.maxInstances = 2;
    EXPECT_GE(AudioEngine::play2d(path, false, 1.0f, &two), 0);
    EXPECT_GE(AudioEngine::play2d(path, false, 1.0f, &two), 0);
    EXPECT_EQ(AudioEngine::play2d(path, false, 1.0f, &two), AudioEngine::INVALID_AUDIO_ID);
    EXPECT_EQ(logs.count("Fail to play " + path + " cause by limited max instance of AudioProfile"), 1);

    // maxInstances keeps its default here, which sets no limit of its own; only the engine's total
    // still applies.
    AudioProfile unlimited;
    unlimited.name = "unlimited";
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(AudioEngine::play2d(path, false, 1.0f, &unlimited), 0);
    }

    AudioProfile spaced;
    spaced.name = "spaced";
    spaced.minDelay = 0.5;
    EXPECT_GE(AudioEngine::play2d(path, false, 1.0f, &spaced), 0);
    // The delay is measured on the wall clock, which follows the host's virtual clock.
    host::test::advance(0.3);
    EXPECT_EQ(AudioEngine::play2d(path, false, 1.0f, &spaced), AudioEngine::INVALID_AUDIO_ID);
    EXPECT_EQ(logs.count("Fail to play " + path + " cause by limited minimum delay"), 1);
    // The refused play did not move the last play time.
    host::test::advance(0.3);
    // Now 0.6 s after the accepted play, beyond the 0.5 s minimum. Counted from the refused one it
    // would be only 0.3 s, and this play would fail too.
    EXPECT_GE(AudioEngine::play2d(path, false, 1.0f, &spaced), 0);
}

TEST_F(AudioEngineTest, VolumeIsClampedToZeroToOne)
{
    const std::string path = tone("tone.wav", 0.5);
    // With the data ready, play2d starts the source before it returns, so its gain can be read
    // without running a frame.
    ASSERT_TRUE(preloadAndWait(path));
    const std::pair<float, float> cases[] = {{-1.0f, 0.0f}, {3.0f, 1.0f}, {0.5f, 0.5f}};
    for (const auto& [given, applied] : cases) {
        const int audioID = AudioEngine::play2d(path, false, given);
        ASSERT_GE(audioID, 0);
        // A source's gain is never negative, so -1 shows up as a query that wrote nothing.
        ALfloat gain = -1;
        alGetSourcef(sourceOf(audioID), AL_GAIN, &gain);
        EXPECT_FLOAT_EQ(gain, applied) << given;
    }
}

TEST_F(AudioEngineTest, PauseAllTouchesOnlySoundsReportedPlaying)
{
    const std::string path = tone("tone.wav", 2.0);
    ASSERT_TRUE(preloadAndWait(path));
    const int first = AudioEngine::play2d(path);
    // Ready data: the source starts inside play2d, the record only with the next frame.
    EXPECT_EQ(sourceState(first), AL_PLAYING);
    EXPECT_EQ(AudioEngine::getState(first), State::INITIALIZING);
    loop.frame();
    EXPECT_EQ(AudioEngine::getState(first), State::PLAYING);

    // No frame follows before pauseAll, so this sound is audible while its record still says
    // INITIALIZING.
    const int second = AudioEngine::play2d(path);
    AudioEngine::pauseAll();
    EXPECT_EQ(AudioEngine::getState(first), State::PAUSED);
    EXPECT_EQ(sourceState(first), AL_PAUSED);
    // pauseAll goes by the record and not by the source, so it passes over this sound, which plays
    // on.
    EXPECT_EQ(AudioEngine::getState(second), State::INITIALIZING);
    EXPECT_EQ(sourceState(second), AL_PLAYING);

    loop.frame();
    EXPECT_EQ(AudioEngine::getState(second), State::PLAYING);
    // Only the first sound was paused; the second must come through unchanged.
    AudioEngine::resumeAll();
    EXPECT_EQ(AudioEngine::getState(first), State::PLAYING);
    EXPECT_EQ(sourceState(first), AL_PLAYING);
    EXPECT_EQ(AudioEngine::getState(second), State::PLAYING);
}

TEST_F(AudioEngineTest, TheSweepRecyclesSourcesInTurnAndStopsWhenIdle)
{
    const std::string path = tone("tone.wav", 0.1);
    ASSERT_TRUE(preloadAndWait(path));
    AudioEngineImpl* impl = AudioEngineImpl::instance();
    EXPECT_FALSE(impl->isSweepScheduled());
    // Sources are taken from the front of the list and returned to the back, so the one just used
    // is the last to be used again.
    const ALuint firstFree = impl->freeSources().front();
    const int audioID = AudioEngine::play2d(path);
    EXPECT_EQ(sourceOf(audioID), firstFree);
    EXPECT_TRUE(impl->isSweepScheduled());

    ASSERT_TRUE(waitRemoved(audioID));
    EXPECT_EQ(impl->freeSources().back(), firstFree);
    EXPECT_EQ(impl->freeSources().size(), 24u);
    // With no sound left the sweep unschedules itself, and the next play has to start it again.
    EXPECT_FALSE(impl->isSweepScheduled());

    const int next = AudioEngine::play2d(path);
    EXPECT_NE(sourceOf(next), firstFree);
    EXPECT_TRUE(impl->isSweepScheduled());
}

TEST_F(AudioEngineTest, AFileThatCannotBeDecodedIsRemovedAndNeverDecodedAgain)
{
    const std::string path = corruptMp3("corrupt.mp3");
    const int audioID = AudioEngine::play2d(path);
    // The file exists, so the play is accepted and gets an id; the failure only shows once the
    // decoding has been tried.
    ASSERT_GE(audioID, 0);
    ASSERT_TRUE(waitRemoved(audioID, 30.0));
    EXPECT_EQ(logs.count("D/AudioEngine-inl (475): AudioEngineImpl::_play2d, cache was destroyed or not ready!"), 1);
    // One line means one attempt to open the file; the checks after logs.clear() show that no
    // other follows.
    EXPECT_EQ(logs.count("E/AudioDecoder (65)"), 1);

    logs.clear();
    // The failed cache is found again, so the play is given up inside play2d and no new read
    // starts.
    const int again = AudioEngine::play2d(path);
    EXPECT_EQ(logs.count("D/AudioEngine-inl (475)"), 1) << "logged inside play2d";
    EXPECT_TRUE(waitRemoved(again, 30.0));
    int calls = 0;
    // A failure adds 1 and a success 100, so 1 means a single answer of false, given at once.
    AudioEngine::preload(path, [&](bool ok) { calls += ok ? 100 : 1; });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(logs.contains("E/AudioDecoder"));
}

TEST_F(AudioEngineTest, OneCachePerPathAsNamed)
{
    const std::string full = tone("tone.wav", 0.3);
    // Lets the bare name resolve to the same file as the full path.
    kite::FileUtils::getInstance()->setSearchPaths({dir.string() + "/"});
    const int byName = AudioEngine::play2d("tone.wav");
    const int byPath = AudioEngine::play2d(full);
    const int again = AudioEngine::play2d(full);
    // The FileUtils instance is shared by the whole process, so the paths are reset before any
    // ASSERT could leave the test early.
    kite::FileUtils::getInstance()->setSearchPaths({});
    ASSERT_GE(byName, 0);
    AudioEngineImpl* impl = AudioEngineImpl::instance();
    AudioCache* named = impl->findCache("tone.wav");
    AudioCache* pathed = impl->findCache(full);
    ASSERT_NE(named, nullptr);
    ASSERT_NE(pathed, nullptr);
    // Caches are kept under the name as given, so one file reached by two names is held twice,
    // though both resolve to the same full path.
    EXPECT_NE(named, pathed);
    EXPECT_EQ(named->getFileFullPath(), full);
    // Both plays of the same path, made before its decode ended, start from the one cache.
    EXPECT_TRUE(loop.pumpUntil(
        [&] {
            return AudioEngine::getState(byPath) == State::PLAYING && AudioEngine::getState(again) == State::PLAYING
                && AudioEngine::getState(byName) == State::PLAYING;
        },
        30.0));
}

TEST_F(AudioEngineTest, ABackEndThatCannotStartIsTriedAgainNextTime)
{
    const std::string path = tone("tone.wav", 0.1);
    // Without a scheduler the back end can't start, so the play below is refused although its file
    // is fine.
    audioDirectorLink().scheduler = [] { return static_cast<kite::Scheduler*>(nullptr); };
    EXPECT_EQ(AudioEngine::play2d(path), AudioEngine::INVALID_AUDIO_ID);
    bool called = false;
    AudioEngine::preload(path, [&](bool) { called = true; });
    // No back end means no answer at all, unlike a missing file, which is answered with false.
    EXPECT_FALSE(called);
    // The back end that failed to start isn't kept, which is what lets the next call try again.
    EXPECT_EQ(AudioEngineImpl::instance(), nullptr);

    audioDirectorLink().scheduler = [this] { return loop.scheduler; };
    // The id is 0 because the refused attempts used none.
    EXPECT_EQ(AudioEngine::play2d(path), 0);
}
