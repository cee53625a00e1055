/*
 * Pins down the sound engine's bookkeeping through its answers and OpenAL's state, without
 * listening to the output. Playing runs through two tables: a sound id picks a buffer, and a
 * source group picks a range of sources from which one is handed out. The tests take up both, then
 * duration, file loading, path lookup, gain and mute, and at last sound source objects, which lock
 * a source and may outlive their engine. Each test starts with an engine of its own, and the
 * groups and buffers it sets up stay in force until replaced.
 */
#include "audio/ios/CDSoundEngine.h"

#include "audio/AudioTestSupport.h"
#include "audio/ios/CDSoundSource.h"
#include "audio/ios/CDUtilities.h"
#include "foundation/AutoreleasePool.h"
#include "host/storage/Bundle.h"

#include <gtest/gtest.h>

#include <climits>

using namespace kite;
using namespace audiotest;

namespace {

// playSound() answers kMute where the sound, its group or the engine cannot play, and kNoSource
// where the group has no source to give.
constexpr ALuint kMute = CDSoundEngine::MUTE_MARKER;
constexpr ALuint kNoSource = CDSoundEngine::NO_SOURCE_MARKER;

// A sound engine of its own per test (one device open at a time), released afterwards.
class SoundEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTestDirectory();
        engine = new CDSoundEngine();
        ASSERT_TRUE(engine->init());
        ASSERT_TRUE(engine->functioning());
    }
    void TearDown() override
    {
        PoolManager::getInstance()->getCurrentPool()->clear();
        KITE_SAFE_RELEASE_NULL(engine);
        fs::remove_all(dir);
    }
    // Sound 0: a looped-length tone, long enough to keep its sources playing.
    void loadTone(int soundId = 0, double seconds = 1.0)
    {
        ASSERT_TRUE(engine->loadBuffer(soundId, writeTone(dir / "tone.wav", seconds)));
    }
    // Names are OpenAL's choice, so tests expect positions in the source table and look the name
    // up here.
    ALuint source(int index) const { return engine->_sourceInfo(index).sourceId; }
    bool playing(ALuint sourceName) const
    {
        ALint state = 0;
        alGetSourcei(sourceName, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    }

    fs::path dir;
    CDSoundEngine* engine = nullptr;
};

} // namespace

TEST_F(SoundEngineTest, SourceGroupsHandOutTheirSourcesByTheRules)
{
    loadTone();
    // The sizes below rest on these 32 sources; {2, 30} uses up all of them.
    ASSERT_EQ(engine->sourceTotal(), 32);
    ASSERT_EQ(engine->sourceGroupTotal(), 1);
    // Expected: an index into the source table, or a marker.
    constexpr long kNo = -1;
    constexpr long kMuted = -2;
    struct Case {
        const char* what;
        std::vector<int> sizes;
        int group;
        bool nonInterruptible;
        bool disabled;
        std::vector<long> expected;
    };
    // Groups take their sources in table order: with {2, 3}, group 0 has 0 and 1, group 1 has 2 to
    // 4. Plays go round within the range, so the fourth play of group 1 comes back to 2.
    const Case cases[] = {
        {"two sources, the third play cuts the first off", {2, 30}, 0, false, false, {0, 1, 0}},
        {"a later group starts after the earlier ones", {2, 3}, 1, false, false, {2, 3, 4, 2}},
        {"non-interruptible: no source while both play", {2}, 0, true, false, {0, 1, kNo}},
        {"disabled: the mute marker", {2}, 0, false, true, {kMuted, kMuted}},
        {"size 0: never a source", {0, 2}, 0, false, false, {kNo, kNo}},
        {"a group outside the table", {2}, 3, false, false, {kNo}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(engine->defineSourceGroups(c.sizes.data(), static_cast<int>(c.sizes.size())));
        engine->setSourceGroupNonInterruptible(c.group, c.nonInterruptible);
        // True disables the group and false enables it, as the checks after the loop show.
        engine->setSourceGroupEnabled(c.group, c.disabled);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const ALuint expected = c.expected[i] == kNo      ? kNoSource
                : c.expected[i] == kMuted                      ? kMute
                                                               : source(static_cast<int>(c.expected[i]));
            // Looped, so no source falls free by itself between plays; the next one has to cut off
            // an old sound or be refused.
            EXPECT_EQ(engine->playSound(0, c.group, 1.0f, 0.0f, 1.0f, true), expected) << "play " << i;
        }
        if (c.nonInterruptible) {
            // The refused third play must have left the first two alone.
            EXPECT_TRUE(playing(source(0)) && playing(source(1)));
        }
        engine->stopAllSounds();
    }

    // Disabling stops what the group plays; enabling lets it play again.
    ASSERT_TRUE(engine->defineSourceGroups(std::vector<int>{4}.data(), 1));
    const ALuint played = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
    ASSERT_TRUE(playing(played));
    engine->setSourceGroupEnabled(0, true);
    EXPECT_TRUE(engine->sourceGroupEnabled(0));
    EXPECT_FALSE(playing(played));
    engine->setSourceGroupEnabled(0, false);
    EXPECT_TRUE(playing(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false)));
}

