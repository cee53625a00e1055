/*
 * Plays short sounds from memory through OpenAL. Two tables carry the work: buffers, indexed by
 * sound id, and a fixed set of sources, shared out among groups. Loading fills a buffer entry and
 * grows the table when needed; playSound takes the next source of a group, attaches the buffer and
 * starts it, while soundSourceForSound reserves a source for one caller. A recursive mutex guards
 * the tables, since loader threads work on them too, and lets locked methods call each other.
 * init() comes first; playing and loading also need functioning_, set once OpenAL is up.
 */
#include "audio/ios/CDSoundEngine.h"

#include "audio/ios/CDAsynchBufferLoader.h"
#include "audio/ios/CDSoundDataLoader.h"
#include "audio/ios/CDSoundSource.h"
#include "audio/ios/CDUtilities.h"
#include "host/app/NotificationCenter.h"
#include "host/media/AudioSession.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kite {

const char* const kCDN_BadAlContext = "kCDN_BadAlContext";
const char* const kCDN_AsynchLoadComplete = "kCDN_AsynchLoadComplete";

namespace {

// One rate for all engines, read when an engine opens its device; a change does not reach a device
// already open.
std::mutex s_mixerRateMutex;
float s_mixerSampleRate = 44100.0f;
bool s_mixerSampleRateSet = false;

// The mixer-output-rate extension of some OpenAL implementations; OpenAL Soft has none.
using MixerOutputRateProc = ALvoid (*)(const ALdouble value);

MixerOutputRateProc mixerOutputRate()
{
    static const auto proc = reinterpret_cast<MixerOutputRateProc>(
        alcGetProcAddress(nullptr, "alcMacOSXMixerOutputRate"));
    return proc;
}

} // namespace

void CDSoundEngine::setMixerSampleRate(float sampleRate)
{
    std::lock_guard<std::mutex> lock(s_mixerRateMutex);
    s_mixerSampleRate = sampleRate;
    s_mixerSampleRateSet = true;
}

CDSoundEngine::CDSoundEngine() = default;

bool CDSoundEngine::init()
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    asynchLoadProgress_ = 0.0f;
    bufferTotal = INITIAL_BUFFER_TOTAL;
    // The table comes before OpenAL because _initOpenAL generates a buffer name for each entry of
    // it.
    _buffers = static_cast<BufferInfo*>(std::calloc(static_cast<size_t>(bufferTotal), sizeof(BufferInfo)));
    if (!_buffers) {
        bufferTotal = 0;
        return false;
    }
    // The result is not passed on: init() is true even when no device opens, and
    // loadBufferFromData tries again later.
    _lazyInitOpenAL();
    return true;
}

CDSoundEngine::~CDSoundEngine()
{
    // Loads still running finish first; they use the tables torn down below.
    _joinLoaders(false);
    // Taken after the join: a running load that still needs this mutex could otherwise never
    // finish.
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (context && alcGetCurrentContext() != context) {
        alcMakeContextCurrent(context);
    }
    stopAllSounds();
    _freeSourceGroups();
    for (int i = 0; i < sourceTotal_; ++i) {
        // OpenAL does not delete a buffer that a source still uses, so sources are detached and
        // deleted before the buffers.
        alSourcei(_sources[i].sourceId, AL_BUFFER, 0);
        alDeleteSources(1, &_sources[i].sourceId);
        lastErrorCode_ = alGetError();
    }
    for (int i = 0; i < bufferTotal; ++i) {
        alDeleteBuffers(1, &_buffers[i].bufferId);
    }
    std::free(_buffers);
    _buffers = nullptr;
    bufferTotal = 0;
    // Callers may hold these objects longer than the engine lives, so each is told that it is
    // gone. The loop walks the set itself: _detachFromEngine must not erase from it.
    for (CDSoundSource* source : _liveSoundSources) {
        source->_detachFromEngine();
    }
    _liveSoundSources.clear();
    // Our own context and device, also when an interruption left none current.
    alcMakeContextCurrent(nullptr);
    // Context before device: OpenAL does not close a device that still has a context.
    if (context) {
        alcDestroyContext(context);
        context = nullptr;
    }
    if (_device) {
        alcCloseDevice(_device);
        _device = nullptr;
    }
    sourceTotal_ = 0;
}

