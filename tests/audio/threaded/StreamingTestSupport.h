/*
 * Drives streamed sounds by turning the main loop until a condition holds or enough output has
 * been mixed, and looks up the player and OpenAL source behind an id. endAndListen comes last in a
 * scenario: it ends the engine that the lookups depend on, then splits the captured samples into
 * runs of sound.
 */
#pragma once

#include "audio/AudioEngine.h"
#include "audio/AudioTestSupport.h"
#include "audio/ios/AudioEngineImpl.h"

#include <AL/al.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

// Shared by the tests of streamed sounds: the players behind audio ids, and what reached the
// captured output.
namespace audiotest {

struct Listened {
    std::vector<SoundRun> runs;
    // Wall time of the engine's end alone, without reading the capture.
    double endSeconds = 0;

    double heardSeconds() const
    {
        // Gaps are left out: runs of 0.5 s and 1.0 s give 1.5 s, however far apart they lie.
        return std::accumulate(runs.begin(), runs.end(), 0.0,
                               [](double sum, const SoundRun& run) { return sum + run.seconds(); });
    }
};

class StreamingTest : public EngineTest {
protected:
    // A stereo tone written once for every test of the program (they only read it).
    static std::string sharedStream(const std::string& name, double seconds, int rate)
    {
        // An existing file is taken as it is, so a name must stand for one duration and rate.
        const fs::path file = audioEnvironment().dir / name;
        return fs::exists(file) ? file.string() : writeTone(file, seconds, 440.0, rate, 2);
    }

    bool pumpUntil(const std::function<bool()>& done, double seconds) { return mainLoop.pumpUntil(done, seconds); }
    // Until the output has mixed `seconds` more.
    bool pumpMixed(double seconds)
    {
        const MixerClock mixer;
        return mainLoop.pumpMixed(mixer, seconds);
    }

    static kite::experimental::AudioPlayer* player(int audioID)
    {
        using kite::experimental::AudioEngineImpl;
        return AudioEngineImpl::instance() ? AudioEngineImpl::instance()->findPlayer(audioID) : nullptr;
    }
    static ALint sourceValue(int audioID, ALenum what)
    {
        // Stays -1 when the id has no player, which matches no queue length or source state a test
        // waits for.
        ALint value = -1;
        if (kite::experimental::AudioPlayer* found = player(audioID)) {
            alGetSourcei(found->getSource(), what, &value);
        }
        return value;
    }
    bool waitRemoved(int audioID, double seconds)
    {
        using kite::experimental::AudioEngine;
        return pumpUntil([&] { return AudioEngine::getState(audioID) == AudioEngine::AudioState::ERROR; }, seconds);
    }
    Listened endAndListen()
    {
        Listened listened;
        const auto start = std::chrono::steady_clock::now();
        kite::experimental::AudioEngine::end();
        listened.endSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        captured = readCaptureLeft();
        // The begin and end of each run index into captured, so both are replaced together.
        listened.runs = soundRuns(captured);
        return listened;
    }

    MainLoop mainLoop;
    std::vector<int16_t> captured;
};

} // namespace audiotest
