#pragma once

#include "host/ScratchDir.h"
#include "host/app/RunLoop.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// The host's record file (HOST_RECORD) as the tests read it: one entry per line,
// "<t> <event> k=v ... thread=<name>", quoted values unquoted.
struct RecordLine {
    double t = 0;
    std::string event;
    std::map<std::string, std::string> fields;

    std::string field(const std::string& key) const
    {
        auto found = fields.find(key);
        return found == fields.end() ? std::string() : found->second;
    }
    std::string thread() const { return field("thread"); }
};

inline RecordLine parseRecordLine(const std::string& text)
{
    RecordLine line;
    std::istringstream in(text);
    in >> line.t >> line.event;
    std::string rest;
    std::getline(in, rest);
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && rest[i] == ' ') {
            ++i;
        }
        const size_t equals = rest.find('=', i);
        if (equals == std::string::npos) {
            break;
        }
        const std::string key = rest.substr(i, equals - i);
        std::string value;
        i = equals + 1;
        if (i < rest.size() && rest[i] == '"') {
            for (++i; i < rest.size() && rest[i] != '"'; ++i) {
                if (rest[i] == '\\' && i + 1 < rest.size()) {
                    ++i;
                }
                value += rest[i];
            }
            ++i;
        } else {
            const size_t end = rest.find(' ', i);
            value = rest.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? rest.size() : end;
        }
        line.fields[key] = value;
    }
    return line;
}

// Points HOST_RECORD at a fresh file in the test's scratch folder for its lifetime.
class RecordFile {
public:
    // A new name each time: the host keeps its record file open by name.
    RecordFile() : _path(_dir.str() + "/record-" + std::to_string(++serial()) + ".txt")
    {
        const char* old = std::getenv("HOST_RECORD");
        _old = old ? old : "";
        ::setenv("HOST_RECORD", _path.c_str(), 1);
    }
    ~RecordFile()
    {
        if (_old.empty()) {
            ::unsetenv("HOST_RECORD");
        } else {
            ::setenv("HOST_RECORD", _old.c_str(), 1);
        }
    }
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    const std::string& path() const { return _path; }

    // Every line so far; with a prefix, only the events that start with it.
    std::vector<RecordLine> lines(const std::string& prefix = "") const { return readRecord(_path, prefix); }
    // "event" or "event k=v" for each line of the prefix (fields named in `keys` only).
    std::vector<std::string> events(const std::string& prefix, const std::vector<std::string>& keys = {}) const
    {
        std::vector<std::string> out;
        for (const RecordLine& line : lines(prefix)) {
            std::string text = line.event;
            for (const std::string& key : keys) {
                if (line.fields.count(key)) {
                    text += " " + key + "=" + line.field(key);
                }
            }
            out.push_back(text);
        }
        return out;
    }
    // Forgets what was written so far.
    void clear() const { std::ofstream(_path, std::ios::trunc); }

    static std::vector<RecordLine> readRecord(const std::string& path, const std::string& prefix = "")
    {
        std::vector<RecordLine> out;
        std::ifstream in(path);
        std::string text;
        while (std::getline(in, text)) {
            RecordLine line = parseRecordLine(text);
            if (line.event.rfind(prefix, 0) == 0) {
                out.push_back(std::move(line));
            }
        }
        return out;
    }

private:
    static int& serial()
    {
        static int count = 0;
        return count;
    }

    ScratchDir _dir;
    std::string _path;
    std::string _old;
};

// Host-clock seconds from a starting point, for tests that script a session on the virtual
// clock and read back when each line was written.
class SessionClock {
public:
    SessionClock() { restart(); }
    void restart() { _origin = host::secondsSinceLaunch(); }
    double now() const { return host::secondsSinceLaunch() - _origin; }
    // Turns the main run loop until the session's time t.
    void runTo(double t) const { host::RunLoop::main().runFor(t - now()); }
    void at(double t, std::function<void()> action) const { host::dispatchMainAfter(t - now(), std::move(action)); }

    // "<t> <event> k=v ..." for the record's lines of the prefix, t in session seconds to the
    // millisecond, with the fields named in `keys` that the line has.
    std::vector<std::string> timeline(const RecordFile& record, const std::string& prefix,
                                      const std::vector<std::string>& keys) const
    {
        std::vector<std::string> out;
        for (const RecordLine& line : record.lines(prefix)) {
            char stamp[24];
            std::snprintf(stamp, sizeof stamp, "%.3f",
                          static_cast<double>(std::llround((line.t - _origin) * 1000)) / 1000);
            std::string text = std::string(stamp) + " " + line.event;
            for (const std::string& key : keys) {
                if (line.fields.count(key)) {
                    text += " " + key + "=" + line.field(key);
                }
            }
            out.push_back(text);
        }
        return out;
    }

private:
    double _origin = 0;
};
