/*
 * Checks AudioDecoder on files it must refuse, on waves whose samples are known in advance, and on
 * files from other tools compared with sox's reading of them. A decoder is opened, then read or
 * moved with seek, and all reads advance one shared position. Refusals are matched by their log
 * text, including the number in brackets, so a change to either fails these tests. The log is
 * cleared before each case to keep the counts separate.
 */
#include "audio/ios/AudioDecoder.h"

#include "audio/AudioTestSupport.h"

#include <gtest/gtest.h>

using namespace kite::experimental;
using namespace audiotest;

namespace {

class AudioDecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTestDirectory();
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string file(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
    LogCapture logs;
};

// A file the decoder must refuse: make writes it at the given path, or does nothing for the
// missing one, and line is the log text expected exactly once.
struct BadFile {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* line;
};

} // namespace

TEST_F(AudioDecoderTest, RefusesWhatItCannotDecodeWithItsLine)
{
    // The cases stop at three different checks: a file that can't be opened as sound, one that
    // opens but has too many channels, and one with a valid format but no frames.
    const BadFile cases[] = {
        {"missing.mp3", [](const std::string&) {}, "E/AudioDecoder (65): (status != noErr) failed, message: "
                                                   "ExtAudioFileOpenURL FAILED, Error = "},
        {"empty.mp3", [](const std::string& path) { std::ofstream(path, std::ios::binary); },
         "E/AudioDecoder (65)"},
        {"corrupt.mp3",
         [](const std::string& path) {
             std::ofstream out(path, std::ios::binary);
             out << "\xff\xfb\x90\x00";
             for (int i = 0; i < 3000; ++i) {
                 // A fixed pattern instead of random bytes, so each run refuses the same file: i =
                 // 1 gives 239 and i = 2 gives 222.
                 out.put(static_cast<char>((i * 7919) & 0xFF));
             }
         },
         "E/AudioDecoder (65)"},
        {"headers.ogg",
         [](const std::string& path) {
             // Cut inside the Vorbis headers.
             sox("-n -r 44100 -c 1 " + path + " synth 0.5 sine 440");
             fs::resize_file(path, 200);
         },
         "E/AudioDecoder (65)"},
        {"three.wav",
         [](const std::string& path) {
             writeWav(path, 44100, 3, 4410, [](uint32_t frame, int) { return toneSample(frame, 44100, 440, 0.5); });
         },
         "E/AudioDecoder (73): (fileFormat.mChannelsPerFrame > 2) failed, message: Unsupported Format, channel "
         "count is greater than stereo!"},
        {"noframes.wav", [](const std::string& path) { writeWav(path, 44100, 1, 0, nullptr); },
         "E/AudioDecoder (99): (totalFrames <= 0) failed, message: Total frames is 0, it's an invalid audio file: "},
    };
    for (const BadFile& bad : cases) {
        SCOPED_TRACE(bad.name);
        const std::string path = file(bad.name);
        bad.make(path);
        // Cleared after the file is made, so that only lines logged by the decoder's own work
        // count.
        logs.clear();
        AudioDecoder decoder;
        EXPECT_FALSE(decoder.open(path.c_str()));
        EXPECT_FALSE(decoder.isOpened());
        // Holds even when the file did open and a later check refused it: three.wav has 4410
        // frames, yet 0 is reported.
        EXPECT_EQ(decoder.getTotalFrames(), 0u);
        EXPECT_EQ(logs.count(bad.line), 1);
    }
    logs.clear();
    // One decoder takes both calls, so the same line is expected twice; a refused open leaves it
    // able to be asked again.
    AudioDecoder decoder;
    EXPECT_FALSE(decoder.open(""));
    EXPECT_FALSE(decoder.open(nullptr));
    EXPECT_EQ(logs.count("E/AudioDecoder (57): (path == nullptr || strlen(path) == 0) failed, message: Invalid path!"),
              2);
}

TEST_F(AudioDecoderTest, ADamagedFileIsRefusedWithALineNamingItAndWhy)
{
    for (const fs::path& path : writeDamagedSoundFiles(dir)) {
        SCOPED_TRACE(path.filename().string());
        logs.clear();
        AudioDecoder decoder;
        EXPECT_FALSE(decoder.open(path.c_str()));
        const auto lines = logs.lines();
        // Fatal, because the checks below read lines[0].
        ASSERT_EQ(lines.size(), 1u);
        const std::string refused = "E/AudioDecoder (65): (status != noErr) failed, message: ExtAudioFileOpenURL FAILED, "
                                    "Error = ";
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix.
        EXPECT_EQ(lines[0].rfind(refused, 0), 0u) << lines[0];
        // The status, the reason in brackets, then the file.
        EXPECT_NE(lines[0].find(" (", refused.size()), std::string::npos) << lines[0];
        // The search begins behind the prefix, so the brackets around the number near the start of
        // the line can't satisfy it.
        EXPECT_NE(lines[0].find("): " + path.string(), refused.size()), std::string::npos) << lines[0];
    }
}

