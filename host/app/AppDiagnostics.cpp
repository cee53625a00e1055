/*
 * Writes events as text lines to a record file and wakes whoever waits for a certain line. Each
 * call builds the text once, appends it with a time stamp if a path is set, then matches it
 * against the registered watches. The file and the watch list have a mutex each and are never
 * destroyed, so threads can record until the process ends. The thread name in a line is held per
 * thread.
 */
#include "host/app/AppDiagnostics.h"

#include "host/app/AppSettings.h"
#include "host/app/Log.h"
#include "host/app/RunLoop.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <vector>

namespace host {

void assertionFailure(const char* description, const char* file, int line)
{
    log("*** Assertion failure: %s (%s:%d)", description, file, line);
    record("assert", {{"desc", description}, {"file", file}, {"line", std::to_string(line)}});
    // Checked after the record line, which is flushed as it is written, so the line is already in
    // the file if the process aborts.
    if (settingFlag("HOST_ASSERT_ABORT", false)) {
        std::abort();
    }
}

namespace {

std::string quoted(const std::string& value)
{
    // Only a space, tab, quote or empty value brings quotes. So c:\x stays as it is, an empty
    // value becomes "", and say "hi" becomes "say \"hi\"". Backslashes are doubled only inside
    // quotes, where they would otherwise read as escapes.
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
        // Read again at each main-thread call, so a change of HOST_RECORD takes effect with the
        // next line recorded there, and other threads follow from then on.
        std::string path = setting("HOST_RECORD");
        std::lock_guard<std::mutex> lock(mutex);
        seen = path;
        return path;
    }
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
}

} // namespace

namespace {

struct RecordWatch {
    std::regex pattern;
    std::function<void()> action;
};

struct RecordWatches {
    std::mutex mutex;
    std::vector<RecordWatch> list;
};

RecordWatches& recordWatches()
{
    static RecordWatches* shared = new RecordWatches; // immortal, like the record file
    return *shared;
}

// Actions run outside the lock, so one may write a record line of its own.
void notifyWatches(const std::string& text)
{
    RecordWatches& watches = recordWatches();
    std::vector<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> lock(watches.mutex);
        for (auto it = watches.list.begin(); it != watches.list.end();) {
            if (std::regex_search(text, it->pattern)) {
                // Taking the action out and erasing the watch under the same lock makes it run
                // once, even when two threads write matching lines together. It also means that a
                // line written by the action cannot trigger the same watch again.
                due.push_back(std::move(it->action));
                it = watches.list.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const std::function<void()>& action : due) {
        action();
    }
}

// Lets record() return early, before any text is built, when there is neither a file nor a watch.
bool hasWatches()
{
    RecordWatches& watches = recordWatches();
    std::lock_guard<std::mutex> lock(watches.mutex);
    return !watches.list.empty();
}

} // namespace

bool watchRecord(const std::string& regex, std::function<void()> action)
{
    RecordWatch watch;
    try {
        // Compiled before the lock is taken, so a bad pattern leaves the list untouched and a slow
        // one holds up no other thread.
        watch.pattern = std::regex(regex, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
        log("host: the record pattern \"%s\" is not a regular expression", regex.c_str());
        return false;
    }
    watch.action = std::move(action);
    RecordWatches& watches = recordWatches();
    std::lock_guard<std::mutex> lock(watches.mutex);
    watches.list.push_back(std::move(watch));
    return true;
}

namespace {

void writeLine(const std::string& path, const std::string& text)
{
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.3f", secondsSinceLaunch());
    const std::string line = std::string(stamp) + " " + text + "\n";

    RecordFile& out = recordFile();
    std::lock_guard<std::mutex> lock(out.mutex);
    // The file stays open between lines and is reopened only when the path changes. After a failed
    // open the handle is null, so this line is dropped and the next one tries again.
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
    // Flushed per line, so a reader, or a watch action run next, sees it at once.
    std::fflush(out.file);
}

} // namespace

void record(const std::string& event, const std::vector<std::pair<std::string, std::string>>& fields)
{
    const std::string path = recordPath();
    const bool watched = hasWatches();
    if (path.empty() && !watched) {
        return;
    }
    std::string text = event;
    for (const auto& [key, value] : fields) {
        text += " " + key + "=" + quoted(value);
    }
    // Added before matching, so a watch pattern can also select by thread.
    text += " thread=" + quoted(threadName());
    if (!path.empty()) {
        writeLine(path, text);
    }
    // After the write, so whoever a watch wakes finds the line in the file.
    if (watched) {
        notifyWatches(text);
    }
}

} // namespace host
