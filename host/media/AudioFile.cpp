/*
 * Decodes audio files to 16-bit samples and gives access to the stored sample bytes of wave files.
 * Both classes open through libsndfile; AudioFile then passes MPEG audio to mpg123 and reads other
 * data as shorts, or as floats that it scales itself. An AudioFile reads on from its current
 * position and needs an accepted client format first, while a WaveFile seeks to the given byte on
 * each read. Sizes go in and come back through the same pointer, and a status is 0 on success,
 * otherwise a library code or one of the kStatus values.
 */
#include "host/media/AudioFile.h"

#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

namespace host::audio {

namespace {

// A failed sf_open leaves its error in a process-wide slot; opens that may fail are made one
// at a time so that the status read afterwards is their own.
std::mutex s_openMutex;

// Without the libraries' closing full stop, as the reason goes inside a line.
void setReason(std::string* reason, const char* text)
{
    // The reason is optional, so callers may pass null. Missing or empty library text still gives
    // a readable phrase.
    if (reason) {
        *reason = text && *text ? text : "no reason given";
        // The size test keeps a lone "." from becoming an empty reason.
        if (reason->size() > 1 && reason->back() == '.') {
            reason->pop_back();
        }
    }
}

// Why libsndfile would not open a file: its own words, but for an empty file, and for one named
// .mp3 whose contents it cannot make out, which libsndfile 1.2 says "does not exist or is not a
// regular file".
void setOpenFailureReason(std::string* reason, const std::string& path, const char* libraryWords)
{
    // The error_code overloads keep a failed look at the file from throwing out of an open that is
    // already reporting a failure.
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(path, error);
    if (regular && std::filesystem::file_size(path, error) == 0 && !error) {
        setReason(reason, "the file is empty");
    } else if (regular && libraryWords && std::strncmp(libraryWords, "File does not exist", 19) == 0) {
        // The file has just been found to exist, so the library's words would mislead. The
        // comparison covers the 19 characters of the prefix and ignores the rest of the sentence.
        setReason(reason, "Format not recognised");
    } else {
        setReason(reason, libraryWords);
    }
}

// An open libsndfile handle, closed with its owner.
struct SoundFile {
    // Null until an open succeeds, and null again once AudioFile::open has given the file to
    // mpg123; the destructor then has nothing to close.
    SNDFILE* file = nullptr;
    // Zeroed because sf_open, when reading, expects the format field to be 0 on entry.
    SF_INFO info{};

    SoundFile() = default;
    // Not copyable: two owners would close the same handle twice.
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    ~SoundFile()
    {
        if (file) {
            sf_close(file);
        }
    }

