/*
 * Simulates the platform's audio session and picks the output OpenAL Soft will use. The session
 * side keeps a category and an active flag in one shared object, and settings read on each call
 * can make those calls fail. The older function-style interface goes through the same object for
 * activation but keeps its listener apart, in a process-wide LegacySession. Test interruptions are
 * queued to the main thread, where they reach notification observers first and the legacy listener
 * second. prepareOutput works separately: it turns settings and a device probe into environment
 * variables, so it has to run before OpenAL reads them.
 */
#include "host/media/AudioSession.h"

#include "host/app/AppDiagnostics.h"
#include "host/app/AppSettings.h"
#include "host/app/Log.h"
#include "host/app/NotificationCenter.h"
#include "host/app/RunLoop.h"
#include "host/storage/ContentNamedFile.h"
#include "host/storage/Directories.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace host::audio {

// These pointers are constant-initialised, so the session's default category is valid even if
// another file's static initialiser creates the session first.
const char* const kInterruptionNotification = "AVAudioSessionInterruptionNotification";
const char* const kInterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";
const char* const kCategoryAmbient = "AVAudioSessionCategoryAmbient";
const char* const kCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
const char* const kCategoryPlayback = "AVAudioSessionCategoryPlayback";
const char* const kCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";

namespace {

// Four ASCII characters packed with the first in the highest byte: '!', 'c', 'a', 't' are 21 63 61
// 74 in hex, and 0x21636174 is 560161140.
constexpr int kCategoryFailCode = 560161140; // '!cat'
constexpr int kActivateFailCode = 560030580; // '!act'

struct LegacySession {
    std::atomic<InterruptionListener> listener{nullptr};
    std::atomic<void*> userData{nullptr};
};

LegacySession& legacySession()
{
    static LegacySession* session = new LegacySession; // immortal, like the platform's
    return *session;
}

// HOST_AUDIO_SESSION_FAIL names the call that fails ("category" or "activate"), optionally
// with ":code".
bool injectedFailure(const char* call, int defaultCode, int* errorCode)
{
    // Without a colon the compare below covers the whole setting, so "activate" matches with the
    // default code. "activate:7" compares just the part before the colon and yields 7. An unset
    // setting matches neither call.
    const std::string fail = setting("HOST_AUDIO_SESSION_FAIL");
    const size_t colon = fail.find(':');
    if (fail.compare(0, colon, call) != 0) {
        return false;
    }
    int code = defaultCode;
    if (colon != std::string::npos) {
        code = std::atoi(fail.c_str() + colon + 1);
    }
    if (errorCode) {
        *errorCode = code;
    }
    return true;
}

std::string waveConfig(const std::string& waveFile)
{
    // Rate, sample type and channels are fixed here, so the written file doesn't follow the
    // machine's own OpenAL configuration. The text also determines the configuration's file name,
    // so a different wave file leads to a different configuration.
    return "[general]\n"
           "drivers=wave\n"
           "channels=stereo\n"
           "sample-type=int16\n"
           "frequency=44100\n"
           "hrtf=false\n"
           "output-limiter=false\n"
           "dither=false\n"
           "[wave]\n"
           "file=" +
           waveFile + "\n";
}

// Whether a PulseAudio server (or PipeWire's) listens where a client would look for it; one
// named otherwise than by a socket path counts as there.
bool pulseServerAnswers()
{
    std::vector<std::string> sockets;
    // PULSE_SERVER may list several servers separated by spaces, and when set it replaces the
    // default socket paths altogether.
    const std::string named = setting("PULSE_SERVER");
    if (!named.empty()) {
        std::istringstream servers(named);
        for (std::string server; servers >> server;) {
            if (server.compare(0, 5, "unix:") == 0) {
                server.erase(0, 5);
            }
            // For "unix:/tmp/a tcp:box" the first entry is kept as /tmp/a, then the second returns
            // true at once, before any socket has been tried.
            if (server.empty() || server[0] != '/') {
                return true;
            }
            sockets.push_back(server);
        }
    } else {
        const std::string runtime = setting("XDG_RUNTIME_DIR", "/run/user/" + std::to_string(::getuid()));
        sockets = {runtime + "/pulse/native", "/run/pulse/native"};
    }
    for (const std::string& path : sockets) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must leave room for a terminating zero. copy() adds none; the zero comes from
        // the value-initialised address.
        if (path.size() >= sizeof address.sun_path) {
            continue;
        }
        path.copy(address.sun_path, path.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A socket file left behind by a server that has ended refuses the connection, so
        // connecting tells more than checking that the file exists.
        const bool answers = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        if (answers) {
            return true;
        }
    }
    return false;
}

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Whether ALSA's default playback device opens (or is there but busy), through the library
// OpenAL Soft uses too. Its lines about a missing card go nowhere unless `verbose`.
bool alsaDefaultOpens(bool verbose)
{
    // Loading at run time keeps ALSA optional: without the library the probe reports no device.
    void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) {
        return false;
    }
    using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(ErrorHandler);
    using Open = int (*)(void**, const char*, int, int);
    using Close = int (*)(void*);
    const auto setHandler = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler"));
    const auto open = reinterpret_cast<Open>(::dlsym(alsa, "snd_pcm_open"));
    const auto close = reinterpret_cast<Close>(::dlsym(alsa, "snd_pcm_close"));
    bool opens = false;
    if (open && close) {
        if (setHandler && !verbose) {
            setHandler(quietAlsa);
        }
        constexpr int kPlayback = 0;   // SND_PCM_STREAM_PLAYBACK
        constexpr int kNonBlocking = 1; // SND_PCM_NONBLOCK
        void* pcm = nullptr;
        // Non-blocking mode makes a device in use return -EBUSY instead of waiting for it to
        // become free.
        const int result = open(&pcm, "default", kPlayback, kNonBlocking);
        if (result == 0) {
            close(pcm);
        }
        opens = result == 0 || result == -EBUSY;
        if (setHandler && !verbose) {
            // Null brings back ALSA's default handler. The library can stay loaded for OpenAL
            // Soft, which would otherwise inherit the silent one.
            setHandler(nullptr);
        }
    }
    ::dlclose(alsa);
    return opens;
}

