#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The platform's player for long sounds (music): one file streamed from disk.
namespace host::audio {

class AudioPlayer;

// What a player reports. Every call arrives on the main thread.
struct AudioPlayerDelegate {
    virtual ~AudioPlayerDelegate() = default;
    // The end of the sound and its loops, or a decoding error (successfully false).
    virtual void audioPlayerDidFinishPlaying(AudioPlayer* /*player*/, bool /*successfully*/) {}
    // A session interruption paused the player; the end of it does not resume it.
    virtual void audioPlayerBeginInterruption(AudioPlayer* /*player*/) {}
    virtual void audioPlayerEndInterruption(AudioPlayer* /*player*/) {}
};

// Decodes through AudioFile and plays through OpenAL on a thread of its own. Its OpenAL context
// lives on the device of the context current when the player is opened (the default device is
// opened when none is), so it mixes into the same output, and it is current only on that
// thread (ALC_EXT_thread_local_context): the current context's listener gain, and the
// current context being released during an interruption, do not reach it. Destroy the player
// before the device it joined is closed.
// An audio-session interruption pauses a playing player and reports begin, its end reports
// end. Operations are for the main thread; they return at once and the streaming thread
// carries them out.
class AudioPlayer {
public:
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;
    ~AudioPlayer();

    // 0 with *player set, or a status: the file's (AudioFile::open), kStatusBadArgument for a
    // file of more than two channels or without frames, or an OpenAL failure (-1).
    static int open(const std::string& path, std::unique_ptr<AudioPlayer>* player);

    // Decodes the first buffers ahead of play.
    bool prepareToPlay();
    bool play();
    void pause();
    // Stops and gives up the decoded buffers; play() goes on from the current time.
    void stop();
    bool isPlaying() const;

    // Seconds from the start of the file; past the end is the end.
    void setCurrentTime(double seconds);
    double currentTime() const;
    // 0 to 1.
    void setVolume(float volume);
    float volume() const;
    // Repeats after the first play; -1 repeats for ever.
    void setNumberOfLoops(int64_t loops);
    int64_t numberOfLoops() const;

    void setDelegate(AudioPlayerDelegate* delegate) { _delegate = delegate; }
    AudioPlayerDelegate* delegate() const { return _delegate; }

    struct State;

private:
    explicit AudioPlayer(std::unique_ptr<State> state);
    void handleInterruption(int64_t type);

    std::unique_ptr<State> _state;
    AudioPlayerDelegate* _delegate = nullptr;
    bool _interrupted = false;
    int _observer = 0;
    std::shared_ptr<AudioPlayer*> _alive;
};

} // namespace host::audio
