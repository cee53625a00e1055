/*
 * Streams a mono or stereo sound file through OpenAL from a dedicated thread. The public calls
 * only record wishes in State under its mutex and wake that thread; run() copies the wishes out,
 * applies them to its Stream with the lock released, then writes the position back. Stream moves a
 * fixed set of buffers between a free list and the source's queue as decoded PCM is played. The
 * thread reads the file, format and context without the lock, so open() fills them in before
 * starting it. The end of a sound is posted to the main thread.
 */
#include "host/media/AudioPlayer.h"

#include "host/app/NotificationCenter.h"
#include "host/app/RunLoop.h"
#include "host/media/AudioFile.h"
#include "host/media/AudioSession.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace host::audio {

namespace {

// Four buffers of 93 ms at 44.1 kHz: a third of a second decoded ahead.
constexpr uint32_t kFramesPerBuffer = 4096;
constexpr int kBufferCount = 4;
// While playing, the thread wakes at least this often to refill. It must stay well under the
// length of the queued sound, or the source runs dry.
constexpr auto kRefillPoll = std::chrono::milliseconds(10);
constexpr int kStatusOpenAL = -1;

using SetThreadContextProc = ALCboolean(ALC_APIENTRY*)(ALCcontext* context);

} // namespace

struct AudioPlayer::State {
    // Fixed at open; the file is the streaming thread's from then on.
    std::unique_ptr<AudioFile> file;
    double rate = 0;
    uint32_t channels = 0;
    int64_t totalFrames = 0;
    ALCdevice* device = nullptr;
    // True only when open() opened the device itself; a device borrowed from the current context
    // is never closed here.
    bool ownsDevice = false;
    ALCcontext* context = nullptr;
    SetThreadContextProc setThreadContext = nullptr;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable wake;
    // Under the mutex: what the caller asked for, and the position the thread reports.
    bool quit = false;
    // Set with every request and cleared when run() takes its copy. Being part of the wait
    // condition, it keeps a request made while the thread was busy from being lost.
    bool changed = false;
    bool playing = false;
    bool prepareRequested = false;
    bool stopRequested = false;
    // In frames; -1 means no seek is pending, since 0 is a valid target.
    int64_t seekTo = -1;
    float volume = 1.0f;
    int64_t loops = 0;
    int64_t position = 0;

    // Also runs when open() gives up halfway, hence the null checks. The context goes before the
    // device it was created on.
    ~State()
    {
        if (context) {
            alcDestroyContext(context);
        }
        if (ownsDevice && device) {
            alcCloseDevice(device);
        }
    }

    // `change` runs with the mutex held, so it must not call anything that locks it again, such as
    // isPlaying().
    void request(const std::function<void()>& change)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            change();
            changed = true;
        }
        wake.notify_one();
    }

    void run(std::weak_ptr<AudioPlayer*> alive);
};

