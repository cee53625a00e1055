/*
 * Checks how AudioCache turns a sound file into one filled OpenAL buffer or into streaming data,
 * and how it answers callbacks on success, on failure and after its destruction. The path and the
 * scheduler are set before readDataTask runs, and calling that directly makes the outcome final
 * when it returns. Play callbacks run inside the read. The load callbacks of a successful read
 * wait for the next loop.frame(), while one added afterwards is answered at once.
 */
#include "audio/ios/AudioCache.h"
#include "audio/ios/AudioDecoder.h"

#include "audio/AudioTestSupport.h"
#include "host/media/AudioSession.h"

#include <AL/alc.h>
#include <gtest/gtest.h>

#include <thread>

using namespace kite::experimental;
using namespace audiotest;

namespace {

// A cache read on the test's own thread, over an OpenAL context of the test's own.
class AudioCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTestDirectory();
        // A fatal failure here makes Google Test skip the test body but still run TearDown, so
        // close() is called even when open() failed.
        ASSERT_TRUE(output.open());
    }
    void TearDown() override
    {
        output.close();
        fs::remove_all(dir);
    }

    std::string file(const std::string& name) const { return (dir / name).string(); }

    // Passes the cache its own id and runs the read in the caller's thread, so tests can look at
    // the state right after this returns.
    void read(AudioCache& cache, const std::string& path)
    {
        cache.setFileFullPath(path);
        cache.setScheduler(loop.scheduler);
        cache.readDataTask(cache.getId());
    }

    ALint bufferValue(const AudioCache& cache, ALenum what)
    {
        // Neither a size nor a frequency can be -1, so a query that writes nothing can't pass for
        // a result.
        ALint value = -1;
        alGetBufferi(cache.getALBufferId(), what, &value);
        return value;
    }

    fs::path dir;
    LogCapture logs;
    MainLoop loop;
    OpenALOutput output;
};

} // namespace

TEST_F(AudioCacheTest, UpToOneMebibyteIsDecodedWholeAboveItStreamed)
{
    struct Case {
        double seconds;
        int channels;
        uint32_t queBufferFrames;
    };
    // 16-bit at 44.1 kHz: stereo crosses 1 MiB near 5.94 s, mono near 11.9 s.
    const Case cases[] = {{5.9, 2, 0}, {6.0, 2, 2205}, {11.8, 1, 0}, {12.0, 1, 2205}};
    // Stereo at 5.9 s is 260190 frames of 4 bytes, 1040760 in all and just under 1048576; 6.0 s
    // gives 1058400 and is streamed. Mono reaches the same byte counts at 11.8 s and 12.0 s.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s, " << c.channels << " channels");
        const std::string path = writeTone(file("tone.wav"), c.seconds, 440, 44100, c.channels);
        AudioCache cache;
        read(cache, path);
        ASSERT_EQ(cache.getState(), AudioCache::State::READY);
        EXPECT_TRUE(cache.isLoadingFinished());
        EXPECT_EQ(cache.getQueBufferFrames(), c.queBufferFrames);
        EXPECT_EQ(cache.getFormat(), c.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16);
        EXPECT_EQ(cache.getSampleRate(), 44100);
        if (c.queBufferFrames == 0) {
            // The product of a decimal fraction can land just below a whole number, where a plain
            // cast would lose one frame.
            const auto frames = static_cast<ALint>(std::lround(c.seconds * 44100));
            EXPECT_EQ(bufferValue(cache, AL_SIZE), frames * 2 * c.channels);
            EXPECT_EQ(bufferValue(cache, AL_FREQUENCY), 44100);
        } else {
            // A streamed cache has no single buffer to hand out, so the id keeps its "none" value.
            EXPECT_EQ(cache.getALBufferId(), 0xFFFFFFFFu);
        }
    }
}

TEST_F(AudioCacheTest, AFileEndingBeforeItsDeclaredLengthIsPaddedToIt)
{
    // A FLAC file cut in half still declares its whole length.
    ASSERT_TRUE(sox("-n -r 44100 -c 1 " + file("tone.flac") + " synth 3 sine 440"));
    fs::resize_file(file("tone.flac"), fs::file_size(file("tone.flac")) / 2);
    AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(file("tone.flac").c_str()));
    const uint32_t declared = decoder.getTotalFrames();
    std::vector<char> pcm(static_cast<size_t>(declared) * 2);
    // Proves the premise: if the decoder delivered every declared frame, the size check below
    // would say nothing about padding.
    ASSERT_LT(decoder.readFull(declared, pcm.data()), declared) << "the stream should end early";

    AudioCache cache;
    read(cache, file("tone.flac"));
    ASSERT_EQ(cache.getState(), AudioCache::State::READY);
    EXPECT_EQ(cache.getQueBufferFrames(), 0u);
    // Two bytes for each mono frame: 3 s at 44.1 kHz is 132300 frames, hence 264600 bytes,
    // although only part of them came from the file.
    EXPECT_EQ(bufferValue(cache, AL_SIZE), static_cast<ALint>(declared * 2));
}

