/*
 * Reads a whole sound file into memory in a form alBufferData accepts. The extension picks the
 * path: wave files are checked and their bytes taken as stored, other files go through a decoder
 * set to 16-bit PCM. Both paths open the file, check the format, size the buffer, read, and fill
 * the caller's struct last, so a false return leaves that struct untouched. Apart from a null
 * struct pointer, a refusal logs one line.
 */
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
    // A dot in a folder name does not count: "/a.wav/theme" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return false;
    }
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) {
        // tolower takes unsigned char values; a negative char from a non-ASCII name would be
        // undefined behaviour.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension == "wav";
}

// A refused sound plays as silence, so each refusal says which file and why, in one line.
bool refuse(const std::string& path, const std::string& reason)
{
    log("E/CDSoundDataLoader: %s is not loaded: %s", path.c_str(), reason.c_str());
    return false;
}

// Zeroed; null, with the line, when there is nothing, when the size does not fit OpenAL's sizes
// or when the memory is not there.
std::unique_ptr<unsigned char[]> allocateSoundData(const std::string& path, uint64_t bytes)
{
    if (bytes == 0) {
        refuse(path, "it holds no sound");
        return nullptr;
    }
    std::unique_ptr<unsigned char[]> data;
    // ALsizei is a signed 32-bit int. A larger size and a failed allocation both leave data null
    // and share one message.
    if (bytes <= static_cast<uint64_t>(INT_MAX)) {
        data.reset(new (std::nothrow) unsigned char[bytes]());
    }
    if (!data) {
        refuse(path, "its " + std::to_string(bytes) + " bytes of sound are more than can be loaded");
    }
    return data;
}

} // namespace

bool readSoundFileForOpenAL(const std::string& path, CDSoundData* sound)
{
    // The name alone decides; the contents are not looked at.
    return hasWaveExtension(path) ? readWaveSoundFile(path, sound) : readDecodedSoundFile(path, sound);
}

bool readWaveSoundFile(const std::string& path, CDSoundData* sound)
{
    if (!sound) {
        return false;
    }
    std::unique_ptr<host::audio::WaveFile> file;
    std::string reason;
    if (const int status = host::audio::WaveFile::open(path, &file, &reason); status != 0) {
        return refuse(path, "the wave reader cannot open it (" + reason + ", error " + std::to_string(status) + ")");
    }
    host::audio::StreamFormat format;
    if (const int status = file->dataFormat(&format); status != 0) {
        return refuse(path, "its wave format cannot be read (error " + std::to_string(status) + ")");
    }
    // The bytes go to OpenAL unswapped, so big-endian data is refused rather than converted.
    const bool bigEndian = (format.formatFlags & host::audio::kFormatFlagIsBigEndian) != 0;
    const bool twoChannelsAtMost = format.channelsPerFrame >= 1 && format.channelsPerFrame <= 2;
    if (format.formatID != host::audio::kFormatLinearPCM || bigEndian || !twoChannelsAtMost
        || (format.bitsPerChannel != 8 && format.bitsPerChannel != 16)) {
        std::string encoding = file->encodingName();
        if (!twoChannelsAtMost) {
            encoding += " in " + std::to_string(format.channelsPerFrame) + " channels";
        }
        return refuse(path, "its wave data is " + encoding
                                + "; only 8- and 16-bit little-endian PCM, mono or stereo, is read");
    }
    uint64_t byteCount = 0;
    if (const int status = file->audioDataByteCount(&byteCount); status != 0) {
        return refuse(path, "the size of its wave data cannot be read (error " + std::to_string(status) + ")");
    }
    auto data = allocateSoundData(path, byteCount);
    if (!data) {
        return false;
    }
    // Cannot cut the value: allocateSoundData refused sizes above INT_MAX.
    auto bytes = static_cast<uint32_t>(byteCount);
    if (const int status = file->readBytes(0, &bytes, data.get()); status != 0) {
        return refuse(path, "its wave data cannot be read (error " + std::to_string(status) + ")");
    }
    sound->data = std::move(data);
    sound->size = static_cast<ALsizei>(byteCount);
    // The AL formats follow one another from 0x1100: mono 8, mono 16, stereo 8, stereo 16. Stereo
    // with 16 bits is 0x1100 + 2 + 1 = 0x1103.
    sound->format = AL_FORMAT_MONO8 + (format.channelsPerFrame > 1 ? 2 : 0) + (format.bitsPerChannel == 16 ? 1 : 0);
    sound->freq = static_cast<ALsizei>(format.sampleRate);
    return true;
}

bool readDecodedSoundFile(const std::string& path, CDSoundData* sound)
{
    if (!sound) {
        return false;
    }
    std::unique_ptr<host::audio::AudioFile> file;
    std::string reason;
    if (const int status = host::audio::AudioFile::open(path, &file, &reason); status != 0) {
        return refuse(path, "the decoder cannot open it (" + reason + ", error " + std::to_string(status) + ")");
    }
    host::audio::StreamFormat format;
    if (const int status = file->fileDataFormat(&format); status != 0) {
        return refuse(path, "its format cannot be read (error " + std::to_string(status) + ")");
    }
    if (format.channelsPerFrame < 1 || format.channelsPerFrame > 2) {
        return refuse(path, "it has " + std::to_string(format.channelsPerFrame)
                                + " channels; only mono or stereo is read");
    }
    // The decoder is told this format before the read, and the size below is counted in its
    // frames, not the file's.
    const host::audio::StreamFormat client = host::audio::pcm16ClientFormat(format);
    if (const int status = file->setClientFormat(client); status != 0) {
        return refuse(path, "it cannot be decoded to 16-bit PCM (error " + std::to_string(status) + ")");
    }
    int64_t frames = 0;
    if (const int status = file->fileLengthFrames(&frames); status != 0) {
        return refuse(path, "its length cannot be read (error " + std::to_string(status) + ")");
    }
    // 44100 stereo frames of 4 bytes make 176400 bytes. A length of zero or below becomes 0 bytes,
    // which allocateSoundData refuses; cast directly, a negative one would turn huge.
    const uint64_t byteCount = frames > 0 ? static_cast<uint64_t>(frames) * client.bytesPerFrame : 0;
    auto data = allocateSoundData(path, byteCount);
    if (!data) {
        return false;
    }
    // Fits: the byte count passed the INT_MAX limit, and there are no more frames than bytes.
    auto framesRead = static_cast<uint32_t>(frames);
    if (const int status = file->read(&framesRead, reinterpret_cast<int16_t*>(data.get())); status != 0) {
        return refuse(path, "its sound cannot be decoded (error " + std::to_string(status) + ")");
    }
    sound->data = std::move(data);
    sound->size = static_cast<ALsizei>(byteCount);
    // The samples are 16-bit by now whatever the file held, so just the channel count matters.
    sound->format = format.channelsPerFrame < 2 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    sound->freq = static_cast<ALsizei>(format.sampleRate);
    return true;
}

} // namespace kite