// With finishedOnly it passes over loaders still at work and so does not wait for a load; without,
// it waits for each one. A thread has to be joined before its entry is erased, since destroying a
// joinable std::thread ends the program.
void CDSoundEngine::_joinLoaders(bool finishedOnly)
{
    for (auto it = _loaders.begin(); it != _loaders.end();) {
        if (finishedOnly && !it->loader->finished()) {
            ++it;
            continue;
        }
        it->thread.join();
        it->loader->release();
        it = _loaders.erase(it);
    }
}

// ---- OpenAL -----------------------------------------------------------------------------

void CDSoundEngine::_lazyInitOpenAL()
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (functioning_) {
        return;
    }
    if (!_initOpenAL()) {
        functioning_ = false;
        return;
    }
    // One group with every source, so group 0 can play before groups are defined.
    const int everySource[] = {sourceTotal_};
    _setUpSourceGroups(everySource, 1);
    ALfloat gain = 1.0f;
    alGetListenerf(AL_GAIN, &gain);
    _preMuteGain = gain;
    mute_ = false;
    enabled_ = true;
    _testGetGain();
    functioning_ = true;
}

bool CDSoundEngine::_initOpenAL()
{
    context = nullptr;
    double rate = 44100.0;
    {
        std::lock_guard<std::mutex> lock(s_mixerRateMutex);
        if (!s_mixerSampleRateSet) {
            s_mixerSampleRate = 44100.0f;
        }
        rate = s_mixerSampleRate;
    }
    if (MixerOutputRateProc setRate = mixerOutputRate()) {
        setRate(rate);
    }
    host::audio::prepareOutput();
    _device = alcOpenDevice(nullptr);
    if (!_device) {
        return false;
    }
    context = alcCreateContext(_device, nullptr);
    if (context) {
        // Generating names needs a current context, so this comes before the two calls below.
        alcMakeContextCurrent(context);
        _generateBuffers(0, bufferTotal - 1);
        _generateSources();
    }
    // Reading the error also clears it; what is left over here must not be blamed on a later call.
    alGetError();
    return true;
}

// Takes as many sources as the implementation grants, up to MAX_SOURCES. If the fourth request
// fails, sourceTotal_ is 3 and the entries from index 3 on are marked unusable; loops elsewhere
// run up to sourceTotal_.
void CDSoundEngine::_generateSources()
{
    sourceTotal_ = 0;
    alGetError();
    for (int i = 0; i < MAX_SOURCES; ++i) {
        SourceInfo& entry = _sources[i];
        alGenSources(1, &entry.sourceId);
        if (alGetError() != AL_NO_ERROR) {
            break;
        }
        // A source that does not even accept the empty buffer is given back and not counted.
        alSourcei(entry.sourceId, AL_BUFFER, 0);
        if (alGetError() != AL_NO_ERROR) {
            alDeleteSources(1, &entry.sourceId);
            break;
        }
        entry.usable = true;
        entry.attachedBufferId = 0;
        ++sourceTotal_;
    }
    for (int i = sourceTotal_; i < MAX_SOURCES; ++i) {
        _sources[i].usable = false;
    }
}

// endIndex is included. An entry whose name cannot be generated is marked FAILED and the rest go
// on; a later load of that id tries for a new name through unloadBuffer.
void CDSoundEngine::_generateBuffers(int startIndex, int endIndex)
{
    if (!_buffers) {
        return;
    }
    alGetError();
    for (int i = startIndex; i <= endIndex; ++i) {
        alGenBuffers(1, &_buffers[i].bufferId);
        _buffers[i].bufferData = nullptr;
        _buffers[i].bufferState = alGetError() == AL_NO_ERROR ? EMPTY : FAILED;
    }
}

