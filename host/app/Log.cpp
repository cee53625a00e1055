#include "host/app/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace host {

void log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list sizing;
    va_copy(sizing, args);
    int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    if (length >= 0) {
        std::string line(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(line.data(), line.size(), format, args);
        line.back() = '\n';
        // One write per line so lines from several threads do not interleave.
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    va_end(args);
}

} // namespace host
