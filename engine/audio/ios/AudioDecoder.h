#pragma once

#include "host/media/AudioFile.h"

#include <cstdint>
#include <memory>

namespace kite::experimental {

// Reads a sound file as 16-bit signed interleaved PCM, mono or stereo, at the file's own rate.
// One instance per thread.
class AudioDecoder {
public:
    static constexpr uint32_t INVALID_FRAME_INDEX = UINT32_MAX;

    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    bool open(const char* path);
    void close();
    bool isOpened() const { return _isOpened; }

    // One read request; the frames delivered, 0 on an error or at the end.
    uint32_t read(uint32_t framesToRead, char* pcmBuf);
    // Reads until `framesToRead` frames arrived or a read gives none; the frames still missing
    // are zeroed. Returns the frames actually read.
    uint32_t readFull(uint32_t framesToRead, char* pcmBuf);
    bool seek(uint32_t frameOffset);

    uint32_t getTotalFrames() const { return _totalFrames; }
    uint32_t getBytesPerFrame() const { return _bytesPerFrame; }
    uint32_t getSampleRate() const { return _sampleRate; }
    uint32_t getChannelCount() const { return _channelCount; }

private:
    void clear();

    bool _isOpened = false;
    std::unique_ptr<host::audio::AudioFile> _extRef;
    uint32_t _totalFrames = 0;
    uint32_t _bytesPerFrame = 0;
    uint32_t _sampleRate = 0;
    uint32_t _channelCount = 0;
    host::audio::StreamFormat _outputFormat;
};

} // namespace kite::experimental
