/*
 * Plays sounds through a fixed pool of OpenAL sources and one shared cache per file path. play2d
 * takes a source, enters a player in the table and hangs a callback on the cache; once the data is
 * settled, _play2d starts the player or marks it for removal, on the loader or the main thread. A
 * repeating sweep on the main thread removes finished players and gives their sources back. The
 * player table is changed on the main thread alone and under _threadMutex, so that thread reads it
 * unlocked while others must lock.
 */
#include "audio/ios/AudioEngineImpl.h"

#include "audio/AudioDirectorLink.h"
#include "audio/AudioEngine.h"
#include "audio/ios/AudioEngineSessionHandler.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "host/media/AudioSession.h"
#include "platform/FileUtils.h"

#include <memory>
#include <new>
#include <vector>

namespace kite::experimental {

ALCcontext* s_ALContext = nullptr;

namespace {

ALCdevice* s_ALDevice = nullptr;
// How the static notification callback finds the engine, as it is registered with null user data.
std::atomic<AudioEngineImpl*> s_instance{nullptr};

// The buffers-processed notification some OpenAL implementations offer; absent in OpenAL Soft,
// where streaming players fall back on their timed wait.
using alSourceNotificationProc = ALvoid (*)(ALuint sid, ALuint notificationID, ALvoid* userData);
using alSourceAddNotificationProcPtr = ALenum (*)(ALuint sid, ALuint notificationID,
                                                  alSourceNotificationProc notifyProc, ALvoid* userData);

alSourceAddNotificationProcPtr sourceAddNotification()
{
    // Looked up once, on the first call, which init makes after the context is current. A null
    // result is kept as well and means that the notification is not offered.
    static const auto proc = reinterpret_cast<alSourceAddNotificationProcPtr>(
        alGetProcAddress("alSourceAddNotification"));
    return proc;
}

// The read task of one cache as queued on a loader thread. A task that is dropped without
// having run (the loader pool stopped first) tells its cache, whose destructor would otherwise
// wait for it.
struct ReadTaskTicket {
    AudioCache* cache = nullptr;
    unsigned int cacheId = 0;
    std::shared_ptr<std::atomic<bool>> isDestroyed;
    std::atomic<bool> ran{false};

    ~ReadTaskTicket()
    {
        // A task that has not run has set neither the finished nor the skip flag, so its cache
        // either lives or is still polling in its destructor. That is why the plain pointer can be
        // used here.
        if (!ran.load()) {
            cache->setSkipReadDataTask();
        }
    }
};

} // namespace

AudioEngineImpl::AudioEngineImpl()
{
    s_instance.store(this);
}

AudioEngineImpl::~AudioEngineImpl()
{
    // Null when init failed before obtaining it. Unscheduled first, so that no sweep starts on an
    // engine being taken down.
    if (_scheduler) {
        _scheduler->unschedule(KITE_SCHEDULE_SELECTOR(AudioEngineImpl::sweepPlayers), this);
    }
    // Out of the table first, so that no loader thread can reach a player being destroyed;
    // destroyed outside the lock, because a shutdown may wait for a read task that takes it.
    std::unordered_map<int, AudioPlayer*> players;
    {
        std::lock_guard<std::mutex> lock(_threadMutex);
        players.swap(_audioPlayers);
    }
    for (auto& entry : players) {
        delete entry.second;
    }
    if (s_ALContext) {
        if (_sourcesGenerated) {
            alDeleteSources(MAX_AUDIOINSTANCES, _alSources);
        }
        // The caches delete OpenAL buffers, which needs the context to be current. The sources go
        // before them, because OpenAL refuses to delete a buffer still attached to a source.
        _audioCaches.clear();
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(s_ALContext);
        s_ALContext = nullptr;
    }
    // Covers the case without a context; after the branch above the map is already empty.
    _audioCaches.clear();
    if (s_ALDevice) {
        alcCloseDevice(s_ALDevice);
        s_ALDevice = nullptr;
    }
    delete _sessionHandler;
    _sessionHandler = nullptr;
    KITE_SAFE_RELEASE_NULL(_scheduler);
    s_instance.store(nullptr);
}

AudioEngineImpl* AudioEngineImpl::instance()
{
    return s_instance.load();
}

// A false return leaves whatever was created in place; the destructor tests the device, context,
// sources and scheduler separately and releases those that exist.
bool AudioEngineImpl::init()
{
    _sessionHandler = new (std::nothrow) AudioEngineSessionHandler();

    host::audio::prepareOutput();
    s_ALDevice = alcOpenDevice(nullptr);
    if (!s_ALDevice) {
        return false;
    }
    s_ALContext = alcCreateContext(s_ALDevice, nullptr);
    alcMakeContextCurrent(s_ALContext);

    alGetError();
    alGenSources(MAX_AUDIOINSTANCES, _alSources);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        log("E/AudioEngine-inl (304): %s:generating sources failed! error = %x",
            "bool kite::experimental::AudioEngineImpl::init()", static_cast<unsigned>(error));
        return false;
    }
    // Tells the destructor that _alSources holds real names to delete.
    _sourcesGenerated = true;
    const alSourceAddNotificationProcPtr addNotification = sourceAddNotification();
    for (ALuint source : _alSources) {
        _unusedSourcesPool.push_back(source);
        if (addNotification) {
            addNotification(source, AL_BUFFERS_PROCESSED, &AudioEngineImpl::onBuffersProcessed, nullptr);
        }
    }
    // The first buffer ever generated is generated here, on the main thread.
    ALuint dummyBuffer = 0;
    alGenBuffers(1, &dummyBuffer);
    alDeleteBuffers(1, &dummyBuffer);