// OpenAL Soft plays through a sound server when one answers and through ALSA otherwise.
// [once, before OpenAL's first use]
bool soundDeviceOpens(bool verbose)
{
    // ALSA is left untouched when a sound server answers.
    return pulseServerAnswers() || alsaDefaultOpens(verbose);
}

} // namespace

AudioSession& AudioSession::shared()
{
    static AudioSession* session = new AudioSession; // immortal
    return *session;
}

bool AudioSession::setCategory(const std::string& category, int* errorCode)
{
    // An injected failure returns before the assignment, so the previous category stays in force.
    if (injectedFailure("category", kCategoryFailCode, errorCode)) {
        record("audio.session.category", {{"category", category}, {"result", "failed"}});
        return false;
    }
    _category = category;
    record("audio.session.category", {{"category", category}});
    return true;
}

bool AudioSession::injectedActivationFailure()
{
    const std::string text = setting("HOST_AUDIO_ACTIVATE_FAILURES");
    // The text is compared, not the number, so any edit of the setting starts a new count.
    if (text != _activationFailuresSetting) {
        _activationFailuresSetting = text;
        _activationFailures = 0;
    }
    // With the setting at 2, the counter goes 0, 1, 2: two activations fail and the third passes.
    // It then stays at 2, so later ones pass too until a reset. Unset means 0, and none fail here.
    if (_activationFailures >= static_cast<int>(settingNumber("HOST_AUDIO_ACTIVATE_FAILURES", 0))) {
        return false;
    }
    ++_activationFailures;
    return true;
}

bool AudioSession::setActive(bool active, int* errorCode)
{
    // Deactivation skips both injected failures. This one is checked first and returns early, so
    // it doesn't use up one of the counted failures.
    if (active && injectedFailure("activate", kActivateFailCode, errorCode)) {
        record("audio.session.active", {{"active", "1"}, {"result", "failed"}});
        return false;
    }
    if (active && injectedActivationFailure()) {
        if (errorCode) {
            *errorCode = kActivateFailCode;
        }
        record("audio.session.active", {{"active", "1"}, {"result", "failed"}});
        return false;
    }
    // Any deactivation restarts the count, even when the session was already inactive.
    if (!active) {
        _activationFailures = 0;
    }
    _active = active;
    record("audio.session.active", {{"active", active ? "1" : "0"}});
    return true;
}

