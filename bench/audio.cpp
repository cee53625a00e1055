#include "PeerTiming.h"

#include "audio/AudioDirectorLink.h"
#include "audio/AudioEngine.h"
#include "audio/ios/AudioCache.h"
#include "audio/ios/AudioEngineImpl.h"
#include "audio/ios/CDSoundEngine.h"
#include "foundation/Scheduler.h"
#include "host/media/AudioSession.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using peertiming::Clock;
using peertiming::secondsSince;
using kite::experimental::AudioCache;
using kite::experimental::AudioEngine;
using kite::experimental::AudioEngineImpl;
using kite::CDSoundEngine;

// A scratch folder with a 3 s mono MP3 tone (sox) and a short WAV effect; OpenAL mixes into
// the null output.
struct Fixture {
    fs::path dir;
    std::string mp3;
    std::string effect;
    bool ok = false;

    Fixture()
    {
        dir = fs::temp_directory_path() / ("kite-bench-audio-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        mp3 = (dir / "tone.mp3").string();
        effect = (dir / "click.wav").string();
        ::setenv("ALSOFT_DRIVERS", "null", 0);
        ok = std::system(("sox -q -n -r 44100 -c 1 " + mp3 + " synth 3 sine 440 >/dev/null 2>&1").c_str()) == 0
            && std::system(("sox -q -n -r 44100 -c 1 -b 16 " + effect + " synth 0.1 sine 880 >/dev/null 2>&1").c_str())
                == 0;
    }
    ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture()
{
    static Fixture made;
    return made;
}

// The whole file into a fresh buffer, as the cache has to.
sf_count_t sndfileReadAll(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        return -1;
    }
    std::vector<short> pcm(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_short(file, pcm.data(), info.frames);
    benchmark::DoNotOptimize(pcm.data());
    sf_close(file);
    return got;
}

} // namespace

// A 3 s MP3 decoded whole into a cache (and its OpenAL buffer) against libsndfile reading the
// same file into memory. The time shown is the cache's; "vs_sndfile" is its time over
// libsndfile's (target at most 1.10).
static void BM_DecodeMp3IntoCache(benchmark::State& state)
{
    Fixture& files = fixture();
    if (!files.ok) {
        state.SkipWithError("sox cannot write the MP3");
        return;
    }
    host::audio::prepareOutput();
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!context) {
        state.SkipWithError("no OpenAL device");
        return;
    }
    alcMakeContextCurrent(context);
    const peertiming::Totals totals = peertiming::alternateWithPeer(
        state,
        [&] {
            AudioCache cache;
            cache.setFileFullPath(files.mp3);
            cache.readDataTask(cache.getId());
            if (cache.getState() != AudioCache::State::READY) {
                state.SkipWithError("the cache failed");
                return false;
            }
            return true;
        },
        [&] {
            benchmark::DoNotOptimize(sndfileReadAll(files.mp3));
            return true;
        });
    state.counters["vs_sndfile"] = totals.ours / totals.peer;
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_DecodeMp3IntoCache)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);