namespace {

// The streaming thread's side: the source, its queue and the decoder position.
class Stream {
public:
    // Needs the player's context to be current on the calling thread. One alGetError covers both
    // calls, because an error stays recorded until it is read.
    explicit Stream(AudioPlayer::State& state) : _s(state)
    {
        alGenSources(1, &_source);
        alGenBuffers(kBufferCount, _buffers);
        _ready = alGetError() == AL_NO_ERROR;
        _free.assign(_buffers, _buffers + kBufferCount);
        _pcm.resize(static_cast<size_t>(kFramesPerBuffer) * _s.channels);
        _format = _s.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    }
    ~Stream()
    {
        // The source has to let go of its buffers before they can be deleted.
        alSourceStop(_source);
        alSourcei(_source, AL_BUFFER, 0);
        alDeleteSources(1, &_source);
        alDeleteBuffers(kBufferCount, _buffers);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    bool ready() const { return _ready; }

    void setVolume(float volume)
    {
        if (volume != _volume) {
            _volume = volume;
            alSourcef(_source, AL_GAIN, volume);
        }
    }

    // Drops what is queued and goes on decoding from `frame`.
    void restartAt(int64_t frame, bool freshStart)
    {
        // Stopping and then setting AL_BUFFER to 0 detaches the whole queue at once, so every
        // buffer can go straight back to the free list.
        alSourceStop(_source);
        alSourcei(_source, AL_BUFFER, 0);
        _free.assign(_buffers, _buffers + kBufferCount);
        _queued.clear();
        frame = std::clamp<int64_t>(frame, 0, _s.totalFrames);
        // A failed seek also counts as ended: refill() then decodes nothing, and a playing player
        // finishes as unsuccessful.
        _failed = _s.file->seek(frame) != 0;
        _ended = _failed;
        _readFrame = frame;
        _restartFrame = frame;
        if (freshStart) {
            _repeats = 0;
        }
    }

    int64_t position() const
    {
        if (_queued.empty()) {
            return _restartFrame;
        }
        ALint offset = 0;
        alGetSourcei(_source, AL_SAMPLE_OFFSET, &offset);
        // AL_SAMPLE_OFFSET counts from the oldest buffer still queued, so the front of _queued
        // must belong to that buffer. The remainder handles a buffer that runs over the loop
        // point: with 10000 frames, a buffer starting at 8192 and an offset of 3000, 11192 becomes
        // 1192.
        const int64_t frame = _queued.front() + offset;
        return _s.totalFrames > 0 ? frame % _s.totalFrames : frame;
    }

    // Takes back the buffers played, decodes into every free one and keeps the source going.
    void refill(int64_t loops, bool play)
    {
        ALint processed = 0;
        alGetSourcei(_source, AL_BUFFERS_PROCESSED, &processed);
        // OpenAL hands buffers back oldest first, so dropping the front start frame for each one
        // keeps _queued in step with the source.
        for (ALint i = 0; i < processed && !_queued.empty(); ++i) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(_source, 1, &buffer);
            _queued.pop_front();
            _free.push_back(buffer);
        }
        // This ends because decodeInto() either takes the buffer off the free list or, having got
        // no frames, sets _ended.
        while (!_free.empty() && !_ended) {
            decodeInto(_free.back(), loops);
        }
        if (_queued.empty() && _ended) {
            _restartFrame = _readFrame;
        }
        ALint state = 0;
        alGetSourcei(_source, AL_SOURCE_STATE, &state);
        // Covers a first start, a resume after pause, and a source that stopped because its queue
        // ran out. Preparing passes play as false, so buffers are only queued.
        if (play && state != AL_PLAYING && !_queued.empty()) {
            alSourcePlay(_source);
        }
    }

    void pause()
    {
        ALint state = 0;
        alGetSourcei(_source, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) {
            alSourcePause(_source);
        }
    }

    // Decoding ends up to four buffers before the sound does, so the queue must have drained as
    // well.
    bool finished() const { return _ended && _queued.empty(); }
    bool failed() const { return _failed; }

private:
    void decodeInto(ALuint buffer, int64_t loops)
    {
        const int64_t start = _readFrame;
        uint32_t filled = 0;
        bool readSinceRepeat = true;
        // Keeps filling across short reads and across the loop point, so repeats follow without a
        // gap. With 10000 frames, the buffer starting at 8192 takes the last 1808, seeks to 0 and
        // takes 2288 more.
        while (filled < kFramesPerBuffer) {
            uint32_t frames = kFramesPerBuffer - filled;
            if (_s.file->read(&frames, _pcm.data() + static_cast<size_t>(filled) * _s.channels) != 0) {
                // Frames decoded before the error are still queued below and heard before the
                // failure is reported.
                _failed = true;
                _ended = true;
                break;
            }
            if (frames > 0) {
                filled += frames;
                _readFrame += frames;
                readSinceRepeat = true;
                continue;
            }
            // The end of the data: once more from the start while repeats are left.
            const bool repeat = (loops < 0 || _repeats < loops) && readSinceRepeat;
            if (!repeat || _s.file->seek(0) != 0) {
                _ended = true;
                break;
            }
            // With loops at 1, the first end of data repeats (0 < 1) and the second does not (1 <
            // 1), so the sound plays twice.
            ++_repeats;
            _readFrame = 0;
            // Another repeat needs at least one frame first; otherwise endless looping over data
            // that yields nothing would never leave this loop.
            readSinceRepeat = false;
        }
        if (filled == 0) {
            return;
        }
        // Two bytes per sample: a full stereo buffer is 4096 × 2 × 2 = 16384 bytes. OpenAL copies
        // them, so _pcm can be reused for the next buffer.
        alBufferData(buffer, _format, _pcm.data(), static_cast<ALsizei>(filled * _s.channels * 2),
                     static_cast<ALsizei>(_s.rate));
        alSourceQueueBuffers(_source, 1, &buffer);
        _free.pop_back();
        _queued.push_back(start);
    }

