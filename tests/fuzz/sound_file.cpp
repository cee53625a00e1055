// Sound files as preloading reads them: the input written as a file of one of the kinds the
// decoder takes (MP3, WAV, CAF, AIFF, FLAC, Ogg; the leading bytes pick the name, so a mutated
// seed keeps its own), read by the audio cache's task (decoded whole up to a mebibyte, the first
// streamed chunks above it) over OpenAL's null device, then sought and read on as a streaming
// player's refill thread does.
#include "ScratchFile.h"

#include "audio/ios/AudioCache.h"
#include "audio/ios/AudioDecoder.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Headers may declare rates and lengths far beyond the fuzzer's memory limit. Requests over
// 32 MB fail as they would on a small device (the cache then logs and gives up) instead of
// counting as the fuzzer's out-of-memory crash.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=32";
}

namespace {

// By the leading bytes of each kind; anything else by the first byte.
const std::string& pathFor(const uint8_t* data, size_t size)
{
    static const std::string paths[] = {fuzzscratch::file("sound.mp3"), fuzzscratch::file("sound.wav"),
                                        fuzzscratch::file("sound.caf"), fuzzscratch::file("sound.aiff"),
                                        fuzzscratch::file("sound.flac"), fuzzscratch::file("sound.ogg")};
    const auto starts = [&](const char* magic) { return size >= 4 && std::memcmp(data, magic, 4) == 0; };
    if (size >= 3 && (std::memcmp(data, "ID3", 3) == 0 || (data[0] == 0xFF && (data[1] & 0xE0) == 0xE0))) {
        return paths[0];
    }
    if (starts("RIFF") || starts("RF64")) {
        return paths[1];
    }
    if (starts("caff")) {
        return paths[2];
    }
    if (starts("FORM")) {
        return paths[3];
    }
    if (starts("fLaC")) {
        return paths[4];
    }
    if (starts("OggS")) {
        return paths[5];
    }
    return paths[size ? data[0] % 6 : 0];
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every refusal logs a line; libFuzzer reports on stderr.
    FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    setenv("ALSOFT_DRIVERS", "null", 1);
    static ALCdevice* device = alcOpenDevice(nullptr);
    static ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    alcMakeContextCurrent(context);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = pathFor(data, size);
    fuzzscratch::write(path, data, size);
    {
        kite::experimental::AudioCache cache;
        cache.setFileFullPath(path);
        cache.readDataTask(cache.getId());
    }
    // A streaming player goes on past the three cached chunks of 0.05 s and loops back at the end.
    kite::experimental::AudioDecoder decoder;
    if (decoder.open(path.c_str())) {
        const uint32_t chunkFrames = std::clamp<uint32_t>(decoder.getSampleRate() / 20, 1, 8192);
        std::vector<char> chunk(static_cast<size_t>(chunkFrames) * decoder.getBytesPerFrame());
        decoder.seek(std::min(chunkFrames * 3, decoder.getTotalFrames()));
        for (int i = 0; i < 2; ++i) {
            if (decoder.readFull(chunkFrames, chunk.data()) == 0) {
                decoder.seek(0);
            }
        }
    }
    return 0;
}