bool AudioSession::isOtherAudioPlaying() const
{
    return settingFlag("HOST_AUDIO_OTHER_PLAYING", false);
}

std::string AudioSession::currentRoute() const
{
    // setting() cannot tell an empty value from none, and an empty route means something.
    const char* route = std::getenv("HOST_AUDIO_ROUTE");
    return route ? route : "Speaker";
}

int initializeLegacySession(InterruptionListener listener, void* userData)
{
    // The user data goes in before the listener, because audioInterruption loads the listener
    // first: once it sees a newly installed one, the matching data is already there.
    legacySession().userData.store(userData);
    legacySession().listener.store(listener);
    record("audio.session.legacyInitialize");
    return 0;
}

int setLegacySessionActive(bool active)
{
    int code = 0;
    return AudioSession::shared().setActive(active, &code) ? 0 : code;
}

void prepareOutput()
{
    const std::string chosen = setting("HOST_AUDIO");
    const std::string wavePrefix = "wave:";
    // A bare "wave:" names no file, so it falls through to the message below and the ordinary
    // choice of output.
    if (chosen.compare(0, wavePrefix.size(), wavePrefix) == 0 && chosen.size() > wavePrefix.size()) {
        // Runs of the program share its caches and may write to other files: each output file
        // has a configuration of its own.
        const std::string config = waveConfig(chosen.substr(wavePrefix.size()));
        std::string configPath;
        Error error;
        // On failure neither variable is set, and OpenAL keeps whatever the environment already
        // says.
        if (!placeContentNamedFile(cachesDirectory(), "alsoft-", ".conf", config, &configPath, &error)) {
            log("host: cannot write %s: %s", configPath.c_str(), error.description.c_str());
            return;
        }
        setEnvironment("ALSOFT_CONF", configPath);
        setEnvironment("ALSOFT_DRIVERS", "wave");
        return;
    }
    if (!chosen.empty()) {
        log("host: HOST_AUDIO=%s not understood (wave:<file>)", chosen.c_str());
    }
    // A driver chosen from outside wins over the probe, though not over a wave file, handled
    // above. A repeated call also stops here once an earlier one has set the variable.
    if (!setting("ALSOFT_DRIVERS").empty()) {
        return;
    }
    // Tested before the probe, so a headless run opens no sockets or devices.
    if (isHeadless()) {
        setEnvironment("ALSOFT_DRIVERS", "null");
        return;
    }
    // Without a device OpenAL Soft (and ALSA beneath it) would log each failed open, and sounds
    // would fail.
    static const bool deviceOpens = soundDeviceOpens(settingFlag("HOST_AUDIO_VERBOSE", false));
    if (!deviceOpens) {
        log("host: no sound device opens, so sounds play silently (HOST_AUDIO_VERBOSE=1 shows why)");
        setEnvironment("ALSOFT_DRIVERS", "null");
    }
}

} // namespace host::audio

namespace host::test {

void audioInterruption(int64_t type)
{
    // The listener is looked up when the block runs, so the one installed at that moment is
    // called.
    dispatchMain([type] {
        record("audio.session.interruption", {{"type", std::to_string(type)}});
        NotificationCenter::shared().post(audio::kInterruptionNotification, &audio::AudioSession::shared(),
                                          {{audio::kInterruptionTypeKey, type}});
        auto& legacy = audio::legacySession();
        if (auto listener = legacy.listener.load()) {
            // Other values reach notification observers but not the legacy listener, whose state
            // is just 1 or 0; this also keeps the narrowing cast exact.
            if (type == audio::kInterruptionTypeBegan || type == audio::kInterruptionTypeEnded) {
                listener(legacy.userData.load(), static_cast<uint32_t>(type));
            }
        }
    });
}

bool audioInterruption(const std::string& word)
{
    // The constants are int64_t, so these calls pick the other overload. True means the word was
    // recognised, not that the interruption has been handled.
    if (word == "begin") {
        audioInterruption(audio::kInterruptionTypeBegan);
    } else if (word == "end") {
        audioInterruption(audio::kInterruptionTypeEnded);
    } else {
        return false;
    }
    return true;
}

} // namespace host::test