bool CDSoundEngine::_resizeBuffers(int64_t increment)
{
    // In 64 bits: a table for a sound id near INT_MAX would overflow an int.
    const int64_t newTotal = static_cast<int64_t>(bufferTotal) + increment;
    if (increment <= 0 || newTotal > INT_MAX) {
        return false;
    }
    // realloc may move the table, so references to entries taken earlier are no longer valid; when
    // it fails, the old table stays in use.
    auto* grown = static_cast<BufferInfo*>(std::realloc(_buffers, static_cast<size_t>(newTotal) * sizeof(BufferInfo)));
    if (!grown) {
        return false;
    }
    std::memset(grown + bufferTotal, 0, static_cast<size_t>(increment) * sizeof(BufferInfo));
    _buffers = grown;
    const int oldTotal = bufferTotal;
    bufferTotal = static_cast<int>(newTotal);
    _generateBuffers(oldTotal, bufferTotal - 1);
    return true;
}

// Finds out whether a source's gain can be read back. Writing 0 and then 0.7 rules out a value
// that was there before. The first source is left at 0.7; playSound and soundSourceForSound set
// their own gain before use.
void CDSoundEngine::_testGetGain()
{
    if (sourceTotal_ == 0) {
        getGainWorks_ = false;
        return;
    }
    const ALuint source = _sources[0].sourceId;
    alSourcef(source, AL_GAIN, 0.0f);
    alSourcef(source, AL_GAIN, 0.7f);
    ALfloat gain = 0.0f;
    alGetSourcef(source, AL_GAIN, &gain);
    getGainWorks_ = gain == 0.7f;
}

int CDSoundEngine::getBufferTotal() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return bufferTotal;
}

// ---- groups -----------------------------------------------------------------------------

// Sizes adding up to more than the sources would index past the source table.
bool CDSoundEngine::_sourceGroupsFit(const int* definitions, int total) const
{
    if (total < 0) {
        return false;
    }
    // Summed in 64 bits, because two sizes near INT_MAX would wrap round in an int and seem to
    // fit.
    int64_t sum = 0;
    for (int i = 0; i < total; ++i) {
        if (definitions[i] < 0) {
            return false;
        }
        sum += definitions[i];
    }
    // Fewer is allowed; the sources left over belong to no group and are not handed out.
    return sum <= sourceTotal_;
}

bool CDSoundEngine::_setUpSourceGroups(const int* definitions, int total)
{
    if (!_sourceGroupsFit(definitions, total)) {
        return false;
    }
    std::vector<SourceGroup> groups(static_cast<size_t>(total));
    int first = 0;
    for (int i = 0; i < total; ++i) {
        SourceGroup& group = groups[static_cast<size_t>(i)];
        group.startIndex = 0;
        group.currentIndex = 0;
        group.totalSources = definitions[i];
        group.muted = false;
        group.nonInterruptible = false;
        group.sourceStatuses.resize(static_cast<size_t>(definitions[i]));
        for (int j = 0; j < definitions[i]; ++j) {
            // The source index sits above bit 0, which is the lock. With sizes 3 and 2 the second
            // group starts at source 3 and holds 6 and 8; locking source 3 turns its 6 into 7.
            group.sourceStatuses[static_cast<size_t>(j)] = (first + j) << 1;
        }
        first += definitions[i];
    }
    _sourceGroups.swap(groups);
    _sourceGroupTotal = static_cast<unsigned int>(total);
    return true;
}

bool CDSoundEngine::_redefineSourceGroups(const int* definitions, int total)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    // Checked before anything is stopped, so a refused definition leaves the groups and their
    // sounds as they were.
    if (!_sourceGroupsFit(definitions, total)) {
        return false;
    }
    if (_sourceGroupTotal > 0) {
        stopAllSounds();
        _freeSourceGroups();
    }
    return _setUpSourceGroups(definitions, total);
}

void CDSoundEngine::_freeSourceGroups()
{
    _sourceGroups.clear();
    _sourceGroupTotal = 0;
}

bool CDSoundEngine::defineSourceGroups(const int* sourceGroupDefinitions, int total)
{
    if (!sourceGroupDefinitions && total > 0) {
        return false;
    }
    return _redefineSourceGroups(sourceGroupDefinitions, total);
}

