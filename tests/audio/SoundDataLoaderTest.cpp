/*
 * Reads sound files through readSoundFileForOpenAL() and compares the result with sox's own
 * decoding, or checks that a refusal logs its reason. The first test walks a table of encodings,
 * making each file on the spot, so it needs sox and, for one case, lame. The second feeds in
 * damaged files and wants exactly one log line for each. The log capture is cleared before each
 * read, so the lines found belong to that file alone.
 */
#include "audio/ios/CDSoundDataLoader.h"

#include "audio/AudioTestSupport.h"

#include <gtest/gtest.h>

using namespace kite;
using namespace audiotest;

namespace {

// A file another tool wrote: refused with a line naming its wave data, or read as the tool
// reads it.
struct ToolFile {
    const char* name;
    std::function<bool(const fs::path& path)> make;
    // How the log describes the wave data; null means the file must load, and then channels has to
    // be set, as the lengths are divided by it.
    const char* refusedAs;
    uint32_t channels = 0;
    // Allowed difference in length, in frames, and below it the allowed difference per sample, in
    // 16-bit steps.
    uint32_t frameSlack = 0;
    int sampleSlack = 0;
};

} // namespace

TEST(SoundDataLoaderTest, ReadsWhatOtherToolsWriteOrNamesWhatItRefuses)
{
    const fs::path dir = makeTestDirectory();
    LogCapture logs;
    const ToolFile cases[] = {
        {"float32.wav", [](const fs::path& p) { return soxTones(p, "-e floating-point -b 32"); }, "32-bit float"},
        {"float64.wav", [](const fs::path& p) { return soxTones(p, "-e floating-point -b 64"); }, "64-bit float"},
        {"extensible.wav", [](const fs::path& p) { return extensibleFloatTones(p, 1.0f); }, "32-bit float"},
        {"pcm24.wav", [](const fs::path& p) { return soxTones(p, "-b 24"); }, "24-bit PCM"},
        {"pcm32.wav", [](const fs::path& p) { return soxTones(p, "-e signed-integer -b 32"); }, "32-bit PCM"},
        {"bigendian.wav", [](const fs::path& p) { return soxTones(p, "-B -b 16"); }, "16-bit big-endian PCM"},
        {"three.wav", [](const fs::path& p) { return soxTones(p, "-b 16", 3); }, "16-bit PCM in 3 channels"},
        {"ulaw.wav", [](const fs::path& p) { return soxTones(p, "-e u-law"); }, "U-Law"},
        {"alaw.wav", [](const fs::path& p) { return soxTones(p, "-e a-law"); }, "A-Law"},
        {"ima.wav", [](const fs::path& p) { return soxTones(p, "-e ima-adpcm", 1); }, "IMA ADPCM"},
        {"ms.wav", [](const fs::path& p) { return soxTones(p, "-e ms-adpcm"); }, "Microsoft ADPCM"},
        // Other files are decoded to 16 bits.
        {"float.aifc", [](const fs::path& p) { return soxTones(p, "-e floating-point -b 32"); }, nullptr, 2, 0, 1},
        // sox's MP3 decoder delivers one MPEG frame (1152 frames) less at the end.
        {"vbr.mp3", vbrMp3WithoutHeader, nullptr, 1, 2 * 1152, 2},
        {"cut.ogg", cutOgg, nullptr, 1, 0, 1},
    };
    for (const ToolFile& tool : cases) {
        SCOPED_TRACE(tool.name);
        const fs::path path = dir / tool.name;
        ASSERT_TRUE(tool.make(path));
        logs.clear();
        CDSoundData sound;
        const bool read = readSoundFileForOpenAL(path.string(), &sound);
        if (tool.refusedAs) {
            EXPECT_FALSE(read);
            EXPECT_EQ(logs.count("E/CDSoundDataLoader: " + path.string() + " is not loaded: its wave data is "
                                 + tool.refusedAs + "; only 8- and 16-bit little-endian PCM, mono or stereo, is read"),
                      1);
            continue;
        }
        ASSERT_TRUE(read);
        EXPECT_TRUE(logs.lines().empty());
        const std::vector<int16_t> expected = soxReading(path);
        // largestDifference() over an empty reading is 0, so a failed sox run would pass the
        // sample check.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(sound.format, tool.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16);
        const auto* samples = reinterpret_cast<const int16_t*>(sound.data.get());
        // size is in bytes, two to a sample: 0.3 s of stereo at 22050 Hz is 6615 frames, 13230
        // samples, 26460 bytes.
        const std::vector<int16_t> pcm(samples, samples + sound.size / 2);
        // The sample check covers just the part both readings hold, so the length is checked by
        // itself.
        EXPECT_NEAR(pcm.size() / tool.channels, expected.size() / tool.channels, tool.frameSlack);
        EXPECT_LE(largestDifference(pcm, expected), tool.sampleSlack);
    }
    fs::remove_all(dir);
}

TEST(SoundDataLoaderTest, ADamagedFileIsRefusedWithALineNamingItAndWhy)
{
    const fs::path dir = makeTestDirectory();
    LogCapture logs;
    for (const fs::path& path : writeDamagedSoundFiles(dir)) {
        SCOPED_TRACE(path.filename().string());
        // A lambda, so that a failed ASSERT leaves only the checks of this file; the loop goes on
        // and the folder is still removed.
        [&] {
        logs.clear();
        CDSoundData sound;
        EXPECT_FALSE(readSoundFileForOpenAL(path.string(), &sound));
        const auto lines = logs.lines();
        ASSERT_EQ(lines.size(), 1u) << "one line";
        const std::string refused = "E/CDSoundDataLoader: " + path.string() + " is not loaded: ";
        EXPECT_EQ(lines[0].rfind(refused, 0), 0u) << lines[0];
        // The prefix alone is not enough: more than ten characters of reason must follow.
        EXPECT_GT(lines[0].size(), refused.size() + 10) << "a reason: " << lines[0];
        EXPECT_EQ(lines[0].find("does not exist"), std::string::npos) << lines[0];
        }();
    }
    fs::remove_all(dir);
}
