/*
 * Writes small wave files and checks that WaveFile reports their format and byte count and hands
 * back the stored bytes, over several sample widths and both byte orders. It then checks what is
 * refused: another container, reading compressed data, and a missing file. The cases that need sox
 * run only where sox could make the file.
 */
#include "host/media/AudioFile.h"

#include "audio/WaveFixtures.h"

#include <gtest/gtest.h>

using namespace audiotest;
namespace audio = host::audio;

TEST(WaveFileTest, ReportsTheStoredFormatAndHandsOutTheBytesUnchanged)
{
    const fs::path dir = makeTestDirectory();
    // 1200 bytes are a whole number of frames in every case: the frames take 1, 4, 2 and 6 bytes.
    std::vector<char> bytes(1200);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // 37 is odd, so the low byte takes all 256 values before it repeats (5, 42, 79 and so on).
        // Swapped, shifted or converted samples would therefore not compare equal.
        bytes[i] = static_cast<char>(i * 37 + 5);
    }
    struct Case {
        int bits;
        int channels;
        bool bigEndian;
        uint32_t flags;
    };
    // Eight-bit wave samples are unsigned, so the first case lacks the signed flag that the wider
    // ones carry.
    const Case cases[] = {
        {8, 1, false, audio::kFormatFlagIsPacked},
        {16, 2, false, audio::kFormatFlagsSignedPacked},
        {16, 1, true, audio::kFormatFlagsSignedPacked | audio::kFormatFlagIsBigEndian},
        {24, 2, false, audio::kFormatFlagsSignedPacked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.channels << " channels"
                                        << (c.bigEndian ? ", big-endian" : ""));
        const fs::path path = dir / "sound.wav";
        writePcmWav(path, 22050, c.channels, c.bits, c.bigEndian, bytes);
        std::unique_ptr<audio::WaveFile> file;
        ASSERT_EQ(audio::WaveFile::open(path.string(), &file), 0);
        audio::StreamFormat format;
        ASSERT_EQ(file->dataFormat(&format), 0);
        EXPECT_EQ(format.formatID, audio::kFormatLinearPCM);
        EXPECT_EQ(format.formatFlags, c.flags);
        EXPECT_EQ(format.bitsPerChannel, static_cast<uint32_t>(c.bits));
        EXPECT_EQ(format.channelsPerFrame, static_cast<uint32_t>(c.channels));
        EXPECT_DOUBLE_EQ(format.sampleRate, 22050.0);
        uint64_t byteCount = 0;
        ASSERT_EQ(file->audioDataByteCount(&byteCount), 0);
        EXPECT_EQ(byteCount, bytes.size());
        // Asks for 64 bytes more than there are: 1264 go in, and the read must succeed and set the
        // count to the 1200 available.
        std::vector<char> read(bytes.size() + 64);
        auto got = static_cast<uint32_t>(read.size());
        ASSERT_EQ(file->readBytes(0, &got, read.data()), 0);
        ASSERT_EQ(got, bytes.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), read.begin()));
    }

    // Another kind of file is refused; compressed wave data has a format but no bytes to give.
    std::unique_ptr<audio::WaveFile> refused;
    if (sox("-n -r 8000 -c 1 " + (dir / "sound.aiff").string() + " synth 0.05 sine 440")) {
        EXPECT_EQ(audio::WaveFile::open((dir / "sound.aiff").string(), &refused), audio::kStatusUnsupportedFileType);
    }
    if (sox("-n -r 8000 -c 1 -e ima-adpcm " + (dir / "ima.wav").string() + " synth 0.05 sine 440")) {
        std::unique_ptr<audio::WaveFile> file;
        ASSERT_EQ(audio::WaveFile::open((dir / "ima.wav").string(), &file), 0);
        audio::StreamFormat format;
        file->dataFormat(&format);
        // A format ID of 0 marks an encoding that is not handed out; opening still succeeds, and
        // the refusal comes from readBytes.
        EXPECT_EQ(format.formatID, 0u);
        uint32_t got = 64;
        char buffer[64];
        EXPECT_EQ(file->readBytes(0, &got, buffer), audio::kStatusUnsupportedDataFormat);
    }
    EXPECT_NE(audio::WaveFile::open((dir / "missing.wav").string(), &refused), 0);
    // A failed open must leave the caller's pointer null.
    EXPECT_EQ(refused, nullptr);
    fs::remove_all(dir);
}