bool CDSoundEngine::defineSourceGroups(const ValueVector& sourceGroupDefinitions)
{
    std::vector<int> sizes;
    sizes.reserve(sourceGroupDefinitions.size());
    for (const Value& value : sourceGroupDefinitions) {
        const Value::Type type = value.getType();
        // Depends on the order of Value::Type. An entry outside the range counts as 0 rather than
        // being dropped, so that later groups keep their ids: 8, a non-number and 4 give 8, 0, 4,
        // and the last is still group 2.
        const bool number = type >= Value::Type::BYTE && type <= Value::Type::BOOLEAN;
        sizes.push_back(number ? value.asInt() : 0);
    }
    return defineSourceGroups(sizes.data(), static_cast<int>(sizes.size()));
}

int CDSoundEngine::sourceGroupTotal() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return static_cast<int>(_sourceGroupTotal);
}

void CDSoundEngine::stopSourceGroup(int sourceGroupId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (!functioning_ || sourceGroupId < 0 || sourceGroupId >= static_cast<int>(_sourceGroupTotal)) {
        return;
    }
    for (int status : _sourceGroups[static_cast<size_t>(sourceGroupId)].sourceStatuses) {
        alSourceStop(_sources[status >> 1].sourceId);
    }
    alGetError();
}

void CDSoundEngine::setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (sourceGroupId >= 0 && sourceGroupId < static_cast<int>(_sourceGroupTotal)) {
        _sourceGroups[static_cast<size_t>(sourceGroupId)].nonInterruptible = isNonInterruptible;
    }
}

void CDSoundEngine::setSourceGroupEnabled(int sourceGroupId, bool enabled)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (sourceGroupId < 0 || sourceGroupId >= static_cast<int>(_sourceGroupTotal)) {
        return;
    }
    // The value is stored as the muted flag: true stops the group's sounds and makes playSound
    // return MUTE_MARKER for it, false lets it play again but restarts nothing.
    if (enabled) {
        stopSourceGroup(sourceGroupId);
    }
    _sourceGroups[static_cast<size_t>(sourceGroupId)].muted = enabled;
}

bool CDSoundEngine::sourceGroupEnabled(int sourceGroupId) const
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (sourceGroupId < 0 || sourceGroupId >= static_cast<int>(_sourceGroupTotal)) {
        return false;
    }
    return _sourceGroups[static_cast<size_t>(sourceGroupId)].muted;
}