TEST_F(SoundEngineTest, GroupDefinitionsBeyondTheSourcesAreRefusedAndChangeNothing)
{
    loadTone();
    ASSERT_TRUE(engine->defineSourceGroups(std::vector<int>{2, 3}.data(), 2));
    // 20 + 13 is 33, one more than the 32 sources. In {-1, 3} the sum would fit but one size is
    // negative, and INT_MAX twice overflows an int sum before it can be compared.
    const std::vector<std::vector<int>> refused = {{20, 13}, {33}, {-1, 3}, {INT_MAX, INT_MAX}};
    for (const auto& sizes : refused) {
        EXPECT_FALSE(engine->defineSourceGroups(sizes.data(), static_cast<int>(sizes.size())));
        EXPECT_EQ(engine->sourceGroupTotal(), 2);
    }
    // Still index 2, where group 1 of {2, 3} begins.
    EXPECT_EQ(engine->playSound(0, 1, 1.0f, 0.0f, 1.0f, false), source(2));

    // From an array: an element that is no number counts as 0.
    ASSERT_TRUE(engine->defineSourceGroups(ValueVector{Value(2), Value("many"), Value(3)}));
    // The 0 keeps its place in the list: group 1 exists but is empty, and group 2 starts at 2 + 0.
    EXPECT_EQ(engine->sourceGroupTotal(), 3);
    EXPECT_EQ(engine->playSound(0, 1, 1.0f, 0.0f, 1.0f, false), kNoSource);
    EXPECT_EQ(engine->playSound(0, 2, 1.0f, 0.0f, 1.0f, false), source(2));
}

TEST_F(SoundEngineTest, TheBufferTableGrowsInSixteensAndRefusesIdsThatWouldNotFit)
{
    const std::vector<char> silence(4410 * 2, 0);
    EXPECT_EQ(engine->getBufferTotal(), 64);
    // An id beyond the table neither plays nor grows it.
    EXPECT_EQ(engine->playSound(200, 0, 1.0f, 0.0f, 1.0f, false), kMute);
    EXPECT_EQ(engine->playSound(-1, 0, 1.0f, 0.0f, 1.0f, false), kMute);
    EXPECT_EQ(engine->getBufferTotal(), 64);

    struct Case {
        int soundId;
        bool loaded;
        int totalAfter;
    };
    // Id 64 is the first past the table and takes it to 80, then 80 takes it to 96. Near INT_MAX,
    // rounding up to the next step would overflow an int, so those ids are refused and the total
    // stays.
    const Case cases[] = {
        {64, true, 80}, {80, true, 96}, {INT_MAX, false, 96}, {INT_MAX - 1, false, 96}, {-1, false, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soundId);
        EXPECT_EQ(engine->loadBufferFromData(c.soundId, silence.data(), AL_FORMAT_MONO16,
                                             static_cast<ALsizei>(silence.size()), 44100),
                  c.loaded);
        EXPECT_EQ(engine->getBufferTotal(), c.totalAfter);
        EXPECT_EQ(engine->validateBufferId(c.soundId), c.loaded);
    }
    EXPECT_NE(engine->playSound(80, 0, 1.0f, 0.0f, 1.0f, false), kMute);
}

