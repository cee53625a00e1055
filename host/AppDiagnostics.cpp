/*
 * Appends one text line per event to the file named by HOST_RECORD, and does nothing while that is
 * unset. Any thread may record: the line is built first, then written under a lock shared with the
 * open file. Failed assertions are logged and recorded by the same route.
 */
#include "host/AppDiagnostics.h"

#include "host/AppSettings.h"
#include "host/Log.h"
#include "host/RunLoop.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace host {

// Returns to the caller unless HOST_ASSERT_ABORT is on. description and file must not be null, as
// both become strings.
void assertionFailure(const char* description, const char* file, int line)
{
    log("*** Assertion failure: %s (%s:%d)", description, file, line);
    record("assert", {{"desc", description}, {"file", file}, {"line", std::to_string(line)}});
    if (settingFlag("HOST_ASSERT_ABORT", false)) {
        std::abort();
    }
}

namespace {

// Keeps a value one field: say "hi" becomes "say \"hi\"", and an empty value becomes "". Text
// without blanks or quotes passes unchanged, backslashes included.
std::string quoted(const std::string& value)
{
    if (value.find_first_of(" \t\"") == std::string::npos && !value.empty()) {
        return value;
    }
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

struct RecordFile {
    std::mutex mutex;
    std::string path;
    std::FILE* file = nullptr;
};

// Has no effect on the main thread, which threadName reports as "main".
thread_local std::string t_threadName;

RecordFile& recordFile()
{
    // Immortal: lines may still be written while the process exits.
    static RecordFile* shared = new RecordFile;
    return *shared;
}

} // namespace

void setThreadName(const std::string& name)
{
    t_threadName = name;
}

std::string threadName()
{
    if (isMainThread()) {
        return "main";
    }
    return t_threadName.empty() ? "thread" : t_threadName;
}

namespace {

// The environment is read on the main thread only: another thread's getenv may race the main
// thread's setenv (OpenAL's set-up, a test), so other threads use what the main thread last saw.
std::string recordPath()
{
    static std::mutex mutex;
    static std::string seen = setting("HOST_RECORD");
    if (isMainThread()) {
        std::string path = setting("HOST_RECORD");
        std::lock_guard<std::mutex> lock(mutex);
        seen = path;
        return path;
    }
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
}

} // namespace

void record(const std::string& event, const std::vector<std::pair<std::string, std::string>>& fields)
{
    const std::string path = recordPath();
    if (path.empty()) {
        return;
    }
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.3f", secondsSinceLaunch());
    std::string line = std::string(stamp) + " " + event;
    for (const auto& [key, value] : fields) {
        line += " " + key + "=" + quoted(value);
    }
    line += " thread=" + quoted(threadName()) + "\n";

    RecordFile& out = recordFile();
    // Held from the path check to the flush, so lines from different threads do not mix.
    std::lock_guard<std::mutex> lock(out.mutex);
    // The file stays open between events and is reopened when the path changes or the last open
    // failed.
    if (!out.file || out.path != path) {
        if (out.file) {
            std::fclose(out.file);
        }
        out.path = path;
        out.file = std::fopen(path.c_str(), "a");
        if (!out.file) {
            return;
        }
    }
    std::fwrite(line.data(), 1, line.size(), out.file);
    // Flushed per line, so that an abort right after does not lose it.
    std::fflush(out.file);
}

} // namespace host
