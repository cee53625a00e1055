#pragma once

#include "audio/ios/CDAudioProtocols.h"
#include "foundation/Ref.h"
#include "host/media/AudioPlayer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kite {

class CDLongAudioSource;

// What a long source tells its delegate, on the main thread.
class CDLongAudioSourceDelegate {
public:
    virtual ~CDLongAudioSourceDelegate() = default;
    virtual void cdAudioSourceDidFinishPlaying(CDLongAudioSource* /*audioSource*/) {}
    virtual void cdAudioSourceFileDidChange(CDLongAudioSource* /*audioSource*/) {}
};

// One long sound (music) played through the platform's audio player. A file that cannot be
// opened leaves the source without a player; it then does nothing. [main thread]
class CDLongAudioSource : public Ref,
                          public CDAudioInterruptProtocol,
                          public CDAudioTransportProtocol,
                          public host::audio::AudioPlayerDelegate {
public:
    enum State { STATE_INIT = 0, STATE_LOADED = 1 };

    CDLongAudioSource() = default;
    ~CDLongAudioSource() override;
    bool init();

    // The same file again: paused at its start. Another file replaces the player.
    void load(const std::string& filePath);
    bool play() override;
    bool stop() override;
    bool pause() override;
    bool rewind() override;
    void resume();
    bool isPlaying() const;

    float volume() const { return _volume; }
    void setVolume(float volume);
    bool mute() const override { return _mute; }
    void setMute(bool muteValue) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabledValue) override;
    int64_t numberOfLoops() const { return _numberOfLoops; }
    void setNumberOfLoops(int64_t loops);

    host::audio::AudioPlayer* audioSourcePlayer() const { return audioSourcePlayer_.get(); }
    const std::string& audioSourceFilePath() const { return audioSourceFilePath_; }
    CDLongAudioSourceDelegate* delegate() const { return _delegate; }
    void setDelegate(CDLongAudioSourceDelegate* delegate) { _delegate = delegate; }
    bool backgroundMusic() const { return _backgroundMusic; }
    void setBackgroundMusic(bool backgroundMusic) { _backgroundMusic = backgroundMusic; }
    bool paused() const { return _paused; }
    bool systemPaused() const { return _systemPaused; }
    void setSystemPaused(bool systemPaused) { _systemPaused = systemPaused; }
    int state() const { return _state; }

    // The player's reports.
    void audioPlayerDidFinishPlaying(host::audio::AudioPlayer* player, bool successfully) override;
    void audioPlayerBeginInterruption(host::audio::AudioPlayer* player) override;
    void audioPlayerEndInterruption(host::audio::AudioPlayer* player) override;

private:
    // The volume the player should have: 0 while muted.
    float audibleVolume() const { return _mute ? 0.0f : _volume; }

    std::unique_ptr<host::audio::AudioPlayer> audioSourcePlayer_;
    std::string audioSourceFilePath_;
    int64_t _numberOfLoops = 0;
    float _volume = 1.0f;
    CDLongAudioSourceDelegate* _delegate = nullptr;
    bool _mute = false;
    bool enabled_ = true;
    bool _backgroundMusic = false;
    bool _paused = false;
    bool _stopped = false;
    bool _systemPaused = false;
    int _state = STATE_INIT;
};

} // namespace kite
