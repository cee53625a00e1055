#pragma once

#include "host/media/AudioFile.h"
#include "host/media/AudioSession.h"

#include <AL/alc.h>
#include <AL/alext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

// The wave-file output that audio tests listen to, sound files to play, and what to measure
// on the captured samples. Needs only host/.
namespace audiotest {

namespace fs = std::filesystem;

constexpr int kOutputRate = 44100;

// OpenAL reads its settings once per process, so every test of an executable mixes into one
// wave file, which each engine start (device open) begins anew and each end() completes.
struct AudioEnvironment {
    fs::path dir;
    std::string capture;
};

inline const AudioEnvironment& audioEnvironment()
{
    static const AudioEnvironment environment = [] {
        const char* root = std::getenv("KITE_TEST_TMP");
        fs::path base = root && *root ? root : fs::temp_directory_path();
        AudioEnvironment made;
        made.dir = base / ("audio-" + std::to_string(::getpid()));
        fs::remove_all(made.dir);
        fs::create_directories(made.dir / "home");
        made.capture = (made.dir / "capture.wav").string();
        ::setenv("HOST_HOME", (made.dir / "home").c_str(), 1);
        ::setenv("HOST_AUDIO", ("wave:" + made.capture).c_str(), 1);
        ::unsetenv("ALSOFT_DRIVERS");
        ::unsetenv("HOST_AUDIO_SESSION_FAIL");
        return made;
    }();
    // Removed when the process ends, after every engine has finished its capture.
    static const struct Cleanup {
        ~Cleanup()
        {
            std::error_code ignored;
            fs::remove_all(environment.dir, ignored);
        }
    } cleanup;
    return environment;
}

// The default device with a context current on it, as an engine holds them; closing the
// device completes the capture.
class OpenALOutput {
public:
    OpenALOutput() = default;
    OpenALOutput(const OpenALOutput&) = delete;
    OpenALOutput& operator=(const OpenALOutput&) = delete;
    ~OpenALOutput() { close(); }

    bool open()
    {
        host::audio::prepareOutput();
        device = alcOpenDevice(nullptr);
        context = device ? alcCreateContext(device, nullptr) : nullptr;
        alcMakeContextCurrent(context);
        return context != nullptr;
    }
    void close()
    {
        alcMakeContextCurrent(nullptr);
        if (context) {
            alcDestroyContext(context);
            context = nullptr;
        }
        if (device) {
            alcCloseDevice(device);
            device = nullptr;
        }
    }

    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
};

// The output's own clock: how much the device has mixed, which is where in the capture a change
// made now lands (within an update). A busy machine may hold the mixer off and let it catch up
// in a burst, so real time says less about that.
class MixerClock {
public:
    // The device of the current context, as an engine has made it current.
    MixerClock() : _device(alcGetContextsDevice(alcGetCurrentContext()))
    {
        if (_device) {
            _get = reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(_device, "alcGetInteger64vSOFT"));
        }
        EXPECT_NE(_get, nullptr) << "no device clock";
    }
    double seconds() const
    {
        ALCint64SOFT nanoseconds = 0;
        if (_get) {
            _get(_device, ALC_DEVICE_CLOCK_SOFT, 1, &nanoseconds);
        }
        return static_cast<double>(nanoseconds) / 1e9;
    }

private:
    ALCdevice* _device = nullptr;
    LPALCGETINTEGER64VSOFT _get = nullptr;
};

// A fresh folder for the running test, below the environment's.
inline fs::path makeTestDirectory()
{
    fs::path dir = audioEnvironment().dir / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
    return dir;
}

// ---- sound files ----------------------------------------------------------------------------

// The fields of a "fmt " chunk after its size, through put(value, byte count).
template <typename Put>
void putWaveFormat(Put& put, uint32_t formatTag, int channels, int rate, int bitsPerSample)
{
    const auto blockAlign = static_cast<uint32_t>(channels * bitsPerSample / 8);
    put(formatTag, 2);
    put(static_cast<uint32_t>(channels), 2);
    put(static_cast<uint32_t>(rate), 4);
    put(static_cast<uint32_t>(rate) * blockAlign, 4);
    put(blockAlign, 2);
    put(static_cast<uint32_t>(bitsPerSample), 2);
}

// A PCM WAV file of raw sample bytes as given: RIFF (little-endian) or RIFX (big-endian).
inline void writePcmWav(const fs::path& path, int rate, int channels, int bitsPerSample, bool bigEndian,
                        const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto put = [&](uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            const int shift = bigEndian ? 8 * (count - 1 - i) : 8 * i;
            out.put(static_cast<char>((value >> shift) & 0xFF));
        }
    };
    const auto dataBytes = static_cast<uint32_t>(bytes.size());
    out.write(bigEndian ? "RIFX" : "RIFF", 4);
    put(36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4);
    putWaveFormat(put, 1, channels, rate, bitsPerSample);
    out.write("data", 4);
    put(dataBytes, 4);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A 16-bit PCM WAV file; sample(frame, channel) gives each value.