    _scheduler = audioDirectorScheduler();
    if (!_scheduler) {
        log("E/AudioEngine-inl: no main-loop scheduler, sounds could never be swept");
        return false;
    }
    // Balanced by the release in the destructor.
    _scheduler->retain();
    log("I/AudioEngine-inl (376): OpenAL was initialized successfully!");
    return true;
}

// Returns an existing cache whatever its state, still loading or failed included. A read task is
// queued only for a new one, which keeps readDataTask to a single run per cache.
AudioCache* AudioEngineImpl::findOrCreateCache(const std::string& filePath)
{
    auto found = _audioCaches.find(filePath);
    if (found != _audioCaches.end()) {
        return &found->second;
    }
    // Constructed inside the map, as a cache can be neither copied nor moved. The path and
    // scheduler are set before the task is queued, because the loader thread reads them.
    AudioCache* cache = &_audioCaches.try_emplace(filePath).first->second;
    cache->setFileFullPath(FileUtils::getInstance()->fullPathForFilename(filePath));
    cache->setScheduler(_scheduler);

    // Shared because std::function may copy the task: the ticket's destructor then runs once,
    // after the last copy is gone.
    auto ticket = std::make_shared<ReadTaskTicket>();
    ticket->cache = cache;
    ticket->cacheId = cache->getId();
    ticket->isDestroyed = cache->destroyedFlag();
    AudioEngine::queueLoadTask([ticket] {
        // Set first, so that the ticket's destructor leaves the cache alone from here on. If the
        // cache is already being destroyed, its destructor is waiting for the skip flag set below.
        ticket->ran.store(true);
        if (ticket->isDestroyed->load()) {
            ticket->cache->setSkipReadDataTask();
            return;
        }
        ticket->cache->readDataTask(ticket->cacheId);
    });
    return cache;
}

AudioCache* AudioEngineImpl::preload(const std::string& filePath, const std::function<void(bool)>& callback)
{
    AudioCache* cache = findOrCreateCache(filePath);
    if (callback) {
        cache->addLoadCallback(callback);
    }
    return cache;
}

// Returns an id even when the file later fails to load; the player is then marked and the sweep
// takes it away. Without a device, a free source or memory the result is the invalid id.
int AudioEngineImpl::play2d(const std::string& filePath, bool loop, float volume)
{
    if (!s_ALDevice) {
        return AudioEngine::INVALID_AUDIO_ID;
    }
    const ALuint source = takeFreeSource();
    if (source == INVALID_SOURCE) {
        return AudioEngine::INVALID_AUDIO_ID;
    }
    auto* player = new (std::nothrow) AudioPlayer();
    if (!player) {
        // The source was already taken from the pool and would be lost to later plays.
        _unusedSourcesPool.push_back(source);
        return AudioEngine::INVALID_AUDIO_ID;
    }
    player->setSource(source);
    player->setLoop(loop);
    player->setVolume(volume);

    AudioCache* cache = findOrCreateCache(filePath);
    player->setCache(cache);
    const int audioID = _currentAudioID;
    {
        // The player must be in the table before the callback is added, since a ready cache calls
        // _play2d immediately. The lock must also be released by then, because _play2d takes the
        // same non-recursive mutex.
        std::lock_guard<std::mutex> lock(_threadMutex);
        _audioPlayers.emplace(audioID, player);
    }
    cache->addPlayCallback([this, cache, audioID] { _play2d(cache, audioID); });

    // The sweep runs only while there are players; the first play after an idle spell schedules it
    // again.
    if (_lazyInitLoop) {
        _lazyInitLoop = false;
        _scheduler->schedule(KITE_SCHEDULE_SELECTOR(AudioEngineImpl::sweepPlayers), this, 0.05f, false);
    }
    ++_currentAudioID;
    return audioID;
}

