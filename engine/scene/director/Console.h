#pragma once

#include "foundation/Ref.h"

#include <mutex>
#include <string>
#include <vector>

namespace kite {

// The director's debug console. This holds its log side: every line that log() writes is
// offered here and queued while forwarding of debug messages is on. Its command table and
// handlers are built with the console itself.
class Console : public Ref {
public:
    Console();
    ~Console() override;

    // Any thread.
    void log(const char* line);

    virtual char getSeparator() const { return _separator; }
    virtual void setSeparator(char separator) { _separator = separator; }

    void setForwardDebugMessages(bool forward);
    bool isForwardingDebugMessages() const;
    // A copy of the queued lines, oldest first.
    std::vector<std::string> getDebugMessages() const;

    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

private:
    char _separator = '|';
    bool _sendDebugStrings = false;
    mutable std::mutex _debugStringsMutex;
    std::vector<std::string> _debugStrings;
};

} // namespace kite
