/*
 * Reads sound files through libsndfile as interleaved 16-bit samples. A caller opens a file, may
 * ask for its format and length, and must have a client format accepted before read delivers
 * anything. Calls return 0 on success and a status code otherwise.
 */
#include "host/AudioFile.h"

#include <sndfile.h>

#include <mutex>
#include <utility>

namespace host::audio {

namespace {

// A failed sf_open leaves its error in a process-wide slot; opens that may fail are made one
// at a time so that the status read afterwards is their own.
std::mutex s_openMutex;

} // namespace

// Owns the libsndfile handle, which the AudioFile destructor closes.
struct AudioFile::State {
    SNDFILE* file = nullptr;
    SF_INFO info{};
    bool clientFormatSet = false;
};

AudioFile::AudioFile(std::unique_ptr<State> state) : _state(std::move(state)) {}

AudioFile::~AudioFile()
{
    if (_state->file) {
        sf_close(_state->file);
    }
}

// On failure the caller's pointer is left as it was; on success whatever it held is replaced.
int AudioFile::open(const std::string& path, std::unique_ptr<AudioFile>* file)
{
    if (!file || path.empty()) {
        return kStatusBadArgument;
    }
    auto state = std::make_unique<State>();
    {
        std::lock_guard<std::mutex> lock(s_openMutex);
        state->file = sf_open(path.c_str(), SFM_READ, &state->info);
        if (!state->file) {
            const int status = sf_error(nullptr);
            // A failed open must not look like success, so an error code of 0 is replaced.
            return status != 0 ? status : kStatusBadArgument;
        }
    }
    file->reset(new AudioFile(std::move(state)));
    return 0;
}

int AudioFile::fileDataFormat(StreamFormat* format) const
{
    if (!format) {
        return kStatusBadArgument;
    }
    const SF_INFO& info = _state->info;
    // 16 also stands for formats without a case below, such as compressed ones.
    uint32_t bits = 16;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: bits = 8; break;
    case SF_FORMAT_PCM_24: bits = 24; break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: bits = 32; break;
    case SF_FORMAT_DOUBLE: bits = 64; break;
    default: break;
    }
    *format = StreamFormat{};
    format->sampleRate = info.samplerate;
    format->channelsPerFrame = static_cast<uint32_t>(info.channels);
    format->bitsPerChannel = bits;
    format->framesPerPacket = 1;
    // A stereo 24-bit file gives 24 / 8 * 2 = 6 bytes per frame.
    format->bytesPerFrame = bits / 8 * format->channelsPerFrame;
    format->bytesPerPacket = format->bytesPerFrame;
    return 0;
}

// Accepts only signed packed 16-bit samples at the file's own rate and channel count, so neither
// resampling nor mixing is ever needed. For stereo that means 4 bytes per frame and per packet. A
// refused format does not undo one accepted earlier.
int AudioFile::setClientFormat(const StreamFormat& format)
{
    const SF_INFO& info = _state->info;
    const bool matches = format.sampleRate == info.samplerate
        && format.channelsPerFrame == static_cast<uint32_t>(info.channels)
        && format.bitsPerChannel == 16 && format.formatFlags == kFormatFlagsSignedPacked
        && format.framesPerPacket == 1 && format.bytesPerFrame == 2 * format.channelsPerFrame
        && format.bytesPerPacket == format.bytesPerFrame;
    if (!matches) {
        return kStatusBadClientFormat;
    }
    _state->clientFormatSet = true;
    return 0;
}

int AudioFile::fileLengthFrames(int64_t* frames) const
{
    if (!frames) {
        return kStatusBadArgument;
    }
    *frames = _state->info.frames;
    return 0;
}

// frames carries the room in the buffer in and the count read out. The buffer needs one sample per
// channel for each frame: 1024 stereo frames take 2048. The end of the data shows as 0 frames with
// status 0.
int AudioFile::read(uint32_t* frames, int16_t* buffer)
{
    if (!frames || !buffer) {
        return kStatusBadArgument;
    }
    if (!_state->clientFormatSet) {
        *frames = 0;
        return kStatusBadClientFormat;
    }
    // libsndfile converts the file's own sample type to 16 bits here.
    const sf_count_t got = sf_readf_short(_state->file, buffer, static_cast<sf_count_t>(*frames));
    if (got < 0) {
        *frames = 0;
        return sf_error(_state->file);
    }
    *frames = static_cast<uint32_t>(got);
    // A short read that the decoder flags as an error is reported; the end of the data is not.
    const int status = got == 0 ? sf_error(_state->file) : 0;
    return status;
}

int AudioFile::seek(int64_t frame)
{
    // The length itself is a valid target: it is the end, where the next read gets 0 frames.
    if (frame < 0 || frame > _state->info.frames) {
        return kStatusInvalidSeek;
    }
    if (sf_seek(_state->file, static_cast<sf_count_t>(frame), SEEK_SET) < 0) {
        const int status = sf_error(_state->file);
        return status != 0 ? status : kStatusInvalidSeek;
    }
    return 0;
}

} // namespace host::audio
