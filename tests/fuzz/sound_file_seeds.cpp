// Writes tiny sound files of every kind the decoder takes into the directory argv[1], with
// libsndfile: WAV (mono 16-bit, stereo 8-bit), CAF, AIFF, FLAC and MP3 (where libsndfile can
// encode it), a few hundred frames of a tone each, and a FLAC that declares a million frames
// (past the size the cache decodes whole, so it is streamed).
#include "SeedFiles.h"

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool writeSound(const std::string& path, int format, int channels, int rate, int frames)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    std::vector<short> samples(static_cast<size_t>(frames) * channels);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<short>(12000 * std::sin(0.2 * static_cast<double>(i / channels)));
    }
    const bool whole = sf_writef_short(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && whole;
}

// The same FLAC with another total in its stream information (36 bits from byte 21).
bool writeDeclaredLength(const std::string& dir, const std::string& from, const std::string& to, uint64_t frames)
{
    std::ifstream in(dir + "/" + from, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 26 || std::string(bytes.begin(), bytes.begin() + 4) != "fLaC") {
        return false;
    }
    bytes[21] = static_cast<unsigned char>((bytes[21] & 0xF0) | ((frames >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i) {
        bytes[22 + i] = static_cast<unsigned char>(frames >> (24 - 8 * i));
    }
    return seedfiles::write(dir, to, bytes);
}

} // namespace

int main(int argc, char** argv)
{
    const char* dir = seedfiles::directory(argc, argv);
    if (!dir) {
        return 1;
    }
    const std::string d = dir;
    bool ok = writeSound(d + "/mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 200);
    ok &= writeSound(d + "/stereo8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 11025, 200);
    ok &= writeSound(d + "/tone.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 1, 8000, 200);
    ok &= writeSound(d + "/tone.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 8000, 200);
    ok &= writeSound(d + "/tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000, 400);
    ok &= writeDeclaredLength(d, "tone.flac", "long.flac", 1000000);
    // Builds of libsndfile without an MP3 encoder write no MP3 seed.
    writeSound(d + "/tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 8000, 1152);
    return ok ? 0 : 1;
}
