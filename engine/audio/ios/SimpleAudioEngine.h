#pragma once

#include "audio/ios/CDAudioProtocols.h"
#include "foundation/Ref.h"

#include <AL/al.h>

#include <string>

namespace kite {

class CDSoundSource;

// One background-music track and fire-and-forget effects named by file, over the shared
// audio manager and its sound engine. [main thread]
class SimpleAudioEngine : public Ref, public CDAudioInterruptProtocol {
public:
    static SimpleAudioEngine* sharedEngine();
    // Null, through the assertion handler, while a facade exists.
    static SimpleAudioEngine* alloc();
    // Ends the facade and the shared audio manager.
    static void end();

    ~SimpleAudioEngine() override;
    bool init();

    void preloadBackgroundMusic(const std::string& filePath);
    void playBackgroundMusic(const std::string& filePath);
    void playBackgroundMusic(const std::string& filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying() const;
    bool willPlayBackgroundMusic() const;
    float backgroundMusicVolume() const;
    void setBackgroundMusicVolume(float volume);

    // The OpenAL source name playing the effect, or a marker of the sound engine
    // (MUTE_MARKER also for a file that cannot be loaded).
    ALuint playEffect(const std::string& filePath, bool loop);
    ALuint playEffect(const std::string& filePath, bool loop, float pitch, float pan, float gain);
    void stopEffect(ALuint soundId);
    void pauseEffect(ALuint soundId);
    void resumeEffect(ALuint soundId);
    void pauseAllEffects();
    void resumeAllEffects();
    void stopAllEffects();
    void preloadEffect(const std::string& filePath);
    void unloadEffect(const std::string& filePath);
    float effectsVolume() const;
    void setEffectsVolume(float volume);
    CDSoundSource* soundSourceForFile(const std::string& filePath);

    bool mute() const override { return mute_; }
    void setMute(bool muteValue) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabledValue) override;

private:
    SimpleAudioEngine() = default;

    bool mute_ = false;
    bool enabled_ = true;
};

} // namespace kite