TEST_F(SoundEngineTest, DurationFollowsFormatSizeAndRate)
{
    struct Case {
        ALenum format;
        ALsizei bytes;
        ALsizei rate;
        float seconds;
    };
    // Seconds are bytes / (channels * bytes per sample * rate): 176400 / (2 * 2 * 44100) is 1, and
    // 11025 / (1 * 1 * 22050) is 0.5.
    const Case cases[] = {
        {AL_FORMAT_STEREO16, 176400, 44100, 1.0f},
        {AL_FORMAT_MONO16, 88200, 44100, 1.0f},
        {AL_FORMAT_STEREO8, 44100, 22050, 1.0f},
        {AL_FORMAT_MONO8, 11025, 22050, 0.5f},
    };
    int soundId = 0;
    for (const Case& c : cases) {
        const std::vector<char> data(static_cast<size_t>(c.bytes), 0);
        ASSERT_TRUE(engine->loadBufferFromData(soundId, data.data(), c.format, c.bytes, c.rate));
        EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(soundId), c.seconds);
        EXPECT_EQ(engine->bufferSizeInBytes(soundId), c.bytes);
        EXPECT_EQ(engine->bufferFrequencyInHertz(soundId), c.rate);
        ++soundId;
    }
    // Loading over a used id replaces it; an unloaded or unknown id answers -1.
    const std::vector<char> half(88200, 0);
    ASSERT_TRUE(engine->loadBufferFromData(0, half.data(), AL_FORMAT_STEREO16, 88200, 44100));
    EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(0), 0.5f);
    EXPECT_TRUE(engine->unloadBuffer(0));
    EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(0), -1.0f);
    // Id 40 is inside the 64 entries but was never loaded, 400 is outside; both answer alike.
    EXPECT_EQ(engine->bufferSizeInBytes(40), -1);
    EXPECT_EQ(engine->bufferFrequencyInHertz(400), -1);
    EXPECT_FALSE(engine->loadBufferFromData(1, nullptr, AL_FORMAT_MONO16, 0, 44100));
    // Id 1 held a second of sound from the loop. The refused load does not keep it.
    EXPECT_FALSE(engine->validateBufferId(1));
}

TEST_F(SoundEngineTest, SoundFilesLoadOrAreRefusedWithoutHarm)
{
    // 26460 bytes divide evenly into frames of 1, 2 and 6 bytes, so the same data fills each raw
    // format below without a broken last frame.
    const std::vector<char> bytes(4410 * 3 * 2, 1);
    writePcmWav(dir / "be16.wav", 22050, 1, 16, true, bytes);
    writePcmWav(dir / "le24.wav", 22050, 2, 24, false, bytes);
    writePcmWav(dir / "u8.wav", 22050, 1, 8, false, bytes);
    writePcmWav(dir / "three.wav", 22050, 3, 16, false, bytes);
    fs::copy_file(dir / "three.wav", dir / "three.caf");
    writeTone(dir / "stereo.WAV", 0.1, 440.0, 44100, 2);
    std::ofstream(dir / "empty.wav").flush();
    std::ofstream(dir / "empty.mp3").flush();
    {
        // A fixed formula in place of random bytes, so every run sees the same file.
        std::ofstream corrupt(dir / "corrupt.mp3", std::ios::binary);
        for (int i = 0; i < 4000; ++i) {
            corrupt.put(static_cast<char>((i * 7919 + 13) & 0xFF));
        }
    }
    // Without a working sox the MP3 case is skipped and its id goes to the next file. The size
    // check at the end is not affected, as id 1 is given out before that.
    const bool haveMp3 = sox("-n -r 22050 -c 1 " + (dir / "tone.mp3").string() + " synth 0.1 sine 440");

    struct Case {
        const char* file;
        bool loads;
        ALenum format;
        ALsizei rate;
    };
    const Case cases[] = {
        {"stereo.WAV", true, AL_FORMAT_STEREO16, 44100},
        {"u8.wav", true, AL_FORMAT_MONO8, 22050},
        {"tone.mp3", true, AL_FORMAT_MONO16, 22050},
        {"be16.wav", false, 0, 0},
        {"le24.wav", false, 0, 0},
        {"three.wav", false, 0, 0},
        {"three.caf", false, 0, 0},
        {"missing.wav", false, 0, 0},
        {"corrupt.mp3", false, 0, 0},
        {"empty.wav", false, 0, 0},
        {"empty.mp3", false, 0, 0},
    };
    int soundId = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (std::string(c.file) == "tone.mp3" && !haveMp3) {
            continue;
        }
        EXPECT_EQ(engine->loadBuffer(soundId, (dir / c.file).string()), c.loads);
        EXPECT_EQ(engine->validateBufferId(soundId), c.loads);
        if (c.loads) {
            EXPECT_EQ(engine->bufferFrequencyInHertz(soundId), c.rate);
            EXPECT_GT(engine->bufferDurationInSeconds(soundId), 0.09f);
        } else {
            EXPECT_EQ(engine->playSound(soundId, 0, 1.0f, 0.0f, 1.0f, false), kMute);
        }
        ++soundId;
    }
    // u8.wav took id 1; only its sample bytes count, not the wave header.
    EXPECT_EQ(engine->bufferSizeInBytes(1), static_cast<ALsizei>(bytes.size()));
}