TEST_F(AudioCacheTest, FailedReadsEndFailedAndAnswerCallbacksAtOnce)
{
    writeWav(file("three.wav"), 44100, 3, 4410, [](uint32_t frame, int) { return toneSample(frame, 44100, 440, 0.5); });
    // The first file exists but has three channels, which the decoder refuses; the second was
    // never written. Both must end the same way.
    const std::string paths[] = {file("three.wav"), file("missing.wav")};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        auto cache = std::make_unique<AudioCache>();
        int played = 0;
        // Added before the read, so it has to wait; the failing read still runs it, which lets a
        // waiting play finish.
        cache->addPlayCallback([&] { ++played; });
        read(*cache, path);
        EXPECT_EQ(cache->getState(), AudioCache::State::FAILED);
        EXPECT_EQ(cache->getALBufferId(), 0xFFFFFFFFu);
        EXPECT_EQ(played, 1);
        cache->addPlayCallback([&] { ++played; });
        EXPECT_EQ(played, 2);
        // Starts at -1 so that "not called" differs from "called with false", which stores 0.
        int loaded = -1;
        cache->addLoadCallback([&](bool ok) { loaded = ok; });
        EXPECT_EQ(loaded, 0);

        logs.clear();
        // Saved first because the destructor's log line is checked after the cache is gone.
        const unsigned int id = cache->getId();
        cache.reset();
        EXPECT_EQ(logs.count("W/AudioCache (144): AudioCache (0x"), 1);
        EXPECT_EQ(logs.count(", id=" + std::to_string(id) + ", buffer isn't ready, state=3"), 1);
    }
}

TEST_F(AudioCacheTest, PlayCallbacksRunOnTheReadingThreadLoadCallbacksOnTheMainLoop)
{
    const std::string path = writeTone(file("tone.wav"), 0.2);
    AudioCache cache;
    cache.setFileFullPath(path);
    cache.setScheduler(loop.scheduler);
    std::thread::id playThread;
    std::vector<bool> loads;
    cache.addPlayCallback([&] { playThread = std::this_thread::get_id(); });
    cache.addLoadCallback([&](bool ok) { loads.push_back(ok); });
    cache.addLoadCallback([&](bool ok) { loads.push_back(ok); });

    std::thread reader([&] { cache.readDataTask(cache.getId()); });
    // Taken before join(), since a joined thread reports the default id that means no thread.
    const std::thread::id readerId = reader.get_id();
    reader.join();
    EXPECT_EQ(playThread, readerId);
    EXPECT_TRUE(loads.empty()) << "load callbacks wait for the main loop";

    loop.frame();
    EXPECT_EQ(loads, (std::vector<bool>{true, true}));
    // The load is over, so this callback is answered inside the call; the frame after it shows
    // that it isn't answered a second time.
    cache.addLoadCallback([&](bool ok) { loads.push_back(ok); });
    EXPECT_EQ(loads.size(), 3u);
    loop.frame();
    EXPECT_EQ(loads.size(), 3u);
}

TEST_F(AudioCacheTest, LoadResultsForADestroyedCacheAreDropped)
{
    const std::string path = writeTone(file("tone.wav"), 0.1);
    auto cache = std::make_unique<AudioCache>();
    bool called = false;
    cache->addLoadCallback([&](bool) { called = true; });
    read(*cache, path);
    // The read has finished but no frame has run, so the result is still undelivered when its
    // cache goes away.
    cache.reset();
    loop.frame();
    EXPECT_FALSE(called);
}

TEST_F(AudioCacheTest, IdsCountUpFromOneCachePerRun)
{
    AudioCache first;
    AudioCache second;
    EXPECT_GE(first.getId(), 1u);
    EXPECT_EQ(second.getId(), first.getId() + 1);
    first.setSkipReadDataTask();
    second.setSkipReadDataTask();
}

TEST_F(AudioCacheTest, AnMp3IsDecodedToWhereItsDecoderEnds)
{
    ASSERT_TRUE(vbrMp3WithoutHeader(file("vbr.mp3")));
    // The file is mono, so the number of samples is also the number of frames.
    const auto soxFrames = static_cast<ALint>(soxReading(file("vbr.mp3")).size());
    ASSERT_GT(soxFrames, 40000);
    AudioCache cache;
    read(cache, file("vbr.mp3"));
    ASSERT_EQ(cache.getState(), AudioCache::State::READY);
    // sox's MP3 decoder delivers one MPEG frame (1152 frames) less at the end.
    EXPECT_NEAR(bufferValue(cache, AL_SIZE) / 2, soxFrames, 2 * 1152);
}
