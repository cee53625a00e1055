#pragma once

#include <AL/al.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kite {
class Scheduler;
}

namespace kite::experimental {

class AudioDecoder;

// One sound file's decoded audio. Up to 1 MiB of PCM the whole file goes into one OpenAL buffer
// shared by every player; a longer file keeps only its first three 0.05 s chunks, from which a
// streaming player starts while its own thread decodes the rest.
class AudioCache {
public:
    enum class State { INITIAL = 0, LOADING = 1, READY = 2, FAILED = 3 };

    static constexpr uint32_t PCMDATA_CACHEMAXSIZE = 1048576;
    static constexpr int QUEUEBUFFER_NUM = 3;
    static constexpr float QUEUEBUFFER_TIME_STEP = 0.05f;

    AudioCache();
    ~AudioCache();
    AudioCache(const AudioCache&) = delete;
    AudioCache& operator=(const AudioCache&) = delete;

    // Loader thread, once per cache. The id is only for the log.
    void readDataTask(unsigned int selfId);

    // Main thread. A play callback runs once the data is ready or has failed, on the thread
    // that gets there; a load callback runs on the main thread with the outcome.
    void addPlayCallback(const std::function<void()>& callback);
    void addLoadCallback(const std::function<void(bool)>& callback);

    State getState() const { return _state.load(); }
    unsigned int getId() const { return _id; }
    const std::string& getFileFullPath() const { return _fileFullPath; }
    uint32_t getQueBufferFrames() const { return _queBufferFrames; }
    ALenum getFormat() const { return _format; }
    int getSampleRate() const { return _sampleRate; }
    bool isLoadingFinished() const { return _isLoadingFinished.load(); }
    // The whole file's OpenAL buffer, 0xFFFFFFFF when there is none.
    ALuint getALBufferId() const { return _alBufferId; }

    // Set before the read task is queued.
    void setFileFullPath(const std::string& path) { _fileFullPath = path; }
    // Where load callbacks are handed to the main thread (not retained).
    void setScheduler(Scheduler* scheduler) { _scheduler = scheduler; }
    // A read task that will never run (found the cache destroyed, or was discarded) says so,
    // so that the destructor does not wait for it.
    void setSkipReadDataTask() { _isSkipReadDataTask.store(true); }
    const std::shared_ptr<std::atomic<bool>>& destroyedFlag() const { return _isDestroyed; }

protected:
    void invokingPlayCallbacks();
    void invokingLoadCallbacks();

private:
    bool readStreamedStart(AudioDecoder& decoder);
    bool readWholeFile(AudioDecoder& decoder);
    bool readTrailingFrames(AudioDecoder& decoder, uint32_t chunkFrames, std::vector<char>* tail);

    ALenum _format = -1;
    int _sampleRate = 0;
    ALuint _alBufferId = INVALID_AL_BUFFER_ID;
    char* _pcmData = nullptr;

    char* _queBuffers[QUEUEBUFFER_NUM] = {};
    int _queBufferSize[QUEUEBUFFER_NUM] = {};
    uint32_t _queBufferFrames = 0;

    std::mutex _playCallbackMutex;
    std::vector<std::function<void()>> _playCallbacks;
    std::vector<std::function<void(bool)>> _loadCallbacks;

    std::mutex _readDataTaskMutex;

    std::atomic<State> _state{State::INITIAL};
    // Shared with every function handed to another thread, which may outlive the cache.
    std::shared_ptr<std::atomic<bool>> _isDestroyed;
    std::string _fileFullPath;
    unsigned int _id;
    std::atomic<bool> _isLoadingFinished{false};
    std::atomic<bool> _isSkipReadDataTask{false};
    Scheduler* _scheduler = nullptr;

    static constexpr ALuint INVALID_AL_BUFFER_ID = 0xFFFFFFFF;

    friend class AudioPlayer;
};

} // namespace kite::experimental
