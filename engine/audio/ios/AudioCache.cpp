/*
 * Decodes one sound file on a loader thread and reports the outcome to those waiting for it.
 * readDataTask opens the decoder, picks the whole-file or the streamed path by decoded size,
 * settles the state as READY or FAILED, and then runs the play callbacks and posts the load
 * callbacks. The state is stored before the callback mutex is taken, so a play callback added
 * meanwhile is either in the list or answered at once. The destructor raises a shared flag that
 * the whole-file loops poll, and waits for the task to finish or to be declared skipped.
 */
#include "audio/ios/AudioCache.h"

#include "audio/ios/AudioDecoder.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kite::experimental {

namespace {

// Incremented before use, so the first cache gets id 1.
std::atomic<unsigned int> s_nextCacheId{0};

// Compressed files may hold a little more than they declare (encoder padding); more than a
// second past the declared end is taken as a damaged length and not read.
constexpr double kMaxTrailingSeconds = 1.0;

// alBufferData takes the size as an ALsizei.
constexpr uint64_t kMaxBufferBytes = static_cast<uint64_t>(INT_MAX);

} // namespace

AudioCache::AudioCache()
    : _isDestroyed(std::make_shared<std::atomic<bool>>(false)), _id(++s_nextCacheId)
{
}

AudioCache::~AudioCache()
{
    // Raised before the wait: the whole-file loops test it between chunks and give up, which keeps
    // the polling below short. A task that will not run sets the skip flag instead, and without
    // that the loop would not end.
    _isDestroyed->store(true);
    while (!_isLoadingFinished.load()) {
        if (_isSkipReadDataTask.load()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A read task still inside finishes first.
    std::lock_guard<std::mutex> lock(_readDataTaskMutex);
    if (_state.load() == State::READY) {
        // A streamed cache is READY without an OpenAL buffer, so the state alone does not tell
        // whether there is one to delete.
        if (_alBufferId != INVALID_AL_BUFFER_ID && alIsBuffer(_alBufferId)) {
            alDeleteBuffers(1, &_alBufferId);
            _alBufferId = INVALID_AL_BUFFER_ID;
        }
    } else {
        log("W/AudioCache (144): AudioCache (%p), id=%u, buffer isn't ready, state=%d", static_cast<void*>(this),
            _id, static_cast<int>(_state.load()));
    }
    // Non-zero only after the streamed path was taken. If an allocation failed part way, the
    // remaining pointers are still null and free accepts them.
    if (_queBufferFrames > 0) {
        for (char*& buffer : _queBuffers) {
            std::free(buffer);
            buffer = nullptr;
        }
    }
}

void AudioCache::readDataTask(unsigned int /*selfId*/)
{
    std::lock_guard<std::mutex> lock(_readDataTaskMutex);
    _state.store(State::LOADING);

    AudioDecoder decoder;
    if (decoder.open(_fileFullPath.c_str())) {
        // Computed in 64 bits, as frames times bytes can exceed 32. With 16-bit stereo at 4 bytes
        // per frame, 262144 frames make exactly 1048576 bytes and still load whole, about 5.9 s at
        // 44100 Hz; one frame more is streamed.
        const uint64_t totalBytes = static_cast<uint64_t>(decoder.getTotalFrames()) * decoder.getBytesPerFrame();
        _format = decoder.getChannelCount() > 1 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
        _sampleRate = static_cast<int>(decoder.getSampleRate());
        if (totalBytes > PCMDATA_CACHEMAXSIZE) {
            readStreamedStart(decoder);
        } else {
            readWholeFile(decoder);
        }
    }

    // alBufferData has copied the samples by now, so this block is no longer needed. It also frees
    // what a failed or abandoned whole-file read left behind; on the streamed path the pointer is
    // null.
    std::free(_pcmData);
    _pcmData = nullptr;
    decoder.close();
    // The helpers' return values are not used; whatever did not reach READY, a failed open
    // included, becomes FAILED here. The buffer exists at this point if it was generated but could
    // not be filled.
    if (_state.load() != State::READY) {
        _state.store(State::FAILED);
        if (_alBufferId != INVALID_AL_BUFFER_ID) {
            alDeleteBuffers(1, &_alBufferId);
            _alBufferId = INVALID_AL_BUFFER_ID;
        }
    }
    invokingPlayCallbacks();
    invokingLoadCallbacks();
    // Stored last and with the task mutex still held: a destructor that sees it then blocks on
    // that mutex until this function has left.
    _isLoadingFinished.store(true);
}

// Fills the three starting chunks and leaves the rest of the file to the player. At 44100 Hz a
// chunk is 2205 frames, or 8820 bytes in 16-bit stereo, so the three cover 0.15 s.
bool AudioCache::readStreamedStart(AudioDecoder& decoder)
{
    _queBufferFrames = static_cast<uint32_t>(decoder.getSampleRate() * QUEUEBUFFER_TIME_STEP);
    // Rates below 20 Hz truncate to zero frames, which would give empty buffers.
    if (_queBufferFrames == 0) {
        log("E/AudioCache (284): (_queBufferFrames == 0) failed, message: _queBufferFrames == 0");
        return false;
    }
    const uint64_t queBufferBytes = static_cast<uint64_t>(_queBufferFrames) * decoder.getBytesPerFrame();
    if (queBufferBytes > kMaxBufferBytes) {
        log("E/AudioCache: queue buffer of %llu bytes refused", static_cast<unsigned long long>(queBufferBytes));
        _queBufferFrames = 0;
        return false;
    }
    for (int index = 0; index < QUEUEBUFFER_NUM; ++index) {
        _queBuffers[index] = static_cast<char*>(std::calloc(1, static_cast<size_t>(queBufferBytes)));
        if (!_queBuffers[index]) {
            log("E/AudioCache: out of memory for the queue buffers of %s", _fileFullPath.c_str());
            return false;
        }
        // The narrowing holds because the size was checked against INT_MAX above.
        _queBufferSize[index] = static_cast<int>(queBufferBytes);
        // A short read needs no handling here, since readFull pads the chunk with silence.
        decoder.readFull(_queBufferFrames, _queBuffers[index]);
    }
    _state.store(State::READY);
    return true;
}

// Reads on from the declared end for what the file still holds, at most kMaxTrailingSeconds.
bool AudioCache::readTrailingFrames(AudioDecoder& decoder, uint32_t chunkFrames, std::vector<char>* tail)
{
    const uint32_t bytesPerFrame = decoder.getBytesPerFrame();
    // The cap is one second of frames or one chunk, whichever is larger. At 44100 Hz with chunks
    // of 6615 frames it is 44100, reached by six full reads and a last one of 4410.
    const uint64_t maxExtraFrames =
        std::max<uint64_t>(chunkFrames, static_cast<uint64_t>(decoder.getSampleRate() * kMaxTrailingSeconds));
    std::vector<char> chunk(static_cast<size_t>(chunkFrames) * bytesPerFrame);
    uint64_t extraFrames = 0;
    while (extraFrames < maxExtraFrames) {
        if (_isDestroyed->load()) {
            // False means the cache is being destroyed and the data is to be dropped. Reaching the
            // end of the file or the cap returns true and keeps the tail gathered so far.
            return false;
        }
        const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(chunkFrames, maxExtraFrames - extraFrames));
        const uint32_t got = decoder.read(wanted, chunk.data());
        if (got == 0) {
            return true;
        }
        tail->insert(tail->end(), chunk.data(), chunk.data() + static_cast<size_t>(got) * bytesPerFrame);
        extraFrames += got;
    }
    log("W/AudioCache: %s holds more than %llu frames past its declared end; the rest is left out",
        _fileFullPath.c_str(), static_cast<unsigned long long>(maxExtraFrames));
    return true;
}

// One pass from the start: the declared frames into the data (a file that ends early leaves
// silence up to its declared length), then whatever the file holds past that end.
bool AudioCache::readWholeFile(AudioDecoder& decoder)
{
    const uint32_t totalFrames = decoder.getTotalFrames();
    const uint32_t bytesPerFrame = decoder.getBytesPerFrame();
    // At most 0.15 s per read, which bounds how long a destructor waits between two looks at the
    // flag. The lower limit of 1 covers rates so low that the product truncates to 0, since a
    // request for 0 frames would read as the end of the file.
    const uint32_t chunkFrames = std::max<uint32_t>(
        1, std::min<uint32_t>(totalFrames,
                              static_cast<uint32_t>(decoder.getSampleRate() * QUEUEBUFFER_TIME_STEP * QUEUEBUFFER_NUM)));
    const uint64_t declaredSize = static_cast<uint64_t>(totalFrames) * bytesPerFrame;
    _pcmData = static_cast<char*>(std::malloc(static_cast<size_t>(declaredSize)));
    if (!_pcmData) {
        log("E/AudioCache: out of memory for %llu bytes of PCM", static_cast<unsigned long long>(declaredSize));
        return false;
    }

    uint64_t framesRead = 0;
    while (framesRead < totalFrames) {
        if (_isDestroyed->load()) {
            return false;
        }
        const auto frames = static_cast<uint32_t>(std::min<uint64_t>(chunkFrames, totalFrames - framesRead));
        const uint32_t got = decoder.read(frames, _pcmData + static_cast<size_t>(framesRead * bytesPerFrame));
        // The decoder returns 0 for an error as well as for the end, so a read error part way also
        // counts as an early end.
        if (got == 0) {
            break;
        }
        framesRead += got;
    }

    std::vector<char> tail;
    if (framesRead < totalFrames) {
        std::memset(_pcmData + static_cast<size_t>(framesRead * bytesPerFrame), 0,
                    static_cast<size_t>(declaredSize - framesRead * bytesPerFrame));
    } else if (!readTrailingFrames(decoder, chunkFrames, &tail)) {
        return false;
    }
    const uint64_t dataSize = declaredSize + tail.size();
    if (dataSize > kMaxBufferBytes) {
        log("E/AudioCache: %llu bytes of PCM refused for %s", static_cast<unsigned long long>(dataSize),
            _fileFullPath.c_str());
        return false;
    }
    // On failure realloc leaves the old block valid and still owned by _pcmData, which
    // readDataTask frees; assigning the result directly would lose it.
    if (!tail.empty()) {
        char* grown = static_cast<char*>(std::realloc(_pcmData, static_cast<size_t>(dataSize)));
        if (!grown) {
            log("E/AudioCache: out of memory for %llu bytes of PCM", static_cast<unsigned long long>(dataSize));
            return false;
        }
        _pcmData = grown;
        std::memcpy(_pcmData + declaredSize, tail.data(), tail.size());
    }

    // Clears an error left by earlier OpenAL calls, which would otherwise be taken for a failure
    // of the ones below.
    alGetError();
    alGenBuffers(1, &_alBufferId);
    ALenum error = alGetError();
    if (error == AL_NO_ERROR) {
        alBufferData(_alBufferId, _format, _pcmData, static_cast<ALsizei>(dataSize), _sampleRate);
        error = alGetError();
    }
    if (error != AL_NO_ERROR) {
        log("E/AudioCache (271): %s: attaching audio to buffer fail: %x",
            "void kite::experimental::AudioCache::readDataTask(unsigned int)", static_cast<unsigned>(error));
        return false;
    }
    _state.store(State::READY);
    // Waiting players start here, before the decoder is closed. The list is emptied, so the later
    // call in readDataTask does not start them twice.
    invokingPlayCallbacks();
    return true;
}

// The callbacks run with the mutex held, so one of them must not add a play callback to the same
// cache: the mutex is not recursive.
void AudioCache::invokingPlayCallbacks()
{
    std::lock_guard<std::mutex> lock(_playCallbackMutex);
    for (const auto& callback : _playCallbacks) {
        callback();
    }
    _playCallbacks.clear();
}

void AudioCache::invokingLoadCallbacks()
{
    if (_isDestroyed->load()) {
        return;
    }
    if (!_scheduler) {
        log("W/AudioCache: no scheduler, the load callbacks of %s are dropped", _fileFullPath.c_str());
        return;
    }
    // The posted function may run after the cache is gone. Its own reference keeps the flag alive,
    // so it can be tested before this is touched.
    std::shared_ptr<std::atomic<bool>> isDestroyed = _isDestroyed;
    _scheduler->performFunctionInMainLoop([this, isDestroyed] {
        if (isDestroyed->load()) {
            return;
        }
        const bool ready = _state.load() == State::READY;
        // A callback may add another; it is answered at once, so the list is taken first.
        std::vector<std::function<void(bool)>> callbacks;
        callbacks.swap(_loadCallbacks);
        for (const auto& callback : callbacks) {
            callback(ready);
        }
    });
}

void AudioCache::addPlayCallback(const std::function<void()>& callback)
{
    // Held across the state test and the push, so that invokingPlayCallbacks cannot empty the list
    // in between and leave this callback behind.
    std::lock_guard<std::mutex> lock(_playCallbackMutex);
    switch (_state.load()) {
    case State::INITIAL:
    case State::LOADING: _playCallbacks.push_back(callback); break;
    case State::READY:
    case State::FAILED: callback(); break;
    default: log("E/AudioCache (344): Invalid state: %d", static_cast<int>(_state.load())); break;
    }
}

// The list has no lock because it is touched on the main thread alone. A callback added after
// READY but before the posted function has run is answered at once, ahead of those still listed.
void AudioCache::addLoadCallback(const std::function<void(bool)>& callback)
{
    switch (_state.load()) {
    case State::INITIAL:
    case State::LOADING: _loadCallbacks.push_back(callback); break;
    case State::READY: callback(true); break;
    case State::FAILED: callback(false); break;
    default: log("E/AudioCache (378): Invalid state: %d", static_cast<int>(_state.load())); break;
    }
}

} // namespace kite::experimental