TEST_F(AudioDecoderTest, DeliversSixteenBitFramesAtTheFileRate)
{
    // Each sample carries its own frame number, negated in the right channel, so a value read back
    // shows both its position and its channel.
    writeWav(file("stereo.wav"), 22050, 2, 1000,
             [](uint32_t frame, int channel) { return static_cast<int16_t>(channel == 0 ? frame : -int(frame)); });
    AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(file("stereo.wav").c_str()));
    EXPECT_EQ(decoder.getTotalFrames(), 1000u);
    EXPECT_EQ(decoder.getSampleRate(), 22050u);
    EXPECT_EQ(decoder.getChannelCount(), 2u);
    EXPECT_EQ(decoder.getBytesPerFrame(), 4u);

    // The filler is 30583, far outside the file's range of -999 to 999, so samples the decoder
    // didn't write stand out.
    std::vector<int16_t> pcm(2 * 600, 0x7777);
    // Takes frames 0 to 599 and leaves the position at 600, which the readFull below continues
    // from.
    EXPECT_EQ(decoder.read(600, reinterpret_cast<char*>(pcm.data())), 600u);
    EXPECT_EQ(pcm[2 * 599], 599);
    EXPECT_EQ(pcm[2 * 599 + 1], -599);

    // 400 frames remain: readFull returns them and zeroes the rest of the request.
    std::fill(pcm.begin(), pcm.end(), 0x7777);
    EXPECT_EQ(decoder.readFull(600, reinterpret_cast<char*>(pcm.data())), 400u);
    // The 400 frames left are 600 to 999, so the last real one lands at index 399 and the zeroes
    // run from 400 to 599.
    EXPECT_EQ(pcm[2 * 399], 999);
    EXPECT_EQ(pcm[2 * 400], 0);
    EXPECT_EQ(pcm[2 * 599 + 1], 0);

    EXPECT_TRUE(decoder.seek(1000)); // the end itself is a valid position
    // At the end a read returns 0 frames; it takes a position past the end to make seek fail.
    EXPECT_EQ(decoder.read(10, reinterpret_cast<char*>(pcm.data())), 0u);
    EXPECT_FALSE(decoder.seek(1001));
    EXPECT_TRUE(decoder.seek(10));
    EXPECT_EQ(decoder.read(1, reinterpret_cast<char*>(pcm.data())), 1u);
    // The sample equals its frame number, so 10 proves that the seek landed exactly there.
    EXPECT_EQ(pcm[0], 10);
}

TEST_F(AudioDecoderTest, MisuseIsRefusedWithItsLine)
{
    writeTone(file("tone.wav"), 0.1);
    char buffer[64] = {};
    AudioDecoder decoder;
    // The order matters, as all cases share one decoder: the first two need it closed, the third
    // opens it, and the rest need it open to get past the isOpened() check.
    const std::pair<std::function<bool()>, const char*> cases[] = {
        {[&] { return decoder.read(4, buffer) == 0; }, "E/AudioDecoder (136): (!isOpened()) failed, message: decoder isn't openned"},
        {[&] { return !decoder.seek(0); }, "E/AudioDecoder (179): (!isOpened()) failed, message: decoder isn't openned"},
        {[&] { return decoder.open(file("tone.wav").c_str()); }, nullptr},
        {[&] { return decoder.read(0, buffer) == 0; }, "E/AudioDecoder (138): (framesToRead == 0) failed, message: frameToRead is 0"},
        {[&] { return decoder.read(AudioDecoder::INVALID_FRAME_INDEX, buffer) == 0; },
         "E/AudioDecoder (137): (framesToRead == INVALID_FRAME_INDEX) failed, message: frameToRead is INVALID_FRAME_INDEX"},
        {[&] { return decoder.read(4, nullptr) == 0; }, "E/AudioDecoder (139): (pcmBuf == nullptr) failed, message: pcmBuf is nullptr"},
        {[&] { return !decoder.seek(AudioDecoder::INVALID_FRAME_INDEX); },
         "E/AudioDecoder (180): (frameOffset == INVALID_FRAME_INDEX) failed, message: frameIndex is INVALID_FRAME_INDEX"},
    };
    for (const auto& [call, line] : cases) {
        logs.clear();
        EXPECT_TRUE(call());
        // Only the successful open has no line to look for.
        if (line) {
            EXPECT_EQ(logs.count(line), 1) << line;
        }
    }
    decoder.close();
    EXPECT_FALSE(decoder.isOpened());
    // Closing also clears the format, so a closed decoder doesn't go on reporting the last file's
    // rate.
    EXPECT_EQ(decoder.getSampleRate(), 0u);
}