inline void writeWav(const fs::path& path, int rate, int channels, uint32_t frames,
                     const std::function<int16_t(uint32_t, int)>& sample)
{
    std::vector<char> bytes;
    bytes.reserve(static_cast<size_t>(frames) * static_cast<size_t>(channels) * 2);
    for (uint32_t frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < channels; ++channel) {
            const auto value = static_cast<uint16_t>(sample(frame, channel));
            bytes.push_back(static_cast<char>(value & 0xFF));
            bytes.push_back(static_cast<char>(value >> 8));
        }
    }
    writePcmWav(path, rate, channels, 16, false, bytes);
}

inline int16_t toneSample(uint32_t frame, int rate, double frequency, double amplitude)
{
    constexpr double kTwoPi = 6.283185307179586;
    return static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(kTwoPi * frequency * frame / rate)));
}

// A sine tone in every channel.
inline std::string writeTone(const fs::path& path, double seconds, double frequency = 440.0, int rate = 44100,
                             int channels = 1, double amplitude = 0.5)
{
    const auto frames = static_cast<uint32_t>(std::lround(seconds * rate));
    writeWav(path, rate, channels, frames,
             [&](uint32_t frame, int) { return toneSample(frame, rate, frequency, amplitude); });
    return path.string();
}

// A WAVE_FORMAT_EXTENSIBLE file of raw little-endian sample bytes, integer or IEEE float.
inline void writeExtensibleWav(const fs::path& path, int rate, int channels, int bitsPerSample, bool isFloat,
                               const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto put = [&](uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    const auto dataBytes = static_cast<uint32_t>(bytes.size());
    out.write("RIFF", 4);
    put(60 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    put(40, 4);
    putWaveFormat(put, 0xFFFE, channels, rate, bitsPerSample);
    put(22, 2);
    put(static_cast<uint32_t>(bitsPerSample), 2);
    put(channels == 1 ? 0x4 : 0x3, 4); // front centre, or front left and right
    // The sub-format GUID: PCM (1) or IEEE float (3), then the rest of the base GUID.
    put(isFloat ? 3 : 1, 4);
    out.write("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
    out.write("data", 4);
    put(dataBytes, 4);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a command line quietly; false when it fails (or its tool is missing).
inline bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs sox quietly; false when it fails (or is missing).
inline bool sox(const std::string& arguments)
{
    return run("sox -q " + arguments);
}

inline std::vector<char> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// sox's own reading of a file: its samples as 16-bit, interleaved, without dither. Empty when
// sox cannot read it.
inline std::vector<int16_t> soxReading(const fs::path& file)
{
    const fs::path raw = file.string() + ".raw";
    std::vector<int16_t> samples;
    if (!sox("-D " + file.string() + " -t raw -e signed-integer -b 16 -L " + raw.string())) {
        return samples;
    }
    const std::vector<char> bytes = readBytes(raw);
    samples.resize(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i])
                                          | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    fs::remove(raw);
    return samples;
}

// The largest difference between two readings over the frames both hold.
inline int largestDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    int largest = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        largest = std::max(largest, std::abs(a[i] - b[i]));
    }
    return largest;
}

// ---- sound files other tools write ----------------------------------------------------------

// Two tones (440 Hz left, 660 Hz right in stereo) at half scale, 0.3 s, in the encoding that
// sox's output options give.
inline bool soxTones(const fs::path& path, const std::string& options, int channels = 2, int rate = 22050)
{
    return sox("-n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " " + options + " "
               + path.string() + " synth 0.3 sine 440 sine 660 vol 0.5");
}

// sox's tones as 32-bit floats times `gain`, in a WAVE_FORMAT_EXTENSIBLE file (sox writes
// float wave files with the plain float tag).
inline bool extensibleFloatTones(const fs::path& path, float gain)
{
    const fs::path raw = path.string() + ".f32";
    if (!soxTones(raw, "-t raw -e floating-point -b 32 -L")) {
        return false;
    }
    std::vector<char> bytes = readBytes(raw);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        float value = 0;
        std::memcpy(&value, &bytes[i], 4);
        value *= gain;
        std::memcpy(&bytes[i], &value, 4);
    }
    fs::remove(raw);
    writeExtensibleWav(path, 22050, 2, 32, true, bytes);
    return true;
}

