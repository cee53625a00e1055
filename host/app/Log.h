#pragma once

namespace host {

// One diagnostic line to standard error, as the phone's system log would take it.
void log(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

} // namespace host
