#pragma once

#include <AL/al.h>

#include <memory>
#include <string>

namespace kite {

// A whole sound file as OpenAL takes it.
struct CDSoundData {
    std::unique_ptr<unsigned char[]> data;
    ALsizei size = 0;
    ALenum format = 0;
    ALsizei freq = 0;
};

// By extension: ".wav" (any case) through readWaveSoundFile, anything else decoded.
// False when the file cannot be read. [any thread]
bool readSoundFileForOpenAL(const std::string& path, CDSoundData* sound);
// Little-endian linear PCM of one or two channels and 8 or 16 bits, bytes as stored.
bool readWaveSoundFile(const std::string& path, CDSoundData* sound);
// Any file the decoder reads, of one or two channels, as 16-bit PCM.
bool readDecodedSoundFile(const std::string& path, CDSoundData* sound);

} // namespace kite
