#include "audio/ios/CDSoundDataLoader.h"

#include "foundation/Log.h"
#include "host/media/AudioFile.h"

#include <cctype>
#include <climits>
#include <new>
#include <string>

namespace kite {

namespace {

bool hasWaveExtension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return false;
    }
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension == "wav";
}

// Zeroed; null when the size does not fit OpenAL's sizes or the memory is not there.
std::unique_ptr<unsigned char[]> allocateSoundData(uint64_t bytes)
{
    if (bytes == 0 || bytes > static_cast<uint64_t>(INT_MAX)) {
        return nullptr;
    }
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[bytes]());
}

} // namespace

bool readSoundFileForOpenAL(const std::string& path, CDSoundData* sound)
{
    return hasWaveExtension(path) ? readWaveSoundFile(path, sound) : readDecodedSoundFile(path, sound);
}

bool readWaveSoundFile(const std::string& path, CDSoundData* sound)
{
    std::unique_ptr<host::audio::WaveFile> file;
    if (!sound || host::audio::WaveFile::open(path, &file) != 0) {
        return false;
    }
    host::audio::StreamFormat format;
    if (file->dataFormat(&format) != 0) {
        return false;
    }
    const bool bigEndian = (format.formatFlags & host::audio::kFormatFlagIsBigEndian) != 0;
    const bool twoChannelsAtMost = format.channelsPerFrame >= 1 && format.channelsPerFrame <= 2;
    if (format.formatID != host::audio::kFormatLinearPCM || bigEndian || !twoChannelsAtMost
        || (format.bitsPerChannel != 8 && format.bitsPerChannel != 16)) {
        std::string encoding = file->encodingName();
        if (!twoChannelsAtMost) {
            encoding += " in " + std::to_string(format.channelsPerFrame) + " channels";
        }
        // The audio engine plays these files, so a caller would not know why this one is silent.
        log("E/CDSoundDataLoader: %s is not loaded: its wave data is %s; only 8- and 16-bit little-endian PCM, "
            "mono or stereo, is read",
            path.c_str(), encoding.c_str());
        return false;
    }
    uint64_t byteCount = 0;
    if (file->audioDataByteCount(&byteCount) != 0) {
        return false;
    }
    auto data = allocateSoundData(byteCount);
    if (!data) {
        return false;
    }
    auto bytes = static_cast<uint32_t>(byteCount);
    if (file->readBytes(0, &bytes, data.get()) != 0) {
        return false;
    }
    sound->data = std::move(data);
    sound->size = static_cast<ALsizei>(byteCount);
    sound->format = AL_FORMAT_MONO8 + (format.channelsPerFrame > 1 ? 2 : 0) + (format.bitsPerChannel == 16 ? 1 : 0);
    sound->freq = static_cast<ALsizei>(format.sampleRate);
    return true;
}

bool readDecodedSoundFile(const std::string& path, CDSoundData* sound)
{
    std::unique_ptr<host::audio::AudioFile> file;
    if (!sound || host::audio::AudioFile::open(path, &file) != 0) {
        return false;
    }
    host::audio::StreamFormat format;
    if (file->fileDataFormat(&format) != 0 || format.channelsPerFrame < 1 || format.channelsPerFrame > 2) {
        return false;
    }
    const host::audio::StreamFormat client = host::audio::pcm16ClientFormat(format);
    int64_t frames = 0;
    if (file->setClientFormat(client) != 0 || file->fileLengthFrames(&frames) != 0 || frames <= 0) {
        return false;
    }
    const uint64_t byteCount = static_cast<uint64_t>(frames) * client.bytesPerFrame;
    auto data = allocateSoundData(byteCount);
    if (!data) {
        return false;
    }
    auto framesRead = static_cast<uint32_t>(frames);
    if (file->read(&framesRead, reinterpret_cast<int16_t*>(data.get())) != 0) {
        return false;
    }
    sound->data = std::move(data);
    sound->size = static_cast<ALsizei>(byteCount);
    sound->format = format.channelsPerFrame < 2 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    sound->freq = static_cast<ALsizei>(format.sampleRate);
    return true;
}

} // namespace kite
