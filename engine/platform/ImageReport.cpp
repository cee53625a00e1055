/*
 * Gathers why an image was refused: the innermost live Decode on the calling thread keeps the
 * reason, and with none live it goes straight to the log.
 */
#include "platform/ImageReport.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"

#include <cstdarg>
#include <utility>

namespace kite {
namespace imagereport {

namespace {

thread_local Decode* t_current = nullptr;

} // namespace

Decode::Decode(std::string source) : _source(std::move(source)), _outer(t_current)
{
    t_current = this;
}

Decode::Decode() : Decode(t_current ? t_current->source() : std::string()) {}

Decode::~Decode()
{
    // Scopes must end in reverse order on the thread that began them, or t_current is left
    // pointing at a dead Decode.
    t_current = _outer;
}

void refuse(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string reason = StringUtils::formatList(format, arguments);
    va_end(arguments);
    if (!t_current) {
        log("%s", reason.c_str());
    } else if (t_current->_reason.empty()) {
        // Only the first reason is kept, so later refusals in the same scope are dropped.
        t_current->_reason = std::move(reason);
    }
}

void notice(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string text = StringUtils::formatList(format, arguments);
    va_end(arguments);
    if (t_current) {
        log("Image: %s: %s", t_current->source().c_str(), text.c_str());
    } else {
        log("%s", text.c_str());
    }
}

} // namespace imagereport
} // namespace kite
