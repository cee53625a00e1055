#include "audio/ios/AudioPlayer.h"

#include "audio/ios/AudioCache.h"
#include "audio/ios/AudioDecoder.h"
#include "audio/ios/AudioEngineImpl.h"
#include "foundation/Log.h"
#include "host/app/TestSeam.h"

#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <unordered_map>
#include <vector>

namespace kite::experimental {

namespace {

constexpr const char* kPlay2dSignature = "bool kite::experimental::AudioPlayer::play2d()";
constexpr auto kRefillWait = std::chrono::milliseconds(25);
constexpr auto kShutdownPoll = std::chrono::milliseconds(5);
constexpr auto kProcessedPoll = std::chrono::milliseconds(2);
// Three queued chunks take 0.15 s to play out; a source that does not get through them in this
// time (paused, or the context is switched off) is stopped instead of waited for.
constexpr auto kProcessedWaitLimit = std::chrono::milliseconds(300);

// Makes the engine's context the calling thread's own while it lives. The main thread switches
// the process's context off at an audio interruption or resign-active, at any moment of a refill
// pass; on the process's context the rest of the pass would fail half-way, and the buffers it
// had taken off the source or filled would be lost, or a failed state read would end the stream.
// Without the extension the thread stays on the process's context.
class ThreadContext {
public:
    explicit ThreadContext(ALCcontext* context)
    {
        ALCdevice* device = context ? alcGetContextsDevice(context) : nullptr;
        if (device && alcIsExtensionPresent(device, "ALC_EXT_thread_local_context")) {
            _setThreadContext =
                reinterpret_cast<PFNALCSETTHREADCONTEXTPROC>(alcGetProcAddress(device, "alcSetThreadContext"));
        }
        if (_setThreadContext && !_setThreadContext(context)) {
            _setThreadContext = nullptr;
        }
    }
    ~ThreadContext()
    {
        if (_setThreadContext) {
            _setThreadContext(nullptr);
        }
    }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

private:
    PFNALCSETTHREADCONTEXTPROC _setThreadContext = nullptr;
};

} // namespace

AudioPlayer::AudioPlayer() = default;

AudioPlayer::~AudioPlayer()
{
    shutdown();
    if (_streamingSource) {
        alDeleteBuffers(QUEUED_BUFFERS, _bufferIds);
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
            alGenBuffers(QUEUED_BUFFERS, _bufferIds);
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

        ALenum error = AL_NO_ERROR;
        {
            std::lock_guard<std::mutex> sleepLock(_sleepMutex);
            if (_streamingSource) {
                alSourceQueueBuffers(_alSource, QUEUEBUFFER_NUM, _bufferIds);
            } else {
                alSourcei(_alSource, AL_BUFFER, static_cast<ALint>(_audioCache->_alBufferId));
            }
            alSourcePlay(_alSource);
            error = alGetError();
            // The refill thread only now, once the source plays and its error is read: a source
            // that another sound stopped on reads stopped until it plays, and a refill pass that
            // found it so would take the cache's chunks off it as played before they were heard.
            if (_streamingSource) {
                const unsigned int startFrame = _audioCache->_queBufferFrames * QUEUEBUFFER_NUM;
                _rotateBufferThread = new std::thread(&AudioPlayer::refillLoop, this, startFrame);
                KITE_TEST_SEAM("audio.start.refill");
            }
        }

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

// What a refill thread keeps between its passes.
struct AudioPlayer::RefillState {
    std::vector<ALuint> spare; // buffers off the source's queue
    std::vector<ALuint> fresh; // filled in this pass
    // The source stopped holding only chunks it has not played: it ran dry and was paused
    // before it could be started again.
    bool holdsUnplayed = false;
    bool endOfStream = false;
    // The frames each buffer was last filled with, and those of the buffers on the source.
    std::unordered_map<ALuint, uint32_t> bufferFrames;
    uint64_t queuedFrames = 0;

    // How far the output has got: the mixer's own clock where OpenAL has one (a busy machine
    // holds the mixer back, then it catches up in a burst), else the wall clock.
    ALCdevice* device = nullptr;
    LPALCGETINTEGER64VSOFT deviceClock = nullptr;
    // A source's position read together with that clock.
    LPALGETSOURCEI64VSOFT sourceClock = nullptr;
    std::chrono::nanoseconds outputTime() const
    {
        KITE_TEST_SEAM("audio.refill.step");
        if (deviceClock) {
            ALCint64SOFT nanoseconds = 0;
            deviceClock(device, ALC_DEVICE_CLOCK_SOFT, 1, &nanoseconds);
            return std::chrono::nanoseconds(nanoseconds);
        }
        return std::chrono::steady_clock::now().time_since_epoch();
    }
    static std::chrono::nanoseconds lasting(uint64_t frames, uint32_t sampleRate)
    {
        return std::chrono::nanoseconds(sampleRate > 0 ? frames * 1000000000 / sampleRate : 0);
    }
    // The output time at which the source, playing on from where it is now, has played out
    // what it holds.
    std::chrono::nanoseconds playedOutAt(ALuint source, uint32_t sampleRate) const
    {
        uint64_t position = 0;
        std::chrono::nanoseconds at{};
        if (sourceClock) {
            KITE_TEST_SEAM("audio.refill.step");
            ALint64SOFT offsetAndClock[2] = {0, 0};
            sourceClock(source, AL_SAMPLE_OFFSET_CLOCK_SOFT, offsetAndClock);
            position = static_cast<uint64_t>(offsetAndClock[0]) >> 32; // 32.32 fixed point
            at = std::chrono::nanoseconds(offsetAndClock[1]);
        } else {
            ALint offset = 0;
            KITE_TEST_SEAM("audio.refill.step");
            alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
            position = static_cast<uint64_t>(std::max<ALint>(offset, 0));
            at = outputTime();
        }
        return at + lasting(queuedFrames > position ? queuedFrames - position : 0, sampleRate);
    }
    // A source that has stopped can have played `frames` more than it held at `since` (the
    // output time it would have played that out) only once the output has got that far.
    // Positions and clocks are read in whole frames and nanoseconds; the slack covers that.
    bool hadTimeToPlay(std::chrono::nanoseconds since, uint64_t frames, uint32_t sampleRate) const
    {
        constexpr auto kSlack = std::chrono::milliseconds(1);
        return outputTime() - since + kSlack >= lasting(frames, sampleRate);
    }
    // `count` buffers off the front of the source's queue, as spare.
    void unqueue(ALuint source, ALint count)
    {
        const size_t had = spare.size();
        spare.resize(had + static_cast<size_t>(count));
        KITE_TEST_SEAM("audio.refill.step");
        alSourceUnqueueBuffers(source, count, spare.data() + had);
        for (size_t index = had; index < spare.size(); ++index) {
            const uint64_t frames = bufferFrames[spare[index]];
            queuedFrames -= std::min(frames, queuedFrames);
        }
    }
};

// Takes back the buffers the source has finished with and queues every free one again with the
// next chunk, until the stream ends. A source that has stopped ran dry: it goes on where it
// stopped once new chunks are queued. The output time that dates a call is read before the
// call (with the source's position, for a queueing), so a pass held up between the two dates
// the call too early, never too late: a source found stopped is taken to have played what it
// was given only where the output has got past the end of it.
void AudioPlayer::refillBuffers(AudioDecoder& decoder, char* chunk, RefillState& refill)
{
    ALint state = 0;
    KITE_TEST_SEAM("audio.refill.step");
    alGetSourcei(_alSource, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING && (state != AL_STOPPED || _paused.load())) {
        return;
    }
    if (state == AL_PLAYING) {
        refill.holdsUnplayed = false;
    }
    // A stopped source counts every queued buffer as processed.
    if (!refill.holdsUnplayed) {
        ALint processed = 0;
        KITE_TEST_SEAM("audio.refill.step");
        alGetSourcei(_alSource, AL_BUFFERS_PROCESSED, &processed);
        if (processed > 0) {
            refill.unqueue(_alSource, processed);
        }
    }
    const uint32_t chunkFrames = _audioCache->_queBufferFrames;
    refill.fresh.clear();
    uint64_t freshFrames = 0;
    while (!refill.endOfStream && !refill.spare.empty()) {
        uint32_t frames = decoder.readFull(chunkFrames, chunk);
        if (frames == 0 && _loop) {
            decoder.seek(0);
            frames = decoder.readFull(chunkFrames, chunk);
        }
        if (frames == 0) {
            refill.endOfStream = true;
            break;
        }
        const ALuint buffer = refill.spare.back();
        refill.spare.pop_back();
        KITE_TEST_SEAM("audio.refill.step");
        alBufferData(buffer, _audioCache->_format, chunk, static_cast<ALsizei>(frames * decoder.getBytesPerFrame()),
                     static_cast<ALsizei>(decoder.getSampleRate()));
        refill.bufferFrames[buffer] = frames;
        refill.fresh.push_back(buffer);
        freshFrames += frames;
    }
    // Queued together and the state read after: a source still playing then goes on into them;
    // one that has stopped has played everything queued ahead of them, and them too where it was
    // playing when they were queued and the output has got past their end. Those the next pass
    // takes back.
    const auto freshCount = static_cast<ALint>(refill.fresh.size());
    const uint32_t sampleRate = decoder.getSampleRate();
    ALint beforeQueue = AL_STOPPED;
    std::chrono::nanoseconds aheadPlayedOutAt{};
    if (freshCount > 0) {
        KITE_TEST_SEAM("audio.refill.step");
        alGetSourcei(_alSource, AL_SOURCE_STATE, &beforeQueue);
        aheadPlayedOutAt = refill.playedOutAt(_alSource, sampleRate);
        KITE_TEST_SEAM("audio.refill.step");
        alSourceQueueBuffers(_alSource, freshCount, refill.fresh.data());
        refill.queuedFrames += freshFrames;
    }
    KITE_TEST_SEAM("audio.refill.step");
    alGetSourcei(_alSource, AL_SOURCE_STATE, &state);
    if (state != AL_STOPPED || (freshCount == 0 && !refill.holdsUnplayed)) {
        return;
    }
    if (beforeQueue == AL_PLAYING && refill.hadTimeToPlay(aheadPlayedOutAt, freshFrames, sampleRate)) {
        refill.holdsUnplayed = false;
        return;
    }
    if (!refill.holdsUnplayed) {
        ALint queued = 0;
        KITE_TEST_SEAM("audio.refill.step");
        alGetSourcei(_alSource, AL_BUFFERS_QUEUED, &queued);
        if (const ALint played = queued - freshCount; played > 0) {
            refill.unqueue(_alSource, played);
        }
    }
    std::lock_guard<std::mutex> lock(_pauseMutex);
    if (_paused.load()) {
        refill.holdsUnplayed = true;
        return;
    }
    const auto playedAt = refill.outputTime();
    KITE_TEST_SEAM("audio.refill.step");
    alSourcePlay(_alSource);
    refill.holdsUnplayed = false;
    KITE_TEST_SEAM("audio.refill.restart");
    // A source that stops before it could have played its chunks did not play again (its device
    // is gone): it is done with, so the sweep takes it. A read that fails says nothing of that.
    ALint after = 0;
    KITE_TEST_SEAM("audio.refill.step");
    alGetSourcei(_alSource, AL_SOURCE_STATE, &after);
    if (after == AL_STOPPED && !refill.hadTimeToPlay(playedAt, refill.queuedFrames, sampleRate)) {
        refill.endOfStream = true;
    }
}

void AudioPlayer::refillLoop(unsigned int startFrame)
{
    const ThreadContext context(s_ALContext);
    AudioDecoder decoder;
    if (decoder.open(_audioCache->_fileFullPath.c_str())) {
        std::vector<char> chunk(static_cast<size_t>(_audioCache->_queBufferFrames) * decoder.getBytesPerFrame(), 0);
        if (startFrame != 0) {
            decoder.seek(startFrame);
        }
        RefillState refill;
        refill.device = s_ALContext ? alcGetContextsDevice(s_ALContext) : nullptr;
        if (refill.device && alcIsExtensionPresent(refill.device, "ALC_SOFT_device_clock")) {
            refill.deviceClock =
                reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(refill.device, "alcGetInteger64vSOFT"));
            if (refill.deviceClock && alIsExtensionPresent("AL_SOFT_source_latency")) {
                refill.sourceClock = reinterpret_cast<LPALGETSOURCEI64VSOFT>(alGetProcAddress("alGetSourcei64vSOFT"));
            }
        }
        // The cache's chunks are on the source; the buffers beyond them are queued by the first
        // pass.
        for (int index = 0; index < QUEUEBUFFER_NUM; ++index) {
            refill.bufferFrames[_bufferIds[index]] = _audioCache->_queBufferFrames;
        }
        refill.queuedFrames = startFrame;
        refill.spare.assign(std::begin(_bufferIds) + QUEUEBUFFER_NUM, std::end(_bufferIds));
        refill.spare.reserve(QUEUED_BUFFERS);
        refill.fresh.reserve(QUEUED_BUFFERS);
        while (!_isDestroyed.load()) {
            KITE_TEST_SEAM("audio.refill");
            refillBuffers(decoder, chunk.data(), refill);
            KITE_TEST_SEAM("audio.refill.done");
            std::unique_lock<std::mutex> lock(_sleepMutex);
            if (_isDestroyed.load() || (refill.endOfStream && !refill.holdsUnplayed)) {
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

ALenum AudioPlayer::pause()
{
    std::lock_guard<std::mutex> lock(_pauseMutex);
    _paused.store(true);
    alGetError();
    alSourcePause(_alSource);
    return alGetError();
}

ALenum AudioPlayer::resume()
{
    std::lock_guard<std::mutex> lock(_pauseMutex);
    _paused.store(false);
    // A stream that ran dry is started by its refill thread once it has new chunks queued: played
    // now, the source would go over the chunks it has already played.
    if (_ready.load() && _streamingSource && !_isRotateThreadExited.load()) {
        ALint state = 0;
        alGetSourcei(_alSource, AL_SOURCE_STATE, &state);
        if (state == AL_STOPPED) {
            wakeRefill();
            return AL_NO_ERROR;
        }
    }
    alGetError();
    alSourcePlay(_alSource);
    return alGetError();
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
        // Near the end of a stream fewer than three may be queued.
        ALint queued = 0;
        alGetSourcei(_alSource, AL_BUFFERS_QUEUED, &queued);
        const ALint enough = std::min<ALint>(queued, QUEUEBUFFER_NUM);
        const auto deadline = std::chrono::steady_clock::now() + kProcessedWaitLimit;
        ALint processed = 0;
        alGetSourcei(_alSource, AL_BUFFERS_PROCESSED, &processed);
        while (processed < enough && state == AL_PLAYING && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(kProcessedPoll);
            alGetSourcei(_alSource, AL_BUFFERS_PROCESSED, &processed);
            alGetSourcei(_alSource, AL_SOURCE_STATE, &state);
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
    KITE_TEST_SEAM("audio.shutdown");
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
