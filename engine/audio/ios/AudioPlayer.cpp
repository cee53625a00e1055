#include "audio/ios/AudioPlayer.h"

#include "audio/ios/AudioCache.h"
#include "audio/ios/AudioDecoder.h"
#include "foundation/Log.h"

#include <chrono>
#include <vector>

namespace kite::experimental {

namespace {

constexpr const char* kPlay2dSignature = "bool kite::experimental::AudioPlayer::play2d()";
constexpr auto kRefillWait = std::chrono::milliseconds(25);
constexpr auto kShutdownPoll = std::chrono::milliseconds(5);
constexpr auto kProcessedPoll = std::chrono::milliseconds(2);
// The three queued chunks take 0.15 s to play out; a source that does not get through them in
// this time (paused, or the context is switched off) is stopped instead of waited for.
constexpr auto kProcessedWaitLimit = std::chrono::milliseconds(300);

} // namespace

AudioPlayer::AudioPlayer() = default;

AudioPlayer::~AudioPlayer()
{
    shutdown();
    if (_streamingSource) {
        alDeleteBuffers(QUEUEBUFFER_NUM, _bufferIds);
    }
}

bool AudioPlayer::play2d()
{
    std::lock_guard<std::mutex> playLock(_play2dMutex);
    bool started = false;
    do {
        if (!_audioCache || _audioCache->getState() != AudioCache::State::READY) {
            log("E/AudioPlayer (175): alBuffer isn't ready for play!");
            break;
        }
        alGetError();
        alSourcei(_alSource, AL_BUFFER, 0);
        alSourcef(_alSource, AL_PITCH, 1.0f);
        alSourcef(_alSource, AL_GAIN, _volume);
        alSourcei(_alSource, AL_LOOPING, AL_FALSE);

        if (_audioCache->_queBufferFrames == 0) {
            if (_loop) {
                alSourcei(_alSource, AL_LOOPING, AL_TRUE);
            }
        } else {
            alGetError();
            alGenBuffers(QUEUEBUFFER_NUM, _bufferIds);
            const ALenum error = alGetError();
            if (error != AL_NO_ERROR) {
                log("E/AudioPlayer (206): %s:alGenBuffers error code:%x", kPlay2dSignature,
                    static_cast<unsigned>(error));
                break;
            }
            for (int index = 0; index < QUEUEBUFFER_NUM; ++index) {
                alBufferData(_bufferIds[index], _audioCache->_format, _audioCache->_queBuffers[index],
                             _audioCache->_queBufferSize[index], _audioCache->_sampleRate);
            }
            _streamingSource = true;
        }

        {
            std::lock_guard<std::mutex> sleepLock(_sleepMutex);
            if (_streamingSource) {
                alSourceQueueBuffers(_alSource, QUEUEBUFFER_NUM, _bufferIds);
                const unsigned int startFrame = _audioCache->_queBufferFrames * QUEUEBUFFER_NUM;
                _rotateBufferThread = new std::thread(&AudioPlayer::refillLoop, this, startFrame);
            } else {
                alSourcei(_alSource, AL_BUFFER, static_cast<ALint>(_audioCache->_alBufferId));
            }
            alSourcePlay(_alSource);
        }

        const ALenum error = alGetError();
        if (error != AL_NO_ERROR) {
            log("E/AudioPlayer (236): %s:alSourcePlay error code:%x", kPlay2dSignature,
                static_cast<unsigned>(error));
            break;
        }
        _ready.store(true);
        started = true;
    } while (false);

    if (!started) {
        _removeByAudioEngine.store(true);
    }
    return started;
}

// Refills each buffer the source has finished with; false once there is nothing more to play.
bool AudioPlayer::refillProcessedBuffers(AudioDecoder& decoder, char* chunk, bool* endOfStream)
{
    const uint32_t chunkFrames = _audioCache->_queBufferFrames;
    ALint processed = 0;
    alGetSourcei(_alSource, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0; --processed) {
        uint32_t frames = decoder.readFull(chunkFrames, chunk);
        if (frames == 0) {
            if (!_loop) {
                *endOfStream = true;
                return false;
            }
            decoder.seek(0);
            frames = decoder.readFull(chunkFrames, chunk);
            if (frames == 0) {
                *endOfStream = true;
                return false;
            }
        }
        ALuint buffer = 0;
        alSourceUnqueueBuffers(_alSource, 1, &buffer);
        alBufferData(buffer, _audioCache->_format, chunk,
                     static_cast<ALsizei>(frames * decoder.getBytesPerFrame()),
                     static_cast<ALsizei>(decoder.getSampleRate()));
        alSourceQueueBuffers(_alSource, 1, &buffer);
    }
    return true;
}

void AudioPlayer::refillLoop(unsigned int startFrame)
{
    AudioDecoder decoder;
    if (decoder.open(_audioCache->_fileFullPath.c_str())) {
        std::vector<char> chunk(static_cast<size_t>(_audioCache->_queBufferFrames) * decoder.getBytesPerFrame(), 0);
        if (startFrame != 0) {
            decoder.seek(startFrame);
        }
        bool endOfStream = false;
        while (!_isDestroyed.load()) {
            ALint state = 0;
            alGetSourcei(_alSource, AL_SOURCE_STATE, &state);
            if (state == AL_PLAYING) {
                refillProcessedBuffers(decoder, chunk.data(), &endOfStream);
            }
            std::unique_lock<std::mutex> lock(_sleepMutex);
            if (_isDestroyed.load() || endOfStream) {
                break;
            }
            if (!_needWakeupRotateThread.load()) {
                _sleepCondition.wait_for(lock, kRefillWait);
            }
            _needWakeupRotateThread.store(false);
        }
    }
    decoder.close();
    _isRotateThreadExited.store(true);
}

void AudioPlayer::wakeRefill()
{
    _needWakeupRotateThread.store(true);
    _sleepCondition.notify_all();
}

void AudioPlayer::waitForProcessedBuffers()
{
    ALint state = 0;
    alGetSourcei(_alSource, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) {
        const auto deadline = std::chrono::steady_clock::now() + kProcessedWaitLimit;
        ALint processed = 0;
        alGetSourcei(_alSource, AL_BUFFERS_PROCESSED, &processed);
        while (processed < QUEUEBUFFER_NUM && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(kProcessedPoll);
            alGetSourcei(_alSource, AL_BUFFERS_PROCESSED, &processed);
        }
    }
    // A stopped source counts every queued buffer as processed, so all of them come off.
    alSourceStop(_alSource);
    ALint queued = 0;
    alGetSourcei(_alSource, AL_BUFFERS_QUEUED, &queued);
    std::vector<ALuint> buffers(static_cast<size_t>(queued > 0 ? queued : 0));
    if (!buffers.empty()) {
        alSourceUnqueueBuffers(_alSource, static_cast<ALsizei>(buffers.size()), buffers.data());
    }
}

void AudioPlayer::shutdown()
{
    if (_isDestroyed.exchange(true)) {
        return;
    }
    if (_audioCache && _audioCache->getState() != AudioCache::State::INITIAL) {
        while (!_audioCache->isLoadingFinished()) {
            std::this_thread::sleep_for(kShutdownPoll);
        }
    }
    if (!_audioCache || _audioCache->getState() != AudioCache::State::INITIAL) {
        // A start still running on a loader thread finishes first.
        { std::lock_guard<std::mutex> playLock(_play2dMutex); }
        if (_streamingSource && _rotateBufferThread) {
            while (!_isRotateThreadExited.load()) {
                {
                    std::lock_guard<std::mutex> sleepLock(_sleepMutex);
                }
                _sleepCondition.notify_one();
                std::this_thread::sleep_for(kShutdownPoll);
            }
            if (_rotateBufferThread->joinable()) {
                _rotateBufferThread->join();
            }
            delete _rotateBufferThread;
            _rotateBufferThread = nullptr;
            waitForProcessedBuffers();
        }
    }
    alSourceStop(_alSource);
    alSourcei(_alSource, AL_BUFFER, 0);
    _removeByAudioEngine.store(true);
    _ready.store(false);
}

} // namespace kite::experimental
