#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The platform's extended audio-file service: decodes a sound file (MP3, WAV, CAF, AIFF, FLAC)
// to 16-bit signed interleaved PCM at the file's own rate. Calls return a status, 0 for
// success; the codes are the decoder's own and only meant to be logged.
// One instance per thread; different instances may be used on different threads at once.
namespace host::audio {

// A stream description: what the file holds, or what its reader hands out.
struct StreamFormat {
    double sampleRate = 0;
    uint32_t formatFlags = 0;       // kFormatFlagsSignedPacked for the client format
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t formatID = 0; // kFormatLinearPCM, or 0 for compressed data (WaveFile only)
};

constexpr uint32_t kFormatFlagIsFloat = 1;
constexpr uint32_t kFormatFlagIsBigEndian = 2;
constexpr uint32_t kFormatFlagIsSignedInteger = 4;
constexpr uint32_t kFormatFlagIsPacked = 8;
constexpr uint32_t kFormatFlagsSignedPacked = 12; // signed integer (4) | packed (8)
constexpr uint32_t kFormatLinearPCM = 0x6C70636D; // 'lpcm'

// Status codes besides the decoder's own.
constexpr int kStatusBadClientFormat = 1718449215;      // 'fmt?': only 16-bit PCM at the file's rate
constexpr int kStatusInvalidSeek = -40;                 // a frame past the end
constexpr int kStatusBadArgument = -50;
constexpr int kStatusUnsupportedFileType = 1954115647;   // 'typ?': not a wave file (WaveFile)
constexpr int kStatusUnsupportedDataFormat = 1718449215; // 'fmt?': compressed data (WaveFile)

// The one client format AudioFile accepts for a file of `fileFormat`: 16-bit signed packed
// interleaved PCM at its rate with its channels.
StreamFormat pcm16ClientFormat(const StreamFormat& fileFormat);

class AudioFile {
public:
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;
    ~AudioFile();

    // Opens the file at `path` for reading; on success *file holds it. On failure *reason, when
    // given, says why in the decoding library's words.
    static int open(const std::string& path, std::unique_ptr<AudioFile>* file, std::string* reason = nullptr);

    // The file's own format: its rate and channel count, and its sample size where it has one
    // (16 for compressed data).
    int fileDataFormat(StreamFormat* format) const;
    // What read() delivers. Only 16-bit signed packed interleaved PCM with the file's rate and
    // channel count is accepted.
    int setClientFormat(const StreamFormat& format);
    // The length the file declares, in frames; for MP3 the length a scan of every frame finds,
    // and for a file that declares none (an Ogg cut short) what decodes. Compressed files may
    // deliver a few frames more or fewer than this.
    int fileLengthFrames(int64_t* frames) const;

    // Reads up to *frames frames into `buffer` (*frames × bytes per frame bytes); *frames becomes
    // the count delivered, 0 at the end of the data.
    int read(uint32_t* frames, int16_t* buffer);
    // Moves to `frame`; the declared length itself is allowed (the next read then gives 0).
    int seek(int64_t frame);

    struct State;

private:
    explicit AudioFile(std::unique_ptr<State> state);
    std::unique_ptr<State> _state;
};

// The platform's (plain) audio-file service for wave files: the data format as stored and the
// data bytes unchanged. Opens WAV-family files only (RIFF, RIFX, WAVE_FORMAT_EXTENSIBLE, RF64);
// readBytes delivers linear PCM only. One instance per thread.
class WaveFile {
public:
    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;
    ~WaveFile();

    // As AudioFile::open.
    static int open(const std::string& path, std::unique_ptr<WaveFile>* file, std::string* reason = nullptr);

    // formatID kFormatLinearPCM for integer and float PCM (flags: signed, float, big-endian,
    // packed), 0 for compressed data; the rate, channel count and bits per channel as stored.
    int dataFormat(StreamFormat* format) const;
    // The sample encoding in words, for a line about a file: "24-bit PCM", "32-bit float",
    // "16-bit big-endian PCM", "U-Law", "IMA ADPCM"...
    std::string encodingName() const;
    // The size of the sample data in bytes.
    int audioDataByteCount(uint64_t* bytes) const;
    // Copies up to *bytes bytes from `startingByte` of the sample data (both counted in whole
    // frames); *bytes becomes the count copied.
    int readBytes(int64_t startingByte, uint32_t* bytes, void* buffer);

    struct State;

private:
    explicit WaveFile(std::unique_ptr<State> state);
    std::unique_ptr<State> _state;
};

} // namespace host::audio
