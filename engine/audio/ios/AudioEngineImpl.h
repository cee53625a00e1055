#pragma once

#include "audio/ios/AudioCache.h"
#include "audio/ios/AudioPlayer.h"
#include "foundation/Ref.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kite {
class Scheduler;
}

namespace kite::experimental {

class AudioEngineSessionHandler;

// The OpenAL context, current from init on except while an audio interruption holds it off.
extern ALCcontext* s_ALContext;

// The audio engine's back end over OpenAL: 24 sources handed out in turn, one cache per file
// path and one player per live audio id. Main thread, except where marked.
class AudioEngineImpl : public Ref {
public:
    static constexpr int MAX_AUDIOINSTANCES = 24;
    static constexpr ALuint INVALID_SOURCE = 0xFFFFFFFF;

    AudioEngineImpl();
    ~AudioEngineImpl() override;

    bool init();
    AudioCache* preload(const std::string& filePath, const std::function<void(bool)>& callback);
    int play2d(const std::string& filePath, bool loop, float volume);
    // A player's start: on a loader thread when the decode ends, or at once on the main thread.
    void _play2d(AudioCache* cache, int audioID);
    bool pause(int audioID);
    bool resume(int audioID);
    void sweepPlayers(float dt);
    ALuint takeFreeSource();
    // OpenAL's thread.
    static void onBuffersProcessed(ALuint sid, ALuint notificationID, void* userData);

    // The live back end, or null. [any thread]
    static AudioEngineImpl* instance();

    // What tests look at. [main thread]
    AudioCache* findCache(const std::string& filePath);
    AudioPlayer* findPlayer(int audioID);
    const std::list<ALuint>& freeSources() const { return _unusedSourcesPool; }
    bool isSweepScheduled() const { return !_lazyInitLoop; }

private:
    AudioCache* findOrCreateCache(const std::string& filePath);

    ALuint _alSources[MAX_AUDIOINSTANCES] = {};
    std::list<ALuint> _unusedSourcesPool;
    std::unordered_map<std::string, AudioCache> _audioCaches;
    std::unordered_map<int, AudioPlayer*> _audioPlayers;
    std::mutex _threadMutex;
    bool _lazyInitLoop = true;
    int _currentAudioID = 0;
    Scheduler* _scheduler = nullptr;
    AudioEngineSessionHandler* _sessionHandler = nullptr;
    bool _sourcesGenerated = false;
    // Start reports still queued for the main thread when this back end goes are dropped.
    std::shared_ptr<int> _lifeToken = std::make_shared<int>(0);
};

} // namespace kite::experimental