    AudioPlayer::State& _s;
    ALuint _source = 0;
    ALuint _buffers[kBufferCount] = {};
    bool _ready = false;
    ALenum _format = AL_FORMAT_MONO16;
    std::vector<int16_t> _pcm;
    std::vector<ALuint> _free;
    std::deque<int64_t> _queued; // the first frame of each queued buffer
    int64_t _readFrame = 0;
    // What position() reports while nothing is queued.
    int64_t _restartFrame = 0;
    int64_t _repeats = 0;
    bool _ended = false;
    bool _failed = false;
    float _volume = 1.0f;
};

} // namespace

void AudioPlayer::State::run(std::weak_ptr<AudioPlayer*> alive)
{
    setThreadContext(context);
    {
        // Lives in its own block so that its OpenAL objects are deleted while the context is still
        // current on this thread.
        Stream stream(*this);
        bool wasPlaying = false;
        for (;;) {
            bool play = false;
            bool prepare = false;
            bool stop = false;
            int64_t seek = -1;
            float gain = 1.0f;
            int64_t repeats = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (playing) {
                    // Nothing signals that a buffer has been played, so playing needs the timeout;
                    // an idle player sleeps until a request.
                    wake.wait_for(lock, kRefillPoll, [this] { return quit || changed; });
                } else {
                    wake.wait(lock, [this] { return quit || changed; });
                }
                if (quit) {
                    break;
                }
                changed = false;
                play = playing;
                // Prepare, stop and seek are one-time orders and are reset as they are taken;
                // playing, volume and loops are lasting settings and are only copied.
                prepare = std::exchange(prepareRequested, false);
                stop = std::exchange(stopRequested, false);
                seek = std::exchange(seekTo, -1);
                gain = volume;
                repeats = loops;
            }
            if (!stream.ready()) {
                continue;
            }
            stream.setVolume(gain);
            if (seek >= 0) {
                stream.restartAt(seek, true);
            } else if (stop) {
                // The position is read before the queue is dropped, so play resumes from what was
                // heard, not from the further point already decoded.
                stream.restartAt(stream.position(), false);
            }
            if (play || (prepare && !stop)) {
                stream.refill(repeats, play);
            }
            if (!play && wasPlaying) {
                stream.pause();
            }
            wasPlaying = play;

            bool finishedNow = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                position = stream.position();
                // A request that came in meanwhile is looked at first.
                if (play && playing && !changed && stream.finished()) {
                    // Cleared before the delegate is told, so isPlaying() no longer counts the
                    // finished play.
                    playing = false;
                    position = 0;
                    finishedNow = true;
                }
            }
            if (finishedNow) {
                // Must be read before restartAt(), which overwrites the failure flag.
                const bool successfully = !stream.failed();
                stream.restartAt(0, true);
                wasPlaying = false;
                // The weak pointer finds nothing once the destructor has reset _alive. That check
                // suffices because destruction and this block both belong to the main thread.
                dispatchMain([alive, successfully] {
                    if (auto player = alive.lock()) {
                        if (AudioPlayerDelegate* delegate = (*player)->_delegate) {
                            delegate->audioPlayerDidFinishPlaying(*player, successfully);
                        }
                    }
                });
            }
        }
    }
    setThreadContext(nullptr);
}

AudioPlayer::AudioPlayer(std::unique_ptr<State> state) : _state(std::move(state)) {}

// The observer goes first because it holds a raw pointer to this player. The thread is joined
// before _state is destroyed, as it uses the file and context held there.
AudioPlayer::~AudioPlayer()
{
    NotificationCenter::shared().removeObserver(_observer);
    _alive.reset();
    if (_state->thread.joinable()) {
        _state->request([this] { _state->quit = true; });
        _state->thread.join();
    }
}