// play2d of a preloaded effect: from the call until its source is playing. Every 20 plays the
// engine is ended and built again (untimed), because each play holds a source.
static void BM_Play2dPreloaded(benchmark::State& state)
{
    Fixture& files = fixture();
    if (!files.ok) {
        state.SkipWithError("sox cannot write the effect");
        return;
    }
    auto* scheduler = new kite::Scheduler();
    kite::experimental::audioDirectorLink().scheduler = [scheduler] { return scheduler; };
    auto preload = [&] {
        bool done = false;
        AudioEngine::preload(files.effect, [&](bool) { done = true; });
        while (!done) {
            scheduler->update(0.001f);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    preload();
    int plays = 0;
    for (auto _ : state) {
        if (plays == 20) {
            AudioEngine::end();
            preload();
            plays = 0;
        }
        const auto start = Clock::now();
        const int audioID = AudioEngine::play2d(files.effect);
        ALint sourceState = 0;
        if (audioID >= 0) {
            alGetSourcei(AudioEngineImpl::instance()->findPlayer(audioID)->getSource(), AL_SOURCE_STATE, &sourceState);
        }
        state.SetIterationTime(secondsSince(start));
        if (sourceState != AL_PLAYING) {
            state.SkipWithError("the source is not playing");
            break;
        }
        ++plays;
    }
    AudioEngine::end();
    kite::experimental::audioDirectorLink() = kite::experimental::AudioDirectorLink{};
    scheduler->release();
}
BENCHMARK(BM_Play2dPreloaded)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
namespace {

constexpr int kEffects = 32;
constexpr double kListenSeconds = 0.5;

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// CPU seconds of the whole process per second of audio while the 32 sounds play.
double cpuPerAudioSecond()
{
    const auto wallStart = Clock::now();
    const double cpuStart = processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(kListenSeconds));
    return (processCpuSeconds() - cpuStart) / secondsSince(wallStart);
}

// 0.5 s of a mono 16-bit tone: every effect plays it at its own pitch.
const std::vector<short>& effectTone()
{
    static const std::vector<short> tone = [] {
        std::vector<short> samples(22050);
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<short>(8000.0 * std::sin(6.283185307179586 * 440.0 * static_cast<double>(i) / 44100.0));
        }
        return samples;
    }();
    return tone;
}

float effectPitch(int i)
{
    return 0.5f + 0.05f * static_cast<float>(i);
}

constexpr float kEffectGain = 1.0f / kEffects;

double thirtyTwoThroughSoundEngine(bool* ok)
{
    auto* engine = new CDSoundEngine();
    *ok = engine->init() && engine->functioning() && engine->sourceTotal() == kEffects;
    const std::vector<short>& tone = effectTone();
    for (int i = 0; *ok && i < kEffects; ++i) {
        *ok = engine->loadBufferFromData(i, tone.data(), AL_FORMAT_MONO16,
                                         static_cast<ALsizei>(tone.size() * sizeof(short)), 44100);
    }
    for (int i = 0; *ok && i < kEffects; ++i) {
        *ok = engine->playSound(i, 0, effectPitch(i), 0.0f, kEffectGain, true) < CDSoundEngine::MUTE_MARKER;
    }
    const double cost = *ok ? cpuPerAudioSecond() : 0.0;
    engine->release();
    return cost;
}

double thirtyTwoThroughOpenAL(bool* ok)
{
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    *ok = context != nullptr;
    if (!*ok) {
        if (device) {
            alcCloseDevice(device);
        }
        return 0.0;
    }
    alcMakeContextCurrent(context);
    ALuint buffers[kEffects];
    ALuint sources[kEffects];
    alGenBuffers(kEffects, buffers);
    alGenSources(kEffects, sources);
    const std::vector<short>& tone = effectTone();
    for (int i = 0; i < kEffects; ++i) {
        alBufferData(buffers[i], AL_FORMAT_MONO16, tone.data(), static_cast<ALsizei>(tone.size() * sizeof(short)),
                     44100);
        alSourcei(sources[i], AL_BUFFER, static_cast<ALint>(buffers[i]));
        alSourcef(sources[i], AL_PITCH, effectPitch(i));
        alSourcef(sources[i], AL_GAIN, kEffectGain);
        alSourcei(sources[i], AL_LOOPING, AL_TRUE);
        alSource3f(sources[i], AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcePlay(sources[i]);
    }
    *ok = alGetError() == AL_NO_ERROR;
    const double cost = *ok ? cpuPerAudioSecond() : 0.0;
    alSourceStopv(kEffects, sources);
    alDeleteSources(kEffects, sources);
    alDeleteBuffers(kEffects, buffers);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return cost;
}

} // namespace

// 32 looped effects of different pitches through the older sound engine (all its sources) on
// OpenAL Soft's null output, against OpenAL Soft played directly with the same buffers, gains
// and pitches. The time shown is the sound engine's process CPU seconds per second of audio;
// "vs_openal" is that over OpenAL's (target at most 1.10).
static void BM_ThirtyTwoEffectsCpuPerAudioSecond(benchmark::State& state)
{
    ::setenv("ALSOFT_DRIVERS", "null", 0);
    host::audio::prepareOutput();
    double ours = 0.0;
    double peer = 0.0;
    bool oursFirst = true;
    for (auto _ : state) {
        bool ok = true;
        double oursNow = 0.0;
        for (int pass = 0; pass < 2 && ok; ++pass) {
            if ((pass == 0) == oursFirst) {
                oursNow = thirtyTwoThroughSoundEngine(&ok);
            } else {
                peer += thirtyTwoThroughOpenAL(&ok);
            }
        }
        if (!ok) {
            state.SkipWithError("OpenAL would not play the 32 effects");
            return;
        }
        ours += oursNow;
        oursFirst = !oursFirst;
        state.SetIterationTime(oursNow);
    }
    state.counters["vs_openal"] = ours / peer;
    state.counters["openal_cpu_per_s"] = peer / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ThirtyTwoEffectsCpuPerAudioSecond)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