bool CDSoundEngine::_sourceIsPlaying(int sourceIndex) const
{
    ALint state = 0;
    alGetSourcei(_sources[sourceIndex].sourceId, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

// Returns an index into _sources, not an OpenAL name, or NO_SOURCE_MARKER. The search goes round
// the group once from startIndex and takes the first source that is not locked and, in a
// non-interruptible group, not playing. With 3 sources, startIndex 2 and that one locked, it takes
// position 0 and moves startIndex to 1.
int CDSoundEngine::_getSourceIndexForSourceGroup(int sourceGroupId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (sourceGroupId < 0 || sourceGroupId >= static_cast<int>(_sourceGroupTotal)) {
        return static_cast<int>(NO_SOURCE_MARKER);
    }
    SourceGroup& group = _sourceGroups[static_cast<size_t>(sourceGroupId)];
    if (group.totalSources == 0) {
        return static_cast<int>(NO_SOURCE_MARKER);
    }
    int index = group.startIndex;
    do {
        const int status = group.sourceStatuses[static_cast<size_t>(index)];
        const int sourceIndex = status >> 1;
        const bool locked = (status & 1) != 0;
        if (!locked && !(group.nonInterruptible && _sourceIsPlaying(sourceIndex))) {
            // The next search begins behind this one, so an interruptible group cuts off sounds in
            // turn rather than the newest.
            group.startIndex = index + 1 == group.totalSources ? 0 : index + 1;
            return sourceIndex;
        }
        index = index + 1 == group.totalSources ? 0 : index + 1;
    } while (index != group.startIndex);
    return static_cast<int>(NO_SOURCE_MARKER);
}

void CDSoundEngine::_lockSource(int sourceIndex, bool lock)
{
    std::lock_guard<std::recursive_mutex> guard(_mutexBufferLoad);
    for (SourceGroup& group : _sourceGroups) {
        for (int& status : group.sourceStatuses) {
            if ((status >> 1) == sourceIndex) {
                status = lock ? (status | 1) : (status & ~1);
                return;
            }
        }
    }
}

// ---- buffers ----------------------------------------------------------------------------

bool CDSoundEngine::loadBufferFromData(int soundId, const void* soundData, ALenum format, ALsizei size, ALsizei freq)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    _lazyInitOpenAL();
    if (soundId < 0 || !functioning_) {
        return false;
    }
    if (soundId >= bufferTotal) {
        // The smallest multiple of 16 that takes the table past the id.
        const int64_t missing = static_cast<int64_t>(soundId) - bufferTotal + 1;
        // With 16 entries and id 40, 25 are missing; (25 + 15) / 16 * 16 gives 32 more, 48 in all.
        const int64_t increment = (missing + BUFFER_INCREMENT - 1) / BUFFER_INCREMENT * BUFFER_INCREMENT;
        if (!_resizeBuffers(increment)) {
            return false;
        }
    }
    BufferInfo& entry = _buffers[soundId];
    // loadBuffer passes null for a file it cannot read, which marks the id FAILED so that
    // playSound refuses it.
    if (!soundData) {
        entry.bufferState = FAILED;
        return false;
    }
    if (entry.bufferState != EMPTY && !unloadBuffer(soundId)) {
        return false;
    }
    alGetError();
    // OpenAL copies the data, so the caller may free it afterwards.
    alBufferData(entry.bufferId, format, soundData, size, freq);
    const ALenum error = alGetError();
    lastErrorCode_ = error;
    if (error != AL_NO_ERROR) {
        entry.bufferState = FAILED;
        return false;
    }
    entry.format = format;
    entry.sizeInBytes = size;
    entry.frequencyInHertz = freq;
    entry.bufferState = LOADED;
    return true;
}

bool CDSoundEngine::loadBuffer(int soundId, const std::string& filePath)
{
    const std::string path = CDUtilities::fullPathFromRelativePath(filePath);
    if (path.empty()) {
        return false;
    }
    // Reading and decoding take no lock here; loadBufferFromData takes it for the short hand-over,
    // so playing is not held up by the file.
    CDSoundData sound;
    if (!readSoundFileForOpenAL(path, &sound)) {
        return loadBufferFromData(soundId, nullptr, 0, 0, 0);
    }
    return loadBufferFromData(soundId, sound.data.get(), sound.format, sound.size, sound.freq);
}

bool CDSoundEngine::unloadBuffer(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (soundId < 0 || soundId >= bufferTotal) {
        return false;
    }
    BufferInfo& entry = _buffers[soundId];
    // A source has to be stopped before its buffer can be detached, and detached before the buffer
    // can be deleted.
    for (int i = 0; i < sourceTotal_; ++i) {
        if (_sources[i].attachedBufferId == entry.bufferId) {
            alSourceStop(_sources[i].sourceId);
            alSourcei(_sources[i].sourceId, AL_BUFFER, 0);
            if (alGetError() == AL_NO_ERROR) {
                _sources[i].attachedBufferId = 0;
            }
        }
    }
    alGetError();
    alDeleteBuffers(1, &entry.bufferId);
    ALenum error = alGetError();
    // A new name is made at once, so an EMPTY entry has one ready to fill.
    alGenBuffers(1, &entry.bufferId);
    const ALenum generateError = alGetError();
    error = error != AL_NO_ERROR ? error : generateError;
    if (error != AL_NO_ERROR) {
        lastErrorCode_ = error;
        entry.bufferState = FAILED;
        return false;
    }
    entry.bufferState = EMPTY;
    return true;
}

void CDSoundEngine::loadBuffersAsynchronously(const Vector<CDBufferLoadRequest*>& loadRequests)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    asynchLoadProgress_ = 0.0f;
    // Clears away loads that are done; running ones are left alone, since waiting for them under
    // this lock could block both sides.
    _joinLoaders(true);
    auto* loader = new (std::nothrow) CDAsynchBufferLoader();
    if (!loader || !loader->init(loadRequests, this)) {
        delete loader;
        return;
    }
    // The thread uses the raw pointer; the reference in the list keeps the loader alive until
    // _joinLoaders has joined it.
    _loaders.push_back(LoaderRun{loader, std::thread([loader] { loader->main(); })});
}

bool CDSoundEngine::validateBufferId(int soundId) const
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return soundId >= 0 && soundId < bufferTotal && _buffers[soundId].bufferState == LOADED;
}

