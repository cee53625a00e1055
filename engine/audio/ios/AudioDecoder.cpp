/*
 * Opens a sound file through the host's audio file interface and hands out its frames as 16-bit
 * PCM. A successful open has to come before read, readFull or seek; it fixes the output layout and
 * the frame count that callers size their buffers by. Every failure inside open goes through
 * clear, so a decoder is either fully open or back to zeros.
 */
#include "audio/ios/AudioDecoder.h"

#include "foundation/Log.h"

#include <cstring>
#include <string>

namespace kite::experimental {

AudioDecoder::AudioDecoder() = default;

AudioDecoder::~AudioDecoder()
{
    close();
}

// Dropping the file object releases the file. The figures go with it, so the getters report 0
// until the next successful open.
void AudioDecoder::clear()
{
    _extRef.reset();
    _isOpened = false;
    _totalFrames = 0;
    _bytesPerFrame = 0;
    _sampleRate = 0;
    _channelCount = 0;
}

bool AudioDecoder::open(const char* path)
{
    // Lets one decoder be opened repeatedly: the previous file and its figures are dropped even
    // when the new path turns out to be invalid.
    close();
    if (path == nullptr || std::strlen(path) == 0) {
        log("E/AudioDecoder (57): (path == nullptr || strlen(path) == 0) failed, message: Invalid path!");
        return false;
    }
    std::string reason;
    int status = host::audio::AudioFile::open(path, &_extRef, &reason);
    if (status != 0) {
        log("E/AudioDecoder (65): (status != noErr) failed, message: ExtAudioFileOpenURL FAILED, Error = %d (%s): %s",
            status, reason.c_str(), path);
        clear();
        return false;
    }

    host::audio::StreamFormat fileFormat;
    status = _extRef->fileDataFormat(&fileFormat);
    if (status != 0) {
        log("E/AudioDecoder (72): (status != noErr) failed, message: "
            "ExtAudioFileGetProperty(kExtAudioFileProperty_FileDataFormat) FAILED, Error = %d",
            status);
        clear();
        return false;
    }
    if (fileFormat.channelsPerFrame > 2) {
        log("E/AudioDecoder (73): (fileFormat.mChannelsPerFrame > 2) failed, message: Unsupported Format, "
            "channel count is greater than stereo!");
        clear();
        return false;
    }

    _outputFormat = host::audio::pcm16ClientFormat(fileFormat);
    _sampleRate = static_cast<uint32_t>(fileFormat.sampleRate);
    _channelCount = fileFormat.channelsPerFrame;
    // Taken from the output format and not the file's own, because callers use it for offsets into
    // the decoded samples. A compressed file's frame size would not fit there.
    _bytesPerFrame = _outputFormat.bytesPerFrame;
    status = _extRef->setClientFormat(_outputFormat);
    if (status != 0) {
        log("E/AudioDecoder (92): (status != noErr) failed, message: ExtAudioFileSetProperty FAILED, Error = %d",
            status);
        clear();
        return false;
    }

    // Kept in 64 bits until both ends of the range are checked. Narrowing first could turn an
    // oversized length into a plausible small one.
    int64_t totalFrames = 0;
    status = _extRef->fileLengthFrames(&totalFrames);
    if (status != 0) {
        log("E/AudioDecoder (98): (status != noErr) failed, message: "
            "ExtAudioFileGetProperty(kExtAudioFileProperty_FileLengthFrames) FAILED, Error = %d",
            status);
        clear();
        return false;
    }
    if (totalFrames <= 0) {
        log("E/AudioDecoder (99): (totalFrames <= 0) failed, message: Total frames is 0, it's an invalid audio "
            "file: %s",
            path);
        clear();
        return false;
    }
    // Frame counts and indices are 32-bit, with the top value meaning "invalid".
    if (totalFrames >= static_cast<int64_t>(INVALID_FRAME_INDEX)) {
        log("E/AudioDecoder: too many frames (%lld) in %s", static_cast<long long>(totalFrames), path);
        clear();
        return false;
    }
    // From 1 to 4294967294, so the count cannot be mistaken for INVALID_FRAME_INDEX.
    _totalFrames = static_cast<uint32_t>(totalFrames);
    // Set after the last check, so read and seek refuse a decoder whose open did not complete.
    _isOpened = true;
    return true;
}

uint32_t AudioDecoder::read(uint32_t framesToRead, char* pcmBuf)
{
    if (!isOpened()) {
        log("E/AudioDecoder (136): (!isOpened()) failed, message: decoder isn't openned");
        return 0;
    }
    if (framesToRead == INVALID_FRAME_INDEX) {
        log("E/AudioDecoder (137): (framesToRead == INVALID_FRAME_INDEX) failed, message: frameToRead is "
            "INVALID_FRAME_INDEX");
        return 0;
    }
    if (framesToRead == 0) {
        log("E/AudioDecoder (138): (framesToRead == 0) failed, message: frameToRead is 0");
        return 0;
    }
    if (pcmBuf == nullptr) {
        log("E/AudioDecoder (139): (pcmBuf == nullptr) failed, message: pcmBuf is nullptr");
        return 0;
    }
    // Passed in as the number wanted and overwritten with the number delivered, which may be
    // smaller. A caller that needs the full amount has to loop, as readFull does.
    uint32_t frames = framesToRead;
    const int status = _extRef->read(&frames, reinterpret_cast<int16_t*>(pcmBuf));
    if (status != 0) {
        return 0;
    }
    return frames;
}

uint32_t AudioDecoder::readFull(uint32_t framesToRead, char* pcmBuf)
{
    // Unusable arguments go to read, which logs them and returns 0; this also keeps the memset
    // below away from a null buffer.
    if (framesToRead == 0 || framesToRead == INVALID_FRAME_INDEX || pcmBuf == nullptr) {
        return read(framesToRead, pcmBuf);
    }
    uint32_t framesRead = 0;
    while (framesRead < framesToRead) {
        const uint32_t got = read(framesToRead - framesRead,
                                  pcmBuf + static_cast<size_t>(framesRead) * _bytesPerFrame);
        if (got == 0) {
            break;
        }
        framesRead += got;
    }
    // If 2205 stereo frames were asked for and 2000 arrived, the last 205 are zeroed: 820 bytes
    // starting at byte 8000.
    if (framesRead < framesToRead) {
        std::memset(pcmBuf + static_cast<size_t>(framesRead) * _bytesPerFrame, 0,
                    static_cast<size_t>(framesToRead - framesRead) * _bytesPerFrame);
    }
    return framesRead;
}

// Moves the position from which the next read continues. The offset is not compared with the total
// here; the file's own status decides the result.
bool AudioDecoder::seek(uint32_t frameOffset)
{
    if (!isOpened()) {
        log("E/AudioDecoder (179): (!isOpened()) failed, message: decoder isn't openned");
        return false;
    }
    if (frameOffset == INVALID_FRAME_INDEX) {
        log("E/AudioDecoder (180): (frameOffset == INVALID_FRAME_INDEX) failed, message: frameIndex is "
            "INVALID_FRAME_INDEX");
        return false;
    }
    return _extRef->seek(frameOffset) == 0;
}

// Does nothing when no file is held, so the destructor can call it after an explicit close.
void AudioDecoder::close()
{
    if (_extRef) {
        clear();
    }
}

} // namespace kite::experimental
