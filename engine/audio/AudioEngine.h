#pragma once

#include <functional>
#include <list>
#include <string>
#include <unordered_map>

namespace kite::experimental {

class AudioEngineImpl;
class LoaderThreadPool;

// A class of sounds that share limits.
class AudioProfile {
public:
    std::string name;
    // Simultaneous instances at most; 0 for no limit.
    unsigned int maxInstances = 0;
    // Seconds between two plays at least; 0 for none.
    double minDelay = 0.0;
};

// The static front through which sounds are played. Main thread only.
class AudioEngine {
public:
    enum class AudioState { ERROR = -1, INITIALIZING = 0, PLAYING = 1, PAUSED = 2 };

    static constexpr int INVALID_AUDIO_ID = -1;
    // Live audio ids at most, one per OpenAL source of the back end.
    static constexpr unsigned int MAX_INSTANCES = 24;

    // The new audio id, or -1. The sound starts once its data is decoded.
    static int play2d(const std::string& filePath, bool loop = false, float volume = 1.0f,
                      const AudioProfile* profile = nullptr);
    // The completion, when given, runs on the main thread: true once the file is decoded.
    static void preload(const std::string& filePath, std::function<void(bool)> callback = nullptr);
    static void pauseAll();
    static void resumeAll();
    // Tears everything down; the next play2d or preload builds it again.
    static void end();

    static bool ensureInitialised();
    // The back end's sweep: the id's player has finished or failed.
    static void removeAudio(int audioID);
    // A cache's read task, for a loader thread.
    static void queueLoadTask(const std::function<void()>& task);

    // The state of a live id, ERROR for an unknown one; and the number of live ids.
    static AudioState getState(int audioID);
    static int getPlayingAudioCount();

private:
    friend class AudioEngineImpl;

    struct ProfileUsage {
        AudioProfile profile;
        std::list<int> audioIDs;
        double lastPlayTime = 0.0;
    };

    struct AudioRecord {
        const std::string* filePath = nullptr;
        ProfileUsage* profileUsage = nullptr;
        AudioState state = AudioState::INITIALIZING;
    };

    // The back end's report, on the main thread, that the id's player has started.
    static void onPlayerStarted(int audioID);

    // The tables outlive every static object: the application's destructor ends the engine at
    // process exit, after other files' statics may already be gone.
    static std::unordered_map<int, AudioRecord>& audioIDInfoMap();
    static std::unordered_map<std::string, std::list<int>>& audioPathIDMap();
    static std::unordered_map<std::string, ProfileUsage>& audioPathProfileHelperMap();

    static AudioEngineImpl* _audioEngineImpl;
    static LoaderThreadPool* _threadPool;
};

} // namespace kite::experimental
