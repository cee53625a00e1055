#pragma once

#include <AL/al.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kite::experimental {

class AudioCache;
class AudioDecoder;

// Plays one audio id on one OpenAL source: a whole-file cache's shared buffer, or three buffers
// of its own that a refill thread keeps decoding into while the source plays them.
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

    static constexpr int QUEUEBUFFER_NUM = 3;

private:
    void refillLoop(unsigned int startFrame);
    bool refillProcessedBuffers(AudioDecoder& decoder, char* chunk, bool* endOfStream);
    void waitForProcessedBuffers();

    AudioCache* _audioCache = nullptr;
    float _volume = 1.0f;
    bool _loop = false;
    std::atomic<bool> _isDestroyed{false};
    std::atomic<bool> _removeByAudioEngine{false};
    std::atomic<bool> _ready{false};
    ALuint _alSource = 0;
    bool _streamingSource = false;
    ALuint _bufferIds[QUEUEBUFFER_NUM] = {};
    std::thread* _rotateBufferThread = nullptr;
    std::condition_variable _sleepCondition;
    std::mutex _sleepMutex;
    std::atomic<bool> _isRotateThreadExited{false};
    std::atomic<bool> _needWakeupRotateThread{false};
    std::mutex _play2dMutex;
};

} // namespace kite::experimental