// A VBR MP3 without a Xing header, whose first frame says little about its length.
inline bool vbrMp3WithoutHeader(const fs::path& path)
{
    const fs::path source = path.string() + ".wav";
    const bool made = sox("-n -r 44100 -c 1 " + source.string() + " synth 1 sine 300-3000 vol 0.5")
        && run("lame --quiet -V 4 -t " + source.string() + " " + path.string());
    fs::remove(source);
    return made;
}

// An Ogg Vorbis file cut short inside its audio pages, past its headers.
inline bool cutOgg(const fs::path& path)
{
    // Noise, so that the pages after the 4 KiB of headers hold most of the file.
    if (!sox("-R -n -r 44100 -c 1 " + path.string() + " synth 2 whitenoise vol 0.5")) {
        return false;
    }
    fs::resize_file(path, fs::file_size(path) * 7 / 10);
    return true;
}

// ---- damaged sound files ----------------------------------------------------------------------

// Files no reader takes, written into `dir`: empty, random bytes, a wave file whose header is
// wrong, one cut inside its header; each under a wave name (the wave reader's) and an MP3 name
// (the decoder's).
inline std::vector<fs::path> writeDamagedSoundFiles(const fs::path& dir)
{
    const fs::path tone = dir / "tone.wav.in";
    writeTone(tone, 0.1);
    std::vector<char> wrongHeader = readBytes(tone);
    std::memcpy(wrongHeader.data() + 8, "WAVX", 4);
    std::vector<char> cut = readBytes(tone);
    cut.resize(24);
    fs::remove(tone);
    std::vector<char> noise(4000);
    uint32_t seed = 12345;
    for (char& byte : noise) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 24);
    }
    const std::pair<const char*, std::vector<char>> contents[] = {
        {"empty", {}}, {"noise", noise}, {"header", wrongHeader}, {"cut", cut}};
    std::vector<fs::path> files;
    for (const auto& [name, bytes] : contents) {
        for (const char* extension : {".wav", ".mp3"}) {
            files.push_back(dir / (std::string(name) + extension));
            std::ofstream out(files.back(), std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }
    return files;
}

// ---- the captured output --------------------------------------------------------------------

struct Capture {
    std::vector<int16_t> left;
    std::vector<int16_t> right;
};

// Both channels of the finished capture (read once every engine writing it has ended).
inline Capture readCapture()
{
    Capture capture;
    std::unique_ptr<host::audio::AudioFile> file;
    if (host::audio::AudioFile::open(audioEnvironment().capture, &file) != 0) {
        return capture;
    }
    host::audio::StreamFormat format;
    file->fileDataFormat(&format);
    if (file->setClientFormat(host::audio::pcm16ClientFormat(format)) != 0) {
        return capture;
    }
    const uint32_t channels = format.channelsPerFrame;
    std::vector<int16_t> chunk(4096 * channels);
    for (;;) {
        uint32_t frames = 4096;
        if (file->read(&frames, chunk.data()) != 0 || frames == 0) {
            break;
        }
        for (uint32_t i = 0; i < frames; ++i) {
            capture.left.push_back(chunk[i * channels]);
            capture.right.push_back(chunk[i * channels + (channels > 1 ? 1 : 0)]);
        }
    }
    return capture;
}

// The left channel of the finished capture (call after AudioEngine::end()).
inline std::vector<int16_t> readCaptureLeft()
{
    return readCapture().left;
}

struct SoundRun {
    size_t begin;
    size_t end;
    size_t length() const { return end - begin; }
    double seconds() const { return static_cast<double>(length()) / kOutputRate; }
};

// The stretches of sound, joined across quiet spells shorter than minGap frames (a sine passes
// below any threshold near its zero crossings).
inline std::vector<SoundRun> soundRuns(const std::vector<int16_t>& samples, int threshold = 300, size_t minGap = 220)
{
    std::vector<SoundRun> runs;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < threshold) {
            continue;
        }
        if (!runs.empty() && i - runs.back().end < minGap) {
            runs.back().end = i + 1;
        } else {
            runs.push_back({i, i + 1});
        }
    }
    return runs;
}

// The frequency from the sign changes inside a run.
inline double zeroCrossingFrequency(const std::vector<int16_t>& samples, const SoundRun& run)
{
    int crossings = 0;
    size_t first = 0;
    size_t last = 0;
    for (size_t i = run.begin + 1; i < run.end; ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0)) {
            if (crossings == 0) {
                first = i;
            }
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) {
        return 0;
    }
    return (crossings - 1) / 2.0 / (static_cast<double>(last - first) / kOutputRate);
}

inline int peak(const std::vector<int16_t>& samples, const SoundRun& run)
{
    int best = 0;
    for (size_t i = run.begin; i < run.end; ++i) {
        best = std::max(best, std::abs(static_cast<int>(samples[i])));
    }
    return best;
}

} // namespace audiotest
