#pragma once

#include <AL/al.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kite::experimental {

class AudioCache;
class AudioDecoder;

// Plays one audio id on one OpenAL source: a whole-file cache's shared buffer, or buffers of its
// own that a refill thread keeps decoding into while the source plays them. A stream starts on
// the cache's three chunks and its refill thread adds more, so that the queue covers a refill
// that comes late on a busy machine; a source that runs dry all the same is started again where
// it stopped, by the refill thread, unless the engine has paused it.
// Test seams (host/app/TestSeam.h): "audio.refill" at each pass of a refill thread,
// "audio.refill.step" before each OpenAL call or output clock read of a pass,
// "audio.refill.restart" after it has started a source that ran dry again, "audio.refill.done"
// once a pass is over, "audio.start.refill" once a start has started its refill thread, and
// "audio.shutdown" once the main thread has begun to shut the player down.
class AudioPlayer {
public:
    AudioPlayer();
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Set by the back end before the start.
    void setCache(AudioCache* cache) { _audioCache = cache; }
    void setSource(ALuint source) { _alSource = source; }
    void setLoop(bool loop) { _loop = loop; }
    void setVolume(float volume) { _volume = volume; }

    // The start, under the back end's player table lock, on a loader thread or the main thread.
    bool play2d();
    // Idempotent; main thread.
    void shutdown();
    // Any thread: the source has used up a buffer.
    void wakeRefill();

    ALuint getSource() const { return _alSource; }
    bool isStreaming() const { return _streamingSource; }
    bool isRemovedByEngine() const { return _removeByAudioEngine.load(); }
    void markForRemoval() { _removeByAudioEngine.store(true); }
    bool isReady() const { return _ready.load(); }
    bool isRefillThreadExited() const { return _isRotateThreadExited.load(); }
    // The engine's pause and resume of the source, with OpenAL's error (AL_NO_ERROR for none):
    // a paused stream that runs dry is not started again until the resume. [main thread]
    ALenum pause();
    ALenum resume();

    // The cache's chunks queued at the start; and the buffers a stream keeps queued once its
    // refill thread has added its own (0.4 s of 0.05 s chunks).
    static constexpr int QUEUEBUFFER_NUM = 3;
    static constexpr int QUEUED_BUFFERS = 8;

private:
    struct RefillState;
    void refillLoop(unsigned int startFrame);
    void refillBuffers(AudioDecoder& decoder, char* chunk, RefillState& refill);
    void waitForProcessedBuffers();

    AudioCache* _audioCache = nullptr;
    float _volume = 1.0f;
    bool _loop = false;
    std::atomic<bool> _isDestroyed{false};
    std::atomic<bool> _removeByAudioEngine{false};
    std::atomic<bool> _ready{false};
    ALuint _alSource = 0;
    bool _streamingSource = false;
    ALuint _bufferIds[QUEUED_BUFFERS] = {};
    std::thread* _rotateBufferThread = nullptr;
    std::condition_variable _sleepCondition;
    std::mutex _sleepMutex;
    std::atomic<bool> _isRotateThreadExited{false};
    std::atomic<bool> _needWakeupRotateThread{false};
    std::atomic<bool> _paused{false};
    // Holds a pause off while a refill thread decides to start a source that ran dry.
    std::mutex _pauseMutex;
    std::mutex _play2dMutex;
};

} // namespace kite::experimental
