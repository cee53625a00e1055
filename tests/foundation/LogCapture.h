#pragma once

// A capture of the engine's log lines, for tests that check a refusal's line.

#include "foundation/Log.h"

#include <string>
#include <vector>

namespace kite_test {

// Collects the engine's log lines while it lives; the previous sink gets them too.
class LogCapture {
public:
    LogCapture() : _previous(kite::getLogConsoleSink())
    {
        current() = this;
        kite::setLogConsoleSink(&LogCapture::sink);
    }
    ~LogCapture()
    {
        kite::setLogConsoleSink(_previous);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return _lines; }
    bool contains(const std::string& text) const
    {
        for (const std::string& line : _lines) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void sink(const std::string& line)
    {
        if (LogCapture* capture = current()) {
            capture->_lines.push_back(line);
            if (capture->_previous) {
                capture->_previous(line);
            }
        }
    }

    kite::LogConsoleSink _previous;
    std::vector<std::string> _lines;
};

} // namespace kite_test