TEST_F(AudioDecoderTest, DecodesMp3AtItsRate)
{
    // Writing MP3 depends on how sox was built, so its absence skips the test instead of failing
    // it.
    if (!sox("-n -r 44100 -c 1 " + file("tone.mp3") + " synth 0.5 sine 440")) {
        GTEST_SKIP() << "sox cannot write MP3 here";
    }
    AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(file("tone.mp3").c_str()));
    EXPECT_EQ(decoder.getSampleRate(), 44100u);
    EXPECT_EQ(decoder.getChannelCount(), 1u);
    // Encoder delay and padding: the declared length is near, not exactly, 0.5 s.
    EXPECT_NEAR(decoder.getTotalFrames(), 22050, 2500);
    std::vector<int16_t> pcm(decoder.getTotalFrames());
    const uint32_t got = decoder.readFull(decoder.getTotalFrames(), reinterpret_cast<char*>(pcm.data()));
    EXPECT_GT(got, 20000u);
    // Measures only the middle of the tone, because encoder delay and padding put silence at the
    // ends that would lower the crossing count. The range stays below the 20000 frames expected
    // above.
    const audiotest::SoundRun middle{2000, 18000};
    EXPECT_NEAR(zeroCrossingFrequency(pcm, middle), 440.0, 3.0);
}

namespace {

// A file another tool wrote, with how closely the decoder's reading must follow the tool's.
struct ToolFile {
    const char* name;
    // Returns false when the tool couldn't write the file, which ends the test there.
    std::function<bool(const fs::path& path)> make;
    uint32_t channels;
    // How many frames the declared length may differ from the tool's; 0 demands the same length.
    uint32_t frameSlack;
    // The largest difference allowed between two matching samples. For floats, 0.5 becomes 16384
    // in sox but 16383.5 in the decoder before it is made an integer, so 1 is enough; 0 demands
    // identical samples.
    int sampleSlack;
};

// The files of each kind the tools write, decoded to their end.
const ToolFile kToolFiles[] = {
    // sox scales floats by 32768 and rounds, the decoder by 32767.
    {"float32.wav", [](const fs::path& p) { return soxTones(p, "-e floating-point -b 32"); }, 2, 0, 1},
    {"float64.wav", [](const fs::path& p) { return soxTones(p, "-e floating-point -b 64"); }, 2, 0, 1},
    {"extensible.wav", [](const fs::path& p) { return extensibleFloatTones(p, 1.0f); }, 2, 0, 1},
    {"beyond-full-scale.wav", [](const fs::path& p) { return extensibleFloatTones(p, 3.0f); }, 2, 0, 1},
    {"float.aifc", [](const fs::path& p) { return soxTones(p, "-e floating-point -b 32"); }, 2, 0, 1},
    // sox rounds wider integers to 16 bits, the decoder truncates them.
    {"pcm24.wav", [](const fs::path& p) { return soxTones(p, "-b 24"); }, 2, 0, 1},
    {"pcm32.wav", [](const fs::path& p) { return soxTones(p, "-e signed-integer -b 32"); }, 2, 0, 1},
    {"ulaw.wav", [](const fs::path& p) { return soxTones(p, "-e u-law"); }, 2, 0, 0},
    {"alaw.wav", [](const fs::path& p) { return soxTones(p, "-e a-law"); }, 2, 0, 0},
    {"ima.wav", [](const fs::path& p) { return soxTones(p, "-e ima-adpcm", 1); }, 1, 0, 0},
    {"ms.wav", [](const fs::path& p) { return soxTones(p, "-e ms-adpcm"); }, 2, 0, 0},
    // sox's MP3 decoder delivers one MPEG frame (1152 frames) less at the end.
    {"vbr.mp3", vbrMp3WithoutHeader, 1, 2 * 1152, 2},
    {"cut.ogg", cutOgg, 1, 0, 1},
};

} // namespace

TEST_F(AudioDecoderTest, DecodesWhatOtherToolsWriteAsTheyReadIt)
{
    for (const ToolFile& tool : kToolFiles) {
        SCOPED_TRACE(tool.name);
        const fs::path path = dir / tool.name;
        ASSERT_TRUE(tool.make(path));
        const std::vector<int16_t> expected = soxReading(path);
        ASSERT_FALSE(expected.empty());
        // Samples are interleaved, so they are divided by the channel count before being compared
        // with the decoder's frames.
        const auto expectedFrames = static_cast<uint32_t>(expected.size() / tool.channels);

        AudioDecoder decoder;
        ASSERT_TRUE(decoder.open(path.c_str()));
        ASSERT_EQ(decoder.getChannelCount(), tool.channels);
        const uint32_t frames = decoder.getTotalFrames();
        EXPECT_NEAR(frames, expectedFrames, tool.frameSlack);
        // Everything up to the declared length, and nothing after it.
        std::vector<int16_t> pcm(static_cast<size_t>(frames + 1024) * tool.channels);
        // The buffer has room for 1024 frames more than declared, which the next read needs.
        EXPECT_EQ(decoder.readFull(frames, reinterpret_cast<char*>(pcm.data())), frames);
        // Aims just behind the declared frames and must deliver none, so a length declared too
        // short is caught here.
        EXPECT_EQ(decoder.read(1024, reinterpret_cast<char*>(pcm.data() + static_cast<size_t>(frames) * tool.channels)),
                  0u);
        // Drops the spare room, so its zeroes aren't compared with the tool's samples.
        pcm.resize(static_cast<size_t>(frames) * tool.channels);
        EXPECT_LE(largestDifference(pcm, expected), tool.sampleSlack);
    }
}
