#pragma once

#include "audio/ios/CDAudioProtocols.h"
#include "foundation/Ref.h"
#include "foundation/Value.h"
#include "foundation/Vector.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace kite {

class CDAsynchBufferLoader;
class CDBufferLoadRequest;
class CDSoundSource;

// Posted (no object) when a sound could not start because no OpenAL context was current.
extern const char* const kCDN_BadAlContext;
// Posted (no object) on the loader's thread when an asynchronous load has finished.
extern const char* const kCDN_AsynchLoadComplete;

// The older sound-effect engine: up to 32 OpenAL sources split into source groups, and a
// growing table of OpenAL buffers addressed by sound ids the caller picks.
// Main thread, except buffer loading, which a background loader may run at the same time:
// every use of the buffer table (and of the sources a load may stop) takes the buffer-load
// lock.
class CDSoundEngine : public Ref, public CDAudioInterruptProtocol {
public:
    // Returned instead of a source name: the engine, the group or the sound does not allow
    // playing; no source was free, or OpenAL would not start it.
    static constexpr ALuint MUTE_MARKER = 0xFEEDBAB;
    static constexpr ALuint NO_SOURCE_MARKER = 0xFEEDFAC;
    static constexpr int MAX_SOURCES = 32;
    static constexpr int INITIAL_BUFFER_TOTAL = 64;
    static constexpr int BUFFER_INCREMENT = 16;

    enum BufferState { EMPTY = 0, LOADED = 1, FAILED = 2 };

    struct BufferInfo {
        ALuint bufferId;
        int bufferState;
        void* bufferData; // always null: OpenAL keeps its own copy
        ALenum format;
        ALsizei sizeInBytes;
        ALsizei frequencyInHertz;
    };
    struct SourceInfo {
        bool usable;
        ALuint sourceId;
        ALuint attachedBufferId;
    };
    // Each status holds a source-table index shifted left by one, with the lock in bit 0.
    struct SourceGroup {
        int startIndex;
        int currentIndex;
        int totalSources;
        bool muted; // set by setSourceGroupEnabled(group, true)
        bool nonInterruptible;
        std::vector<int> sourceStatuses;
    };

    KITE_CREATE_FUNC(CDSoundEngine)
    // Takes effect at the next start of OpenAL.
    static void setMixerSampleRate(float sampleRate);

    CDSoundEngine();
    ~CDSoundEngine() override;
    bool init();

    // Groups. A definition is refused (false, nothing changes) when a size is negative or
    // the sizes add up to more than sourceTotal().
    bool defineSourceGroups(const ValueVector& sourceGroupDefinitions);
    bool defineSourceGroups(const int* sourceGroupDefinitions, int total);
    int sourceGroupTotal() const;
    void stopSourceGroup(int sourceGroupId);
    void setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible);
    // True stops the group's sources and mutes it (plays answer MUTE_MARKER); false undoes it.
    void setSourceGroupEnabled(int sourceGroupId, bool enabled);
    bool sourceGroupEnabled(int sourceGroupId) const;

    // Buffers. [any thread]
    bool loadBuffer(int soundId, const std::string& filePath);
    bool loadBufferFromData(int soundId, const void* soundData, ALenum format, ALsizei size, ALsizei freq);
    // Loads on a thread of its own; progress goes from 0 to 1, then kCDN_AsynchLoadComplete.
    void loadBuffersAsynchronously(const Vector<CDBufferLoadRequest*>& loadRequests);
    bool unloadBuffer(int soundId);
    bool validateBufferId(int soundId) const;
    float bufferDurationInSeconds(int soundId) const;
    ALsizei bufferSizeInBytes(int soundId) const;
    ALsizei bufferFrequencyInHertz(int soundId) const;

    // Playing: the OpenAL source name, or a marker.
    ALuint playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop);
    // A source of the group locked for the caller and attached to the sound (autoreleased),
    // or null.
    CDSoundSource* soundSourceForSound(int soundId, int sourceGroupId);
    void stopSound(ALuint sourceId);
    void pauseSound(ALuint sourceId);
    void resumeSound(ALuint sourceId);
    void stopAllSounds();
    void pauseAllSounds();
    void resumeAllSounds();

    float masterGain() const;
    void setMasterGain(float newGainValue);
    bool mute() const override { return mute_; }
    void setMute(bool newMuteValue) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabledValue) override;
    ALCcontext* openALContext() const { return context; }
    ALenum lastErrorCode() const { return lastErrorCode_.load(); }
    bool functioning() const { return functioning_.load(); }
    float asynchLoadProgress() const { return asynchLoadProgress_.load(); }
    void setAsynchLoadProgress(float progress) { asynchLoadProgress_.store(progress); }
    bool getGainWorks() const { return getGainWorks_; }
    int sourceTotal() const { return sourceTotal_; }
    int getBufferTotal() const;

    // For sound sources, the loader and tests.
    bool _soundSourceAttachToBuffer(CDSoundSource* soundSource, int soundId);
    void _soundSourcePreRelease(CDSoundSource* soundSource);
    void _soundSourcePostInit(CDSoundSource* soundSource);
    int _getSourceIndexForSourceGroup(int sourceGroupId);
    const SourceInfo& _sourceInfo(int sourceIndex) const { return _sources[sourceIndex]; }
    void _dumpSourceGroupsInfo() const {}

private:
    struct LoaderRun {
        CDAsynchBufferLoader* loader;
        std::thread thread;
    };

    bool _initOpenAL();
    void _lazyInitOpenAL();
    void _generateSources();
    void _generateBuffers(int startIndex, int endIndex);
    bool _resizeBuffers(int64_t increment);
    void _testGetGain();
    bool _sourceGroupsFit(const int* definitions, int total) const;
    bool _setUpSourceGroups(const int* definitions, int total);
    bool _redefineSourceGroups(const int* definitions, int total);
    void _freeSourceGroups();
    void _lockSource(int sourceIndex, bool lock);
    bool _sourceIsPlaying(int sourceIndex) const;
    void _joinLoaders(bool finishedOnly);

    BufferInfo* _buffers = nullptr;
    SourceInfo _sources[MAX_SOURCES] = {};
    std::vector<SourceGroup> _sourceGroups;
    ALCcontext* context = nullptr;
    ALCdevice* _device = nullptr;
    unsigned int _sourceGroupTotal = 0;
    float _preMuteGain = 1.0f;
    mutable std::recursive_mutex _mutexBufferLoad;
    bool mute_ = false;
    bool enabled_ = true;
    std::atomic<ALenum> lastErrorCode_{AL_NO_ERROR};
    std::atomic<bool> functioning_{false};
    std::atomic<float> asynchLoadProgress_{0.0f};
    bool getGainWorks_ = false;
    int sourceTotal_ = 0;
    int bufferTotal = 0;
    // Sound sources handed out and still alive: told at teardown that the engine is gone.
    std::unordered_set<CDSoundSource*> _liveSoundSources;
    std::vector<LoaderRun> _loaders;
};

} // namespace kite