float CDSoundEngine::bufferDurationInSeconds(int soundId) const
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (!validateBufferId(soundId)) {
        return -1.0f;
    }
    const BufferInfo& entry = _buffers[soundId];
    float factor = 0.0f;
    switch (entry.format) {
    case AL_FORMAT_MONO8: factor = 1.0f; break;
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO8: factor = 0.5f; break;
    case AL_FORMAT_STEREO16: factor = 0.25f; break;
    default: break;
    }
    // Seconds are frames over rate, the factor being frames per byte: 176400 bytes of 16-bit
    // stereo at 44100 Hz give 0.25 * 176400 / 44100 = 1 second.
    return factor * static_cast<float>(entry.sizeInBytes) / static_cast<float>(entry.frequencyInHertz);
}

ALsizei CDSoundEngine::bufferSizeInBytes(int soundId) const
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return validateBufferId(soundId) ? _buffers[soundId].sizeInBytes : -1;
}

ALsizei CDSoundEngine::bufferFrequencyInHertz(int soundId) const
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return validateBufferId(soundId) ? _buffers[soundId].frequencyInHertz : -1;
}

// ---- playing ----------------------------------------------------------------------------

ALuint CDSoundEngine::playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop)
{
    {
        std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
        if (!enabled_ || !functioning_ || soundId < 0 || soundId >= bufferTotal
            || _buffers[soundId].bufferState != LOADED) {
            return MUTE_MARKER;
        }
        // A group id out of range is let through here and ends as NO_SOURCE_MARKER below.
        if (sourceGroupId >= 0 && sourceGroupId < static_cast<int>(_sourceGroupTotal)
            && _sourceGroups[static_cast<size_t>(sourceGroupId)].muted) {
            return MUTE_MARKER;
        }
        const int sourceIndex = _getSourceIndexForSourceGroup(sourceGroupId);
        if (sourceIndex == static_cast<int>(NO_SOURCE_MARKER)) {
            return NO_SOURCE_MARKER;
        }
        const ALuint source = _sources[sourceIndex].sourceId;
        const ALuint buffer = _buffers[soundId].bufferId;
        alGetError();
        // An interruptible group may hand out a source in use; OpenAL does not change the buffer
        // of a playing one.
        if (_sourceIsPlaying(sourceIndex)) {
            alSourceStop(source);
        }
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcef(source, AL_PITCH, pitch);
        alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        alSourcef(source, AL_GAIN, gain);
        alSource3f(source, AL_POSITION, pan, 0.0f, 0.0f);
        // Drops errors from the settings above, so that just the start decides between success and
        // failure.
        alGetError();
        alSourcePlay(source);
        const ALenum error = alGetError();
        lastErrorCode_ = error;
        if (error == AL_NO_ERROR) {
            // unloadBuffer finds the sources to detach by this.
            _sources[sourceIndex].attachedBufferId = buffer;
            return source;
        }
    }
    // Outside the lock: the audio manager's handler may retry the session for seconds.
    if (!alcGetCurrentContext()) {
        host::NotificationCenter::shared().post(kCDN_BadAlContext);
    }
    return NO_SOURCE_MARKER;
}

bool CDSoundEngine::_soundSourceAttachToBuffer(CDSoundSource* soundSource, int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (!soundSource || soundId < 0 || soundId >= bufferTotal) {
        return false;
    }
    const ALuint source = soundSource->sourceId();
    if (soundSource->isPlaying()) {
        alSourceStop(source);
    }
    alGetError();
    alSourcei(source, AL_BUFFER, static_cast<ALint>(_buffers[soundId].bufferId));
    const ALenum error = alGetError();
    lastErrorCode_ = error;
    if (error != AL_NO_ERROR) {
        return false;
    }
    _sources[soundSource->sourceIndex()].attachedBufferId = _buffers[soundId].bufferId;
    soundSource->_setSoundIdAttached(soundId);
    return true;
}