int AudioPlayer::open(const std::string& path, std::unique_ptr<AudioPlayer>* player)
{
    if (!player) {
        return kStatusBadArgument;
    }
    auto state = std::make_unique<State>();
    int status = AudioFile::open(path, &state->file);
    if (status != 0) {
        return status;
    }
    StreamFormat fileFormat;
    int64_t frames = 0;
    status = state->file->fileDataFormat(&fileFormat);
    if (status == 0) {
        status = state->file->fileLengthFrames(&frames);
    }
    if (status != 0) {
        return status;
    }
    // Stream picks between a mono and a stereo format only, and position() divides by the frame
    // count.
    if (fileFormat.channelsPerFrame < 1 || fileFormat.channelsPerFrame > 2 || frames <= 0) {
        return kStatusBadArgument;
    }
    status = state->file->setClientFormat(pcm16ClientFormat(fileFormat));
    if (status != 0) {
        return status;
    }
    state->rate = fileFormat.sampleRate;
    state->channels = fileFormat.channelsPerFrame;
    state->totalFrames = frames;

    ALCcontext* current = alcGetCurrentContext();
    state->device = current ? alcGetContextsDevice(current) : nullptr;
    if (!state->device) {
        prepareOutput();
        state->device = alcOpenDevice(nullptr);
        state->ownsDevice = state->device != nullptr;
    }
    if (!state->device || !alcIsExtensionPresent(state->device, "ALC_EXT_thread_local_context")) {
        return kStatusOpenAL;
    }
    state->setThreadContext =
        reinterpret_cast<SetThreadContextProc>(alcGetProcAddress(state->device, "alcSetThreadContext"));
    state->context = state->setThreadContext ? alcCreateContext(state->device, nullptr) : nullptr;
    if (!state->context) {
        return kStatusOpenAL;
    }

    player->reset(new AudioPlayer(std::move(state)));
    AudioPlayer* made = player->get();
    made->_alive = std::make_shared<AudioPlayer*>(made);
    made->_observer = NotificationCenter::shared().addObserver(
        kInterruptionNotification, &AudioSession::shared(), [made](const void*, const NotificationInfo& info) {
            auto found = info.find(kInterruptionTypeKey);
            if (found != info.end() && std::holds_alternative<int64_t>(found->second)) {
                made->handleInterruption(std::get<int64_t>(found->second));
            }
        });
    State* shared = made->_state.get();
    // Comes last: from here on the thread uses State, and it needs a copy of _alive to reach the
    // delegate.
    shared->thread = std::thread(&State::run, shared, std::weak_ptr<AudioPlayer*>(made->_alive));
    return 0;
}

// True means only that the request was recorded, as with play().
bool AudioPlayer::prepareToPlay()
{
    _state->request([this] { _state->prepareRequested = true; });
    return true;
}

bool AudioPlayer::play()
{
    _state->request([this] { _state->playing = true; });
    return true;
}

void AudioPlayer::pause()
{
    _state->request([this] { _state->playing = false; });
}

void AudioPlayer::stop()
{
    // Both flags change in one request, so the thread cannot see the pause without the stop.
    _state->request([this] {
        _state->playing = false;
        _state->stopRequested = true;
    });
}

bool AudioPlayer::isPlaying() const
{
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->playing;
}

void AudioPlayer::setCurrentTime(double seconds)
{
    const double total = static_cast<double>(_state->totalFrames);
    // Limited while still a double, so a huge value cannot overflow the conversion; negative
    // values and NaN give 0. At 44100 Hz, 1.5 seconds is frame 66150.
    const double frames = seconds > 0 ? std::min(std::floor(seconds * _state->rate), total) : 0.0;
    const auto frame = static_cast<int64_t>(frames);
    _state->request([this, frame] {
        _state->seekTo = frame;
        // Written here too, so currentTime() need not wait for the thread to carry out the seek.
        _state->position = frame;
    });
}

double AudioPlayer::currentTime() const
{
    std::lock_guard<std::mutex> lock(_state->mutex);
    return static_cast<double>(_state->position) / _state->rate;
}

void AudioPlayer::setVolume(float volume)
{
    const float clamped = std::clamp(volume, 0.0f, 1.0f);
    _state->request([this, clamped] { _state->volume = clamped; });
}

float AudioPlayer::volume() const
{
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->volume;
}

// Can change during play: the new value is compared with the repeats already made when decoding
// next reaches the end of the data.
void AudioPlayer::setNumberOfLoops(int64_t loops)
{
    _state->request([this, loops] { _state->loops = loops; });
}

int64_t AudioPlayer::numberOfLoops() const
{
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->loops;
}

void AudioPlayer::handleInterruption(int64_t type)
{
    if (type == kInterruptionTypeBegan) {
        if (!isPlaying()) {
            return;
        }
        pause();
        // Remembers that the interruption paused this player, so one that was idle gets neither
        // the begin nor the end report.
        _interrupted = true;
        if (_delegate) {
            _delegate->audioPlayerBeginInterruption(this);
        }
    } else if (type == kInterruptionTypeEnded && _interrupted) {
        _interrupted = false;
        if (_delegate) {
            _delegate->audioPlayerEndInterruption(this);
        }
    }
}

} // namespace host::audio
