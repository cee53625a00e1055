// A run in a window on a machine where no sound device opens (no sound server answers, ALSA
// knows no default device): one line says so and sounds play silently; the sound library's own
// lines show only when asked for.
#include "audio/WaveFixtures.h"
#include "host/ProgramRun.h"
#include "host/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#ifndef KITE_SOUND_CHECK
#error "needs KITE_SOUND_CHECK from the build"
#endif

namespace {

// Compared with whole lines of the log, so a change to the program's wording has to be made here
// too.
const std::string kNoDeviceLine = "host: no sound device opens, so sounds play silently (HOST_AUDIO_VERBOSE=1 shows why)";

// A log that does not open gives no lines, which fails the count of the expected line.
std::vector<std::string> linesOf(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST(NoSoundDeviceTest, OneLineSaysSoAndSoundsPlaySilently)
{
    ScratchDir scratch;
    const std::string dir = scratch.str();
    const std::string tone = audiotest::writeTone(scratch.path() / "tone.wav", 0.2);
    std::ofstream(dir + "/asound.conf") << "# no devices\n";
    std::filesystem::create_directories(dir + "/home");
    std::filesystem::create_directories(dir + "/run");
    // Every path here leads into the scratch directory: an ALSA configuration that holds only a
    // comment, a sound server socket that is not created, and new runtime and home directories.
    // The machine's own sound setup therefore does not decide the result.
    const std::map<std::string, std::string> machine = {
        {"SDL_VIDEODRIVER", "x11"}, // a run in a window; the check opens none
        {"ALSA_CONFIG_PATH", dir + "/asound.conf"},
        {"PULSE_SERVER", "unix:" + dir + "/no-sound-server"},
        {"XDG_RUNTIME_DIR", dir + "/run"},
        {"HOME", dir + "/home"},
        {"XDG_CONFIG_HOME", dir + "/home/.config"},
        {"HOST_HOME", dir + "/home"},
        {"HOST_AUDIO", ""},
        {"ALSOFT_DRIVERS", ""},
        {"ALSOFT_CONF", ""},
        {"ALSOFT_LOGLEVEL", ""},
        {"KITE_SOUND_CHECK_FILE", tone},
    };
    struct Case {
        const char* verbose;
        bool libraryLines;
    };
    // Both runs must play to the end and print the line once; only the sound library's own lines
    // depend on the setting.
    const Case cases[] = {{"0", false}, {"1", true}};
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("HOST_AUDIO_VERBOSE=") + c.verbose);
        std::map<std::string, std::string> settings = machine;
        settings["HOST_AUDIO_VERBOSE"] = c.verbose;
        const ProgramRun result = runBuiltProgram(KITE_SOUND_CHECK, dir, settings);
        EXPECT_EQ(result.status, 0) << "the sound did not play to its end";
        // The logs are numbered by run within the directory: run-1.log belongs to "0" and
        // run-2.log to "1". The counter must therefore go up exactly once for each program
        // started.
        const std::vector<std::string> lines = linesOf(dir + "/run-" + std::to_string(++run) + ".log");
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kNoDeviceLine), 1);
        size_t libraryLines = 0;
        for (const std::string& line : lines) {
            // The two prefix tests are joined before the addition, so a line counts as 0 or 1.
            libraryLines += line.rfind("ALSA lib ", 0) == 0 || line.rfind("AL lib: ", 0) == 0;
        }
        if (c.libraryLines) {
            EXPECT_GT(libraryLines, 0u);
        } else {
            // Stricter than the count above: the line must be the whole output.
            EXPECT_EQ(lines, std::vector<std::string>{kNoDeviceLine}) << "nothing else is printed";
        }
    }
}
