#pragma once

#include <string>

namespace kite {

// One formatted line to standard output, also offered to the debug console.
void log(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Where a logged line goes besides standard output. The director installs its
// console here while it exists; log() never creates the director itself.
using LogConsoleSink = void (*)(const std::string& line);
void setLogConsoleSink(LogConsoleSink sink);
LogConsoleSink getLogConsoleSink();

} // namespace kite
