/*
 * Drives one OpenAL source on behalf of a sound engine. init() stores the source name and the
 * engine pointer and registers with the engine; the destructor reports back to it. While the
 * engine pointer is null, before init() or after a detach, the calls skip OpenAL and give a fixed
 * answer. Error codes are kept in _lastError, and while muted the wanted gain lives in
 * _preMuteGain instead of in the source.
 */
#include "audio/ios/CDSoundSource.h"

#include "audio/ios/CDSoundEngine.h"
#include "host/app/NotificationCenter.h"

#include <AL/alc.h>

namespace kite {

CDSoundSource::~CDSoundSource()
{
    if (_engine) {
        _engine->_soundSourcePreRelease(this);
    }
}

bool CDSoundSource::init(ALuint sourceId, int sourceIndex, CDSoundEngine* soundEngine)
{
    if (!soundEngine) {
        return false;
    }
    _sourceId = sourceId;
    _sourceIndex = sourceIndex;
    _engine = soundEngine;
    // Comes after the three members are set, because the engine is handed this object.
    _engine->_soundSourcePostInit(this);
    enabled_ = true;
    ALfloat gain = 1.0f;
    alGetSourcef(_sourceId, AL_GAIN, &gain);
    _preMuteGain = gain;
    recordError();
    return true;
}

ALenum CDSoundSource::recordError() const
{
    // alGetError() clears the error as it returns it, so the value is kept here for lastError().
    _lastError = alGetError();
    return _lastError;
}

bool CDSoundSource::play()
{
    if (!_engine || !enabled_) {
        return false;
    }
    // Discards an error left by an earlier call, so the check below speaks only for this play.
    alGetError();
    alSourcePlay(_sourceId);
    if (recordError() == AL_NO_ERROR) {
        return true;
    }
    if (!alcGetCurrentContext()) {
        host::NotificationCenter::shared().post(kCDN_BadAlContext);
    }
    return false;
}

bool CDSoundSource::pause()
{
    if (!_engine) {
        return false;
    }
    alGetError();
    alSourcePause(_sourceId);
    return recordError() == AL_NO_ERROR;
}

bool CDSoundSource::stop()
{
    if (!_engine) {
        return false;
    }
    alGetError();
    alSourceStop(_sourceId);
    return recordError() == AL_NO_ERROR;
}

bool CDSoundSource::rewind()
{
    if (!_engine) {
        return false;
    }
    alGetError();
    // Rewinding puts the source back in its initial state, so a playing sound falls silent until
    // play() is called.
    alSourceRewind(_sourceId);
    return recordError() == AL_NO_ERROR;
}

bool CDSoundSource::isPlaying() const
{
    if (!_engine) {
        return false;
    }
    ALint state = 0;
    alGetSourcei(_sourceId, AL_SOURCE_STATE, &state);
    recordError();
    return state == AL_PLAYING;
}

float CDSoundSource::pitch() const
{
    ALfloat value = 0.0f;
    if (_engine) {
        alGetSourcef(_sourceId, AL_PITCH, &value);
        recordError();
    }
    return value;
}

void CDSoundSource::setPitch(float pitch)
{
    if (_engine) {
        alSourcef(_sourceId, AL_PITCH, pitch);
        recordError();
    }
}

float CDSoundSource::pan() const
{
    ALfloat position[3] = {0.0f, 0.0f, 0.0f};
    if (_engine) {
        alGetSourcefv(_sourceId, AL_POSITION, position);
        recordError();
    }
    return position[0];
}

void CDSoundSource::setPan(float pan)
{
    if (_engine) {
        alSource3f(_sourceId, AL_POSITION, pan, 0.0f, 0.0f);
        recordError();
    }
}

float CDSoundSource::gain() const
{
    if (!_engine) {
        return 0.0f;
    }
    // The source itself holds gain 0 while muted, so the remembered value is the answer.
    if (mute_) {
        return _preMuteGain;
    }
    ALfloat value = 0.0f;
    alGetSourcef(_sourceId, AL_GAIN, &value);
    recordError();
    return value;
}

void CDSoundSource::setGain(float gain)
{
    if (!_engine) {
        return;
    }
    if (mute_) {
        _preMuteGain = gain;
        return;
    }
    alSourcef(_sourceId, AL_GAIN, gain);
    recordError();
}

bool CDSoundSource::looping() const
{
    ALint value = 0;
    if (_engine) {
        alGetSourcei(_sourceId, AL_LOOPING, &value);
        recordError();
    }
    return value != 0;
}

void CDSoundSource::setLooping(bool looping)
{
    if (_engine) {
        alSourcei(_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
        recordError();
    }
}

void CDSoundSource::setSoundId(int soundId)
{
    if (_engine) {
        _engine->_soundSourceAttachToBuffer(this, soundId);
    }
}

float CDSoundSource::durationInSeconds() const
{
    return _engine ? _engine->bufferDurationInSeconds(_soundId) : -1.0f;
}

void CDSoundSource::setMute(bool muteValue)
{
    if (!_engine || muteValue == mute_) {
        return;
    }
    if (muteValue) {
        // Read before mute_ is set, since gain() answers _preMuteGain once muted. Example: at gain
        // 0.8, muting sends 0; setGain(0.5) then only updates _preMuteGain; unmuting sends 0.5.
        _preMuteGain = gain();
        alSourcef(_sourceId, AL_GAIN, 0.0f);
        recordError();
        mute_ = true;
    } else {
        // Cleared first, or setGain() would only store the value and the source would stay silent.
        mute_ = false;
        setGain(_preMuteGain);
    }
}

void CDSoundSource::setEnabled(bool enabledValue)
{
    if (!_engine || enabledValue == enabled_) {
        return;
    }
    enabled_ = enabledValue;
    // Disabling stops the sound; enabling again only lets play() through and does not restart it.
    if (!enabled_) {
        stop();
    }
}

} // namespace kite
