#pragma once

#include "audio/AudioDirectorLink.h"
#include "audio/AudioEngine.h"
#include "audio/WaveFixtures.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "host/app/RunLoop.h"

#include <AL/al.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Shared by the audio tests: a main loop, log lines and the audio engine's test fixture,
// beside the wave fixtures.
namespace audiotest {

// Every line kite::log writes while it exists (from any thread).
class LogCapture {
public:
    LogCapture()
    {
        std::lock_guard<std::mutex> lock(mutex());
        all().clear();
        kite::setLogConsoleSink(&LogCapture::sink);
    }
    ~LogCapture() { kite::setLogConsoleSink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return all();
    }
    int count(const std::string& text) const
    {
        const auto seen = lines();
        return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
    bool contains(const std::string& text) const { return count(text) > 0; }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        all().clear();
    }

private:
    static void sink(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex());
        all().push_back(line);
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& all()
    {
        static std::vector<std::string> lines;
        return lines;
    }
};

// The director as the audio engine sees it: a scheduler run every 5 ms, and a pause mark that,
// like the director's, stops the scheduler.
class MainLoop {
public:
    MainLoop()
    {
        scheduler = new kite::Scheduler();
        auto& link = kite::experimental::audioDirectorLink();
        link.scheduler = [this] { return scheduler; };
        link.isPaused = [this] { return paused; };
        link.pause = [this] {
            ++pauses;
            paused = true;
        };
        link.resume = [this] {
            ++resumes;
            paused = false;
        };
    }
    ~MainLoop()
    {
        kite::experimental::audioDirectorLink() = kite::experimental::AudioDirectorLink{};
        scheduler->release();
    }
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // One pass of the host's run loop too: notifications and delegate calls posted to the
    // main thread arrive there.
    void frame()
    {
        host::RunLoop::main().runOnce();
        if (!paused) {
            scheduler->update(0.005f);
        }
    }
    void pump(double seconds)
    {
        pumpUntil([] { return false; }, seconds);
    }
    // Runs frames until the condition holds (true) or the time is up (false).
    bool pumpUntil(const std::function<bool()>& done, double seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            frame();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        frame();
        return done();
    }
    // Runs frames until OpenAL has stopped the source: all it played is in the capture.
    bool pumpUntilStopped(ALuint source, double seconds = 30.0)
    {
        return pumpUntil(
            [source] {
                ALint state = 0;
                alGetSourcei(source, AL_SOURCE_STATE, &state);
                return state == AL_STOPPED;
            },
            seconds);
    }
    // Runs frames until the output has mixed `seconds` more; the real-time bound only stops
    // a hang.
    bool pumpMixed(const MixerClock& mixer, double seconds)
    {
        const double until = mixer.seconds() + seconds;
        return pumpUntil([&] { return mixer.seconds() >= until; }, 30.0 + seconds);
    }

    kite::Scheduler* scheduler = nullptr;
    bool paused = false;
    int pauses = 0;
    int resumes = 0;
};

// Tests that play through the engine: a folder of their own, and the engine ended after each.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTestDirectory(); }
    void TearDown() override
    {
        kite::experimental::AudioEngine::end();
        fs::remove_all(dir);
    }

    fs::path dir;
};

} // namespace audiotest
