#include "scene/director/Console.h"

namespace kite {

Console::Console() = default;

Console::~Console() = default;

void Console::log(const char* line)
{
    std::lock_guard<std::mutex> lock(_debugStringsMutex);
    if (_sendDebugStrings) {
        _debugStrings.emplace_back(line);
    }
}

void Console::setForwardDebugMessages(bool forward)
{
    std::lock_guard<std::mutex> lock(_debugStringsMutex);
    _sendDebugStrings = forward;
}

bool Console::isForwardingDebugMessages() const
{
    std::lock_guard<std::mutex> lock(_debugStringsMutex);
    return _sendDebugStrings;
}

std::vector<std::string> Console::getDebugMessages() const
{
    std::lock_guard<std::mutex> lock(_debugStringsMutex);
    return _debugStrings;
}

} // namespace kite