TEST_F(SoundEngineTest, RelativePathsComeFromTheBundle)
{
    fs::create_directories(dir / "bundle" / "sounds");
    writeTone(dir / "bundle" / "sounds" / "click.wav", 0.05);
    host::setBundleDirectory((dir / "bundle").string());
    const std::string inBundle = (dir / "bundle" / "sounds" / "click.wav").string();
    EXPECT_EQ(CDUtilities::fullPathFromRelativePath("sounds/click.wav"), inBundle);
    EXPECT_EQ(CDUtilities::fullPathFromRelativePath("/elsewhere/click.wav"), "/elsewhere/click.wav");
    // With no such file in the bundle, the path comes back as it was given.
    EXPECT_EQ(CDUtilities::fullPathFromRelativePath("sounds/none.wav"), "sounds/none.wav");
    EXPECT_TRUE(engine->loadBuffer(3, "sounds/click.wav"));
    // The host keeps this setting, not the engine, so a later test would go on looking in a folder
    // that TearDown() has removed.
    host::setBundleDirectory("");
}

TEST_F(SoundEngineTest, MasterGainSurvivesMuteAndUnmute)
{
    auto listenerGain = [] {
        // Starts at an impossible gain, so a query that sets nothing fails the checks.
        ALfloat gain = -1.0f;
        alGetListenerf(AL_GAIN, &gain);
        return gain;
    };
    engine->setMasterGain(0.5f);
    // Mute takes the listener gain to 0 while masterGain() keeps the value to return to.
    engine->setMute(true);
    EXPECT_FLOAT_EQ(listenerGain(), 0.0f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f);
    engine->setMute(false);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f);
    EXPECT_FLOAT_EQ(listenerGain(), 0.5f);

    engine->setMute(true);
    // Set while muted, the new gain is only remembered; it reaches the listener at the unmute.
    engine->setMasterGain(0.3f);
    EXPECT_FLOAT_EQ(listenerGain(), 0.0f);
    engine->setMute(false);
    EXPECT_FLOAT_EQ(listenerGain(), 0.3f);

    // A disabled engine stops its sounds and plays nothing.
    loadTone();
    const ALuint played = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
    engine->setEnabled(false);
    EXPECT_FALSE(playing(played));
    EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), kMute);
}

TEST_F(SoundEngineTest, ASoundSourceHoldsItsSourceAndOutlivesTheEngineSafely)
{
    loadTone();
    ASSERT_TRUE(engine->defineSourceGroups(std::vector<int>{2}.data(), 1));
    CDSoundSource* held = engine->soundSourceForSound(0, 0);
    ASSERT_NE(held, nullptr);
    // The object comes autoreleased. Without this reference the clear() below would destroy it and
    // free index 0.
    held->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(held->sourceId(), source(0));
    EXPECT_EQ(held->soundId(), 0);
    EXPECT_FLOAT_EQ(held->durationInSeconds(), 1.0f);
    // The locked source is passed over.
    EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), source(1));
    // Were index 0 not locked, the second play would go on to it; as it is, the play comes back to
    // 1 and cuts off the first.
    EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), source(1));

    held->setGain(0.4f);
    held->setMute(true);
    EXPECT_FLOAT_EQ(held->gain(), 0.4f);
    held->setMute(false);
    EXPECT_FLOAT_EQ(held->gain(), 0.4f);
    held->setLooping(true);
    EXPECT_TRUE(held->looping());
    EXPECT_TRUE(held->play());
    EXPECT_TRUE(held->isPlaying());
    held->setEnabled(false);
    EXPECT_FALSE(held->isPlaying());
    EXPECT_FALSE(held->play());
    held->setEnabled(true);
    EXPECT_TRUE(held->play());

    // From here held has no engine. Its OpenAL source went with the device, so its calls must not
    // reach for it: they answer false or -1, or do nothing.
    KITE_SAFE_RELEASE_NULL(engine);
    EXPECT_EQ(held->engine(), nullptr);
    EXPECT_FALSE(held->play());
    EXPECT_FALSE(held->stop());
    EXPECT_FALSE(held->isPlaying());
    held->setSoundId(0);
    held->setGain(1.0f);
    EXPECT_FLOAT_EQ(held->durationInSeconds(), -1.0f);
    held->release();

    // Released before the engine: its source is free again.
    engine = new CDSoundEngine();
    ASSERT_TRUE(engine->init());
    loadTone();
    ASSERT_TRUE(engine->defineSourceGroups(std::vector<int>{2}.data(), 1));
    CDSoundSource* brief = engine->soundSourceForSound(0, 0);
    ASSERT_NE(brief, nullptr);
    // The pool has the only reference here, so this destroys the object and unlocks its source.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), source(1));
    // Index 0 again, where a source still locked would have given 1 a second time.
    EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), source(0));
    // An unknown sound gives no source; a group without a free one neither.
    EXPECT_EQ(engine->soundSourceForSound(500, 0), nullptr);
    EXPECT_EQ(engine->soundSourceForSound(0, 7), nullptr);
}