void AudioEngineImpl::_play2d(AudioCache* cache, int audioID)
{
    const bool ready = !cache->destroyedFlag()->load() && cache->getState() == AudioCache::State::READY;
    if (!ready) {
        log("D/AudioEngine-inl (475): AudioEngineImpl::_play2d, cache was destroyed or not ready!");
    }
    // Held while the player starts, so the sweep cannot erase and delete it meanwhile. The cache's
    // callback mutex is already held on entry, so code holding _threadMutex must not add a play
    // callback: the opposite order could deadlock.
    std::lock_guard<std::mutex> lock(_threadMutex);
    auto found = _audioPlayers.find(audioID);
    if (found == _audioPlayers.end()) {
        return;
    }
    if (!ready) {
        // Deletion is left to the sweep, as this may be a loader thread.
        found->second->markForRemoval();
    } else if (found->second->play2d()) {
        // The engine may be gone when the posted function runs; the token expires with it and the
        // report is dropped.
        std::weak_ptr<int> life = _lifeToken;
        _scheduler->performFunctionInMainLoop([life, audioID] {
            if (!life.expired()) {
                AudioEngine::onPlayerStarted(audioID);
            }
        });
    }
}

// False for an id without a player and for an OpenAL error; the second is logged.
bool AudioEngineImpl::pause(int audioID)
{
    AudioPlayer* player = findPlayer(audioID);
    if (!player) {
        return false;
    }
    const ALenum error = player->pause();
    if (error != AL_NO_ERROR) {
        log("E/AudioEngine-inl (544): %s: audio id = %d, error = %x", "bool kite::experimental::AudioEngineImpl::pause(int)",
            audioID, static_cast<unsigned>(error));
        return false;
    }
    return true;
}

bool AudioEngineImpl::resume(int audioID)
{
    AudioPlayer* player = findPlayer(audioID);
    if (!player) {
        return false;
    }
    const ALenum error = player->resume();
    if (error != AL_NO_ERROR) {
        log("E/AudioEngine-inl (558): %s: audio id = %d, error = %x",
            "bool kite::experimental::AudioEngineImpl::resume(int)", audioID, static_cast<unsigned>(error));
        return false;
    }
    return true;
}

void AudioEngineImpl::sweepPlayers(float /*dt*/)
{
    for (auto it = _audioPlayers.begin(); it != _audioPlayers.end();) {
        const int audioID = it->first;
        AudioPlayer* player = it->second;
        bool finished = false;
        if (player->isReady()) {
            // A stream whose refill thread goes on has data left: a stopped source ran dry and
            // is started again. Read before the state, which the thread's last pass may change.
            const bool refilling = player->isStreaming() && !player->isRefillThreadExited();
            ALint sourceState = 0;
            alGetSourcei(player->getSource(), AL_SOURCE_STATE, &sourceState);
            // A player not yet ready skips this test, so a sound still loading is not taken for a
            // finished one.
            finished = sourceState == AL_STOPPED && !refilling;
        }
        if (player->isRemovedByEngine() || finished) {
            AudioEngine::removeAudio(audioID);
            {
                std::lock_guard<std::mutex> lock(_threadMutex);
                // Out of the table before it is deleted, so that neither _play2d on a loader
                // thread nor the notification can find a dangling pointer.
                it = _audioPlayers.erase(it);
            }
            // Read before the delete, and pooled after it, so a new player cannot receive the
            // source while the old one still uses it.
            const ALuint source = player->getSource();
            delete player;
            _unusedSourcesPool.push_back(source);
        } else {
            ++it;
        }
    }
    if (_audioPlayers.empty()) {
        _lazyInitLoop = true;
        _scheduler->unschedule(KITE_SCHEDULE_SELECTOR(AudioEngineImpl::sweepPlayers), this);
    }
}

// Sources leave at the front and return at the back, so the one idle longest is reused first.
ALuint AudioEngineImpl::takeFreeSource()
{
    if (_unusedSourcesPool.empty()) {
        return INVALID_SOURCE;
    }
    const ALuint source = _unusedSourcesPool.front();
    _unusedSourcesPool.pop_front();
    return source;
}

void AudioEngineImpl::onBuffersProcessed(ALuint sid, ALuint notificationID, void* /*userData*/)
{
    if (notificationID != AL_BUFFERS_PROCESSED) {
        return;
    }
    AudioEngineImpl* impl = s_instance.load();
    if (!impl) {
        return;
    }
    // Keeps the players alive during the search, since the sweep needs this lock to take one out.
    std::lock_guard<std::mutex> lock(impl->_threadMutex);
    for (auto& entry : impl->_audioPlayers) {
        AudioPlayer* player = entry.second;
        if (player->getSource() == sid && player->isStreaming()) {
            player->wakeRefill();
        }
    }
}

AudioCache* AudioEngineImpl::findCache(const std::string& filePath)
{
    auto found = _audioCaches.find(filePath);
    return found != _audioCaches.end() ? &found->second : nullptr;
}

// Takes no lock, so it is for the main thread; null when the id has no player.
AudioPlayer* AudioEngineImpl::findPlayer(int audioID)
{
    auto found = _audioPlayers.find(audioID);
    return found != _audioPlayers.end() ? found->second : nullptr;
}

} // namespace kite::experimental