    // Returns 0 with `file` and `info` filled, or a status other than 0 with `file` null.
    int open(const std::string& path, std::string* reason)
    {
        if (path.empty()) {
            setReason(reason, "no path");
            return kStatusBadArgument;
        }
        std::lock_guard<std::mutex> lock(s_openMutex);
        file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file) {
            const int status = sf_error(nullptr);
            setOpenFailureReason(reason, path, sf_strerror(nullptr));
            // Callers test only for a status other than 0, so a failure that left no error code
            // must not return 0.
            return status != 0 ? status : kStatusBadArgument;
        }
        return 0;
    }
};

// Frames a scratch buffer of samples holds, whatever the channel count.
uint32_t scratchFrames(int channels)
{
    // The budget is 16384 samples: 16384 frames of mono, 8192 of stereo, 2730 of six channels. The
    // inner max prevents a division by zero, the outer one a buffer of no frames.
    return std::max<uint32_t>(1, 16384 / static_cast<uint32_t>(std::max(channels, 1)));
}

// Full scale is 1.0; louder samples are clipped rather than wrapped.
int16_t floatToPcm16(float value)
{
    // std::clamp passes NaN through, and NaN has no integer value to round to, so it becomes
    // silence first.
    if (std::isnan(value)) {
        return 0;
    }
    // 1.0 gives 32767, -1.0 gives -32767 and 2.0 is clipped to 32767; -32768 is not produced.
    return static_cast<int16_t>(std::lrint(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

// MPEG audio through mpg123 itself: libsndfile declares the length that the first frame
// suggests and stops there, which loses most of a VBR file without a Xing header. A scan of
// every frame gives the length the decoder reaches.
struct Mp3Stream {
    mpg123_handle* handle = nullptr;
    // Rate and channel count are fixed at open; read() compares later format changes with them.
    long rate = 0;
    int channels = 0;
    // Set when the stream ends or changes format, which makes further reads return no frames; a
    // successful seek clears it.
    bool ended = false;

    Mp3Stream() = default;
    Mp3Stream(const Mp3Stream&) = delete;
    Mp3Stream& operator=(const Mp3Stream&) = delete;
    ~Mp3Stream()
    {
        if (handle) {
            mpg123_close(handle);
            mpg123_delete(handle);
        }
    }

    // Prefers the handle's own error code, then the status passed in, then a general one, so that
    // a failure does not come back as MPG123_OK.
    int failure(int status) const
    {
        const int code = handle ? mpg123_errcode(handle) : status;
        return code != MPG123_OK ? code : (status != MPG123_OK ? status : kStatusBadArgument);
    }

    // Fills the rate, channel count and length of *info.
    int open(const std::string& path, SF_INFO* info, std::string* reason)
    {
        // mpg123_init is done once for the process, and call_once makes other threads that open a
        // file meanwhile wait for it.
        static std::once_flag initialised;
        std::call_once(initialised, [] { mpg123_init(); });
        int status = MPG123_OK;
        handle = mpg123_new(nullptr, &status);
        if (!handle) {
            setReason(reason, mpg123_plain_strerror(status));
            return failure(status);
        }
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        // 16-bit at the stream's own rate and channel count.
        mpg123_format_none(handle);
        // With all formats cleared above, only those enabled in this loop can come out: each rate
        // the library supports, mono or stereo, signed 16-bit. read() relies on the two-byte
        // samples.
        const long* rates = nullptr;
        size_t rateCount = 0;
        mpg123_rates(&rates, &rateCount);
        for (size_t i = 0; i < rateCount; ++i) {
            mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        }
        // The order matters: the format can be asked for only on an opened stream, and the scan
        // must come before mpg123_length, which may otherwise be an estimate. The first step to
        // fail leaves its code in `status` and skips the rest.
        int encoding = 0;
        if ((status = mpg123_open(handle, path.c_str())) != MPG123_OK
            || (status = mpg123_getformat(handle, &rate, &channels, &encoding)) != MPG123_OK
            || (status = mpg123_scan(handle)) != MPG123_OK) {
            setReason(reason, mpg123_strerror(handle));
            return failure(status);
        }
        // The length is in samples per channel, that is in frames. A negative value means it is
        // unknown and becomes 0, after which AudioFile::seek accepts only frame 0.
        const off_t length = mpg123_length(handle);
        info->samplerate = static_cast<int>(rate);
        info->channels = channels;
        info->frames = length > 0 ? static_cast<sf_count_t>(length) : 0;
        return 0;
    }

    // *frames holds the wanted count on entry and the decoded count on return. Fewer frames with
    // status 0 mean the end, a change of format, or an error after some data.
    int read(uint32_t* frames, int16_t* buffer)
    {
        // Two bytes per sample and channel: 1000 stereo frames are 4000 bytes.
        const size_t frameBytes = 2 * static_cast<size_t>(channels);
        const size_t wanted = *frames * frameBytes;
        auto* out = reinterpret_cast<unsigned char*>(buffer);
        size_t got = 0;
        int status = 0;
        while (got < wanted && !ended) {
            size_t done = 0;
            const int result = mpg123_read(handle, out + got, wanted - got, &done);
            got += done;
            if (result == MPG123_NEW_FORMAT) {
                // mpg123 can announce a format that is the one already known, so only a real
                // difference ends the stream.
                long newRate = 0;
                int newChannels = 0;
                int encoding = 0;
                mpg123_getformat(handle, &newRate, &newChannels, &encoding);
                // The frames after a change of rate or channels are not this file's format.
                ended = newRate != rate || newChannels != channels;
            } else if (result == MPG123_DONE || (result == MPG123_OK && done == 0)) {
                // A successful call that gives no bytes counts as the end too; otherwise this loop
                // would not finish.
                ended = true;
            } else if (result != MPG123_OK) {
                // Data decoded before the error is handed over with status 0; the error is
                // returned only when there is none.
                status = got == 0 ? failure(result) : 0;
                break;
            }
        }
        *frames = static_cast<uint32_t>(got / frameBytes);
        return status;
    }

    int seek(int64_t frame)
    {
        if (mpg123_seek(handle, static_cast<off_t>(frame), SEEK_SET) < 0) {
            return failure(MPG123_ERR);
        }
        // Without this, reads after a seek back from the end would still give nothing.
        ended = false;
        return 0;
    }
};

} // namespace

// Builds the one layout that setClientFormat accepts for a file of this rate and channel count.
// For stereo a frame is 4 bytes, and a packet is one frame.
StreamFormat pcm16ClientFormat(const StreamFormat& fileFormat)
{
    StreamFormat client;
    client.sampleRate = fileFormat.sampleRate;
    client.channelsPerFrame = fileFormat.channelsPerFrame;
    client.formatFlags = kFormatFlagsSignedPacked;
    client.framesPerPacket = 1;
    client.bitsPerChannel = 16;
    client.bytesPerFrame = 2 * fileFormat.channelsPerFrame;
    client.bytesPerPacket = client.bytesPerFrame;
    return client;
}

struct AudioFile::State : SoundFile {
    // Set by setClientFormat; read() refuses to decode before that.
    bool clientFormatSet = false;
    // Float data is read as floats and scaled here: libsndfile's own short reads of it give
    // only -1, 0 and 1, and its scaling option scales each file to its own peak.
    bool floatData = false;
    // Scratch space for readFloats, kept between calls so that its storage can be reused.
    std::vector<float> floats;
    // Set only for MPEG audio. `file` is null then, so read and seek must test this before
    // touching the libsndfile handle.
    std::unique_ptr<Mp3Stream> mp3;

    // Reads in chunks through the scratch buffer and converts each into its place in `buffer`. For
    // 20000 stereo frames the chunks are 8192, 8192 and 3616.
    int readFloats(uint32_t* frames, int16_t* buffer)
    {
        const auto channels = static_cast<size_t>(info.channels);
        const uint32_t chunk = scratchFrames(info.channels);
        floats.resize(chunk * channels);
        uint32_t done = 0;
        while (done < *frames) {
            const sf_count_t want = std::min(chunk, *frames - done);
            const sf_count_t got = sf_readf_float(file, floats.data(), want);
            if (got <= 0) {
                break;
            }
            int16_t* out = buffer + done * channels;
            for (size_t i = 0; i < static_cast<size_t>(got) * channels; ++i) {
                out[i] = floatToPcm16(floats[i]);
            }
            done += static_cast<uint32_t>(got);
            // A short chunk means the data has ended or failed, so there is no use in asking
            // again.
            if (got < want) {
                break;
            }
        }
        *frames = done;
        // The library's error is returned only when no frame was delivered; at the plain end of
        // the data it is 0.
        return done == 0 ? sf_error(file) : 0;
    }

    // libsndfile reports SF_COUNT_MAX when it cannot find the end (an Ogg cut short): the
    // length is then what decodes.
    int countFrames(std::string* reason)
    {
        // Decodes the whole file into a buffer that is thrown away, adding up the frames, so the
        // cost grows with the file's length.
        std::vector<short> scratch(scratchFrames(info.channels) * static_cast<size_t>(info.channels));
        const sf_count_t chunk = scratchFrames(info.channels);
        sf_count_t total = 0;
        sf_count_t got = 0;
        while ((got = sf_readf_short(file, scratch.data(), chunk)) > 0) {
            total += got;
        }
        // Counting leaves the position at the end; the first real read must start at frame 0.
        if (sf_seek(file, 0, SEEK_SET) < 0) {
            const int status = sf_error(file);
            setReason(reason, sf_strerror(file));
            return status != 0 ? status : kStatusInvalidSeek;
        }
        info.frames = total;
        return 0;
    }
};

AudioFile::AudioFile(std::unique_ptr<State> state) : _state(std::move(state)) {}

AudioFile::~AudioFile() = default;

// *file is replaced only on success; after a failure it still holds what it held before.
int AudioFile::open(const std::string& path, std::unique_ptr<AudioFile>* file, std::string* reason)
{
    if (!file) {
        setReason(reason, "nowhere to put the file");
        return kStatusBadArgument;
    }
    auto state = std::make_unique<State>();
    int status = state->open(path, reason);
    if (status != 0) {
        return status;
    }
    // libsndfile serves only to recognise MPEG audio here. Its handle is cleared after closing, or
    // the SoundFile destructor would close it a second time.
    if ((state->info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        sf_close(state->file);
        state->file = nullptr;
        state->mp3 = std::make_unique<Mp3Stream>();
        status = state->mp3->open(path, &state->info, reason);
    } else if (state->info.frames == SF_COUNT_MAX) {
        status = state->countFrames(reason);
    }
    if (status != 0) {
        return status;
    }
    // Mp3Stream::open rewrites only the rate, channels and length, so the format is still the one
    // libsndfile found.
    const int encoding = state->info.format & SF_FORMAT_SUBMASK;
    state->floatData = encoding == SF_FORMAT_FLOAT || encoding == SF_FORMAT_DOUBLE;
    file->reset(new AudioFile(std::move(state)));
    return 0;
}

int AudioFile::fileDataFormat(StreamFormat* format) const
{
    if (!format) {
        return kStatusBadArgument;
    }
    const SF_INFO& info = _state->info;
    // The width for 16-bit PCM and also for encodings not listed below, such as compressed ones,
    // which are described by what they decode to.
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
    // For 24-bit stereo this is 3 * 2 = 6 bytes.
    format->bytesPerFrame = bits / 8 * format->channelsPerFrame;
    format->bytesPerPacket = format->bytesPerFrame;
    return 0;
}

// Nothing here converts rate or channels, so only packed signed 16-bit at the file's own rate and
// channel count is accepted. A refused format leaves an earlier accepted one in force.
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

// `buffer` must have room for *frames times the channel count samples; on return *frames is the
// number of frames written, and 0 with status 0 is the end of the data.
int AudioFile::read(uint32_t* frames, int16_t* buffer)
{
    if (!frames || !buffer) {
        return kStatusBadArgument;
    }
    if (!_state->clientFormatSet) {
        *frames = 0;
        return kStatusBadClientFormat;
    }
    if (_state->mp3) {
        return _state->mp3->read(frames, buffer);
    }
    if (_state->floatData) {
        return _state->readFloats(frames, buffer);
    }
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
    // The position just past the last frame is allowed; a read from there finds the end.
    if (frame < 0 || frame > _state->info.frames) {
        return kStatusInvalidSeek;
    }
    if (_state->mp3) {
        return _state->mp3->seek(frame);
    }
    if (sf_seek(_state->file, static_cast<sf_count_t>(frame), SEEK_SET) < 0) {
        const int status = sf_error(_state->file);
        return status != 0 ? status : kStatusInvalidSeek;
    }
    return 0;
}

struct WaveFile::State : SoundFile {
    uint32_t bitsPerChannel = 0;
    // True for integer and float samples alike, false for compressed encodings. The byte methods
    // depend on it, since only then does a frame have a fixed size.
    bool linearPCM = false;
    uint32_t flags = 0;
};

WaveFile::WaveFile(std::unique_ptr<State> state) : _state(std::move(state)) {}

WaveFile::~WaveFile() = default;

// Accepts the wave containers only, then records how the samples are stored. As in
// AudioFile::open, *file changes only on success.
int WaveFile::open(const std::string& path, std::unique_ptr<WaveFile>* file, std::string* reason)
{
    if (!file) {
        setReason(reason, "nowhere to put the file");
        return kStatusBadArgument;
    }
    auto state = std::make_unique<State>();
    const int status = state->open(path, reason);
    if (status != 0) {
        return status;
    }
    const int major = state->info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64) {
        setReason(reason, "not a wave file");
        return kStatusUnsupportedFileType;
    }
    State& s = *state;
    s.linearPCM = true;
    s.flags = kFormatFlagIsPacked;
    switch (s.info.format & SF_FORMAT_SUBMASK) {
    // Wave files store 8-bit samples unsigned, so this case leaves the signed flag out.
    case SF_FORMAT_PCM_U8: s.bitsPerChannel = 8; break;
    case SF_FORMAT_PCM_S8: s.bitsPerChannel = 8; s.flags |= kFormatFlagIsSignedInteger; break;
    case SF_FORMAT_PCM_16: s.bitsPerChannel = 16; s.flags |= kFormatFlagIsSignedInteger; break;
    case SF_FORMAT_PCM_24: s.bitsPerChannel = 24; s.flags |= kFormatFlagIsSignedInteger; break;
    case SF_FORMAT_PCM_32: s.bitsPerChannel = 32; s.flags |= kFormatFlagIsSignedInteger; break;
    case SF_FORMAT_FLOAT: s.bitsPerChannel = 32; s.flags |= kFormatFlagIsFloat; break;
    case SF_FORMAT_DOUBLE: s.bitsPerChannel = 64; s.flags |= kFormatFlagIsFloat; break;
    // Still a successful open: the format and the encoding's name can be asked for, but the width
    // stays 0 and the byte methods refuse.
    default: s.linearPCM = false; s.flags = 0; break;
    }
    // readBytes returns the bytes as stored, without swapping, so the caller needs this flag to
    // interpret them.
    if (s.linearPCM && (s.info.format & SF_FORMAT_ENDMASK) == SF_ENDIAN_BIG) {
        s.flags |= kFormatFlagIsBigEndian;
    }
    file->reset(new WaveFile(std::move(state)));
    return 0;
}

int WaveFile::dataFormat(StreamFormat* format) const
{
    if (!format) {
        return kStatusBadArgument;
    }
    const State& s = *_state;
    *format = StreamFormat{};
    format->sampleRate = s.info.samplerate;
    format->channelsPerFrame = static_cast<uint32_t>(s.info.channels);
    // For a compressed encoding the ID, the flags and all the byte sizes come out as 0.
    format->formatID = s.linearPCM ? kFormatLinearPCM : 0;
    format->formatFlags = s.flags;
    format->bitsPerChannel = s.bitsPerChannel;
    format->framesPerPacket = 1;
    format->bytesPerFrame = s.bitsPerChannel / 8 * format->channelsPerFrame;
    format->bytesPerPacket = format->bytesPerFrame;
    return 0;
}

std::string WaveFile::encodingName() const
{
    const State& s = *_state;
    if (s.linearPCM) {
        const bool isFloat = (s.flags & kFormatFlagIsFloat) != 0;
        const bool bigEndian = (s.flags & kFormatFlagIsBigEndian) != 0;
        // Gives, for example, "16-bit PCM", "24-bit big-endian PCM" or "32-bit float".
        return std::to_string(s.bitsPerChannel) + "-bit " + (bigEndian ? "big-endian " : "")
            + (isFloat ? "float" : "PCM");
    }
    // The query takes the encoding in info.format and answers in info.name. It concerns the
    // library and not an open file, hence the null handle.
    SF_FORMAT_INFO info{};
    info.format = s.info.format & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) != 0 || !info.name) {
        return "an unknown encoding";
    }
    return info.name;
}

int WaveFile::audioDataByteCount(uint64_t* bytes) const
{
    if (!bytes) {
        return kStatusBadArgument;
    }
    if (!_state->linearPCM) {
        return kStatusUnsupportedDataFormat;
    }
    // Widened to 64 bits before multiplying, so long files do not overflow: 44100 frames of 16-bit
    // stereo are 44100 * 4 = 176400 bytes.
    const uint64_t frameBytes = _state->bitsPerChannel / 8 * static_cast<uint64_t>(_state->info.channels);
    *bytes = static_cast<uint64_t>(_state->info.frames) * frameBytes;
    return 0;
}

// Copies stored sample bytes, counted from the start of the audio data and not of the file. *bytes
// is the room in `buffer` on entry and the number of bytes copied on return.
int WaveFile::readBytes(int64_t startingByte, uint32_t* bytes, void* buffer)
{
    if (!bytes || !buffer || startingByte < 0) {
        return kStatusBadArgument;
    }
    if (!_state->linearPCM) {
        *bytes = 0;
        return kStatusUnsupportedDataFormat;
    }
    const int64_t frameBytes = _state->bitsPerChannel / 8 * static_cast<int64_t>(_state->info.channels);
    // sf_seek moves by whole frames, so the start must lie on one: with 4-byte frames byte 8 is
    // accepted and byte 6 refused. The first test also keeps the remainder from dividing by zero.
    if (frameBytes <= 0 || startingByte % frameBytes != 0) {
        *bytes = 0;
        return kStatusBadArgument;
    }
    const int64_t frame = startingByte / frameBytes;
    // A start exactly at the end passes and yields 0 bytes; only one beyond it is an error.
    if (frame > _state->info.frames) {
        *bytes = 0;
        return kStatusInvalidSeek;
    }
    if (sf_seek(_state->file, static_cast<sf_count_t>(frame), SEEK_SET) < 0) {
        *bytes = 0;
        return kStatusInvalidSeek;
    }
    // Rounded down to whole frames, as sf_read_raw requires: a request for 10 bytes with 4-byte
    // frames reads 8, and one for 3 reads nothing and still succeeds.
    const sf_count_t wanted = *bytes / frameBytes * frameBytes;
    const sf_count_t got = wanted > 0 ? sf_read_raw(_state->file, buffer, wanted) : 0;
    if (got < 0) {
        *bytes = 0;
        return sf_error(_state->file);
    }
    *bytes = static_cast<uint32_t>(got);
    return 0;
}

} // namespace host::audio
