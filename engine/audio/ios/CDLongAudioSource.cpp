/*
 * Plays one sound file at a time through a platform audio player that load() creates and the
 * source owns. play, stop, pause and resume pass the request on and record it in flags, so that
 * resume can tell a paused sound from a stopped one. Volume, mute and loop count are kept here as
 * well as in the player, because load() has to hand them to a new one. The player reports its end
 * back here, and the source passes that on to its own delegate.
 */
#include "audio/ios/CDLongAudioSource.h"

#include "audio/ios/CDAudioManager.h"
#include "audio/ios/CDUtilities.h"

namespace kite {

CDLongAudioSource::~CDLongAudioSource()
{
    // The player holds this object as its delegate, so it goes while the object is still whole.
    audioSourcePlayer_.reset();
}

bool CDLongAudioSource::init()
{
    _state = STATE_INIT;
    _volume = 1.0f;
    _mute = false;
    enabled_ = true;
    return true;
}

void CDLongAudioSource::load(const std::string& filePath)
{
    // Compares the path as given, not the full path, so another spelling of the same file opens it
    // again.
    if (_state == STATE_LOADED && filePath == audioSourceFilePath_) {
        pause();
        if (audioSourcePlayer_) {
            audioSourcePlayer_->setCurrentTime(0.0);
        }
    } else {
        audioSourcePlayer_.reset();
        audioSourceFilePath_ = filePath;
        const std::string path = CDUtilities::fullPathFromRelativePath(filePath);
        std::unique_ptr<host::audio::AudioPlayer> player;
        if (host::audio::AudioPlayer::open(path, &player) == 0) {
            audioSourcePlayer_ = std::move(player);
            audioSourcePlayer_->prepareToPlay();
            audioSourcePlayer_->setDelegate(this);
            // The volume and loop count are applied after this call, so values the delegate sets
            // here still reach the new player.
            if (_delegate) {
                _delegate->cdAudioSourceFileDidChange(this);
            }
        }
    }
    if (audioSourcePlayer_) {
        // A muted source stays silent with its new file.
        audioSourcePlayer_->setVolume(audibleVolume());
        audioSourcePlayer_->setNumberOfLoops(_numberOfLoops);
    }
    _state = STATE_LOADED;
}

bool CDLongAudioSource::play()
{
    if (!enabled_) {
        return false;
    }
    _systemPaused = false;
    _paused = false;
    _stopped = false;
    return audioSourcePlayer_ && audioSourcePlayer_->play();
}

bool CDLongAudioSource::stop()
{
    _paused = false;
    _stopped = true;
    if (!audioSourcePlayer_) {
        return false;
    }
    audioSourcePlayer_->stop();
    return true;
}

bool CDLongAudioSource::pause()
{
    _paused = true;
    if (!audioSourcePlayer_) {
        return false;
    }
    audioSourcePlayer_->pause();
    return true;
}

bool CDLongAudioSource::rewind()
{
    _paused = false;
    bool played = false;
    if (audioSourcePlayer_) {
        audioSourcePlayer_->setCurrentTime(0.0);
        played = audioSourcePlayer_->play();
    }
    _stopped = false;
    return played;
}

void CDLongAudioSource::resume()
{
    // Only play() and rewind() clear _stopped, so a stopped source stays silent here.
    if (_stopped) {
        return;
    }
    _paused = false;
    if (audioSourcePlayer_) {
        audioSourcePlayer_->play();
    }
}

bool CDLongAudioSource::isPlaying() const
{
    return _state == STATE_LOADED && audioSourcePlayer_ && audioSourcePlayer_->isPlaying();
}

void CDLongAudioSource::setVolume(float volume)
{
    _volume = volume;
    // While muted the value is just stored; setMute(false) applies it later.
    if (_state == STATE_LOADED && !_mute && audioSourcePlayer_) {
        audioSourcePlayer_->setVolume(volume);
    }
}

void CDLongAudioSource::setMute(bool muteValue)
{
    if (muteValue == _mute) {
        return;
    }
    if (audioSourcePlayer_) {
        // _mute still has its old value here, so audibleVolume() would give the wrong level.
        audioSourcePlayer_->setVolume(muteValue ? 0.0f : _volume);
    }
    _mute = muteValue;
}

void CDLongAudioSource::setNumberOfLoops(int64_t loops)
{
    if (audioSourcePlayer_) {
        audioSourcePlayer_->setNumberOfLoops(loops);
    }
    _numberOfLoops = loops;
}

void CDLongAudioSource::setEnabled(bool enabledValue)
{
    if (enabledValue == enabled_) {
        return;
    }
    enabled_ = enabledValue;
    // Enabling again starts nothing; play() has to be called.
    if (!enabled_) {
        pause();
        if (audioSourcePlayer_) {
            audioSourcePlayer_->setCurrentTime(0.0);
        }
    }
}

void CDLongAudioSource::audioPlayerDidFinishPlaying(host::audio::AudioPlayer* /*player*/, bool /*successfully*/)
{
    if (_delegate) {
        _delegate->cdAudioSourceDidFinishPlaying(this);
    }
}

void CDLongAudioSource::audioPlayerBeginInterruption(host::audio::AudioPlayer* /*player*/) {}

void CDLongAudioSource::audioPlayerEndInterruption(host::audio::AudioPlayer* /*player*/)
{
    if (!audioSourcePlayer_) {
        return;
    }
    if (_backgroundMusic) {
        // The manager's state is tested first, so sharedManager() is not called before it is
        // initialised.
        const bool permitted = CDAudioManager::sharedManagerState() == CDAudioManager::STATE_INITIALISED
            && CDAudioManager::sharedManager()->willPlayBackgroundMusic();
        if (!permitted) {
            return;
        }
    }
    audioSourcePlayer_->play();
}

} // namespace kite
