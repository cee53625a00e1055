#pragma once

#include "audio/ios/CDAudioProtocols.h"
#include "foundation/Ref.h"

#include <AL/al.h>

namespace kite {

class CDSoundEngine;

// One source of a sound engine, locked for its holder until it is released. Outliving the
// engine detaches it: everything then answers false or 0 and does nothing. [main thread]
class CDSoundSource : public Ref, public CDAudioInterruptProtocol, public CDAudioTransportProtocol {
public:
    CDSoundSource() = default;
    ~CDSoundSource() override;
    bool init(ALuint sourceId, int sourceIndex, CDSoundEngine* soundEngine);

    bool play() override;
    bool pause() override;
    bool stop() override;
    bool rewind() override;
    bool isPlaying() const;

    float pitch() const;
    void setPitch(float pitch);
    // -1 (left) to 1 (right): the source's x position.
    float pan() const;
    void setPan(float pan);
    float gain() const;
    void setGain(float gain);
    bool looping() const;
    void setLooping(bool looping);
    int soundId() const { return _soundId; }
    void setSoundId(int soundId);
    float durationInSeconds() const;

    bool mute() const override { return mute_; }
    void setMute(bool muteValue) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabledValue) override;
    ALenum lastError() const { return _lastError; }

    ALuint sourceId() const { return _sourceId; }
    int sourceIndex() const { return _sourceIndex; }
    CDSoundEngine* engine() const { return _engine; }

    // The engine's, while it attaches and tears down.
    void _setSoundIdAttached(int soundId) { _soundId = soundId; }
    void _detachFromEngine() { _engine = nullptr; }

private:
    ALenum recordError() const;

    mutable ALenum _lastError = AL_NO_ERROR;
    ALuint _sourceId = 0;
    int _sourceIndex = -1;
    CDSoundEngine* _engine = nullptr;
    int _soundId = -1;
    float _preMuteGain = 1.0f;
    bool enabled_ = true;
    bool mute_ = false;
};

} // namespace kite
