/*
 * Formats a printf-style message into a heap buffer that grows until the text fits, writes it to
 * standard output with a newline, then passes the same line to the installed sink, if there is
 * one. The sink pointer is atomic, so it can be replaced while other threads log.
 */
#include "foundation/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kite {

namespace {
std::atomic<LogConsoleSink> s_consoleSink{nullptr};
constexpr size_t kInitialLogBuffer = 16384;
}

void setLogConsoleSink(LogConsoleSink sink)
{
    s_consoleSink.store(sink);
}

LogConsoleSink getLogConsoleSink()
{
    return s_consoleSink.load();
}

void log(const char* format, ...)
{
    size_t bufferSize = kInitialLogBuffer;
    char* buf = static_cast<char*>(std::malloc(bufferSize));
    if (!buf) {
        return;
    }

    va_list args;
    va_start(args, format);
    bool retriedError = false;
    int length = 0;
    for (;;) {
        va_list pass;
        // vsnprintf uses up the list it is given, so each pass formats from a fresh copy.
        va_copy(pass, args);
        length = std::vsnprintf(buf, bufferSize, format, pass);
        va_end(pass);
        if (length < 0) {
            // A formatter error is retried once with a larger buffer, then the line is dropped.
            if (retriedError) {
                break;
            }
            retriedError = true;
            bufferSize *= 2;
        } else if (static_cast<size_t>(length) + 2 > bufferSize) {
            // vsnprintf returns the length it needed: a 20000-character message overflows the
            // first 16384 bytes, gets 20003 and fits on the second pass, newline and terminator
            // included.
            bufferSize = static_cast<size_t>(length) + 3;
        } else {
            break;
        }
        char* grown = static_cast<char*>(std::realloc(buf, bufferSize));
        if (!grown) {
            // A failed realloc leaves the old block in buf; the -1 skips the output and the free
            // below still runs.
            length = -1;
            break;
        }
        buf = grown;
    }
    va_end(args);

    if (length >= 0) {
        buf[length] = '\n';
        buf[length + 1] = '\0';
        std::fputs(buf, stdout);
        std::fflush(stdout);
        if (LogConsoleSink sink = s_consoleSink.load()) {
            sink(std::string(buf, static_cast<size_t>(length) + 1));
        }
    }
    std::free(buf);
}

} // namespace kite