CDSoundSource* CDSoundEngine::soundSourceForSound(int soundId, int sourceGroupId)
{
    if (!functioning_) {
        return nullptr;
    }
    const int sourceIndex = _getSourceIndexForSourceGroup(sourceGroupId);
    if (sourceIndex == static_cast<int>(NO_SOURCE_MARKER)) {
        return nullptr;
    }
    auto* soundSource = new (std::nothrow) CDSoundSource();
    if (!soundSource || !soundSource->init(_sources[sourceIndex].sourceId, sourceIndex, this)) {
        delete soundSource;
        return nullptr;
    }
    // From here on group searches pass the source over, until _soundSourcePreRelease unlocks it.
    _lockSource(sourceIndex, true);
    if (!_soundSourceAttachToBuffer(soundSource, soundId)) {
        soundSource->release();
        return nullptr;
    }
    // The source keeps the settings of the sound it played last, so they are put back to neutral.
    soundSource->setPitch(1.0f);
    soundSource->setPan(0.0f);
    soundSource->setGain(1.0f);
    soundSource->setLooping(false);
    // The caller gets no reference of its own and has to retain the object to keep it.
    soundSource->autorelease();
    return soundSource;
}

void CDSoundEngine::_soundSourcePostInit(CDSoundSource* soundSource)
{
    _liveSoundSources.insert(soundSource);
}

void CDSoundEngine::_soundSourcePreRelease(CDSoundSource* soundSource)
{
    _liveSoundSources.erase(soundSource);
    _lockSource(soundSource->sourceIndex(), false);
}

void CDSoundEngine::stopSound(ALuint sourceId)
{
    if (functioning_) {
        // Takes the OpenAL name that playSound returns; the error of a name that is not a source
        // is dropped.
        alSourceStop(sourceId);
        alGetError();
    }
}

void CDSoundEngine::pauseSound(ALuint sourceId)
{
    if (functioning_) {
        alSourcePause(sourceId);
        alGetError();
    }
}

void CDSoundEngine::resumeSound(ALuint sourceId)
{
    if (!functioning_) {
        return;
    }
    ALint state = 0;
    alGetSourcei(sourceId, AL_SOURCE_STATE, &state);
    // alSourcePlay on a playing source would start it again from the beginning, and a stopped one
    // would start anew.
    if (state == AL_PAUSED) {
        alSourcePlay(sourceId);
    }
}

void CDSoundEngine::stopAllSounds()
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    for (int i = 0; i < sourceTotal_; ++i) {
        alSourceStop(_sources[i].sourceId);
    }
    alGetError();
}

void CDSoundEngine::pauseAllSounds()
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    for (int i = 0; i < sourceTotal_; ++i) {
        pauseSound(_sources[i].sourceId);
    }
}

void CDSoundEngine::resumeAllSounds()
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    for (int i = 0; i < sourceTotal_; ++i) {
        resumeSound(_sources[i].sourceId);
    }
}

// ---- gain, mute and enable --------------------------------------------------------------

float CDSoundEngine::masterGain() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    // The listener's gain is 0 now, so the value kept for unmuting is the answer.
    if (mute_) {
        return _preMuteGain;
    }
    ALfloat gain = 0.0f;
    alGetListenerf(AL_GAIN, &gain);
    return gain;
}

void CDSoundEngine::setMasterGain(float newGainValue)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (mute_) {
        _preMuteGain = newGainValue;
    } else {
        alListenerf(AL_GAIN, newGainValue);
    }
}

void CDSoundEngine::setMute(bool newMuteValue)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (newMuteValue == mute_) {
        return;
    }
    if (newMuteValue) {
        ALfloat gain = 0.0f;
        alGetListenerf(AL_GAIN, &gain);
        // With a gain of 0.8, muting sets the listener to 0 and keeps 0.8; setMasterGain(0.5)
        // while muted changes the kept value, and unmuting then gives 0.5.
        _preMuteGain = gain;
        alListenerf(AL_GAIN, 0.0f);
        mute_ = true;
    } else {
        // Cleared first, or setMasterGain would store the value again instead of giving it to the
        // listener.
        mute_ = false;
        setMasterGain(_preMuteGain);
    }
}

void CDSoundEngine::setEnabled(bool enabledValue)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (enabledValue == enabled_) {
        return;
    }
    enabled_ = enabledValue;
    // Enabling later does not bring these sounds back.
    if (!enabled_) {
        stopAllSounds();
    }
}

} // namespace kite
