/*
 * Turns the HOST_IDFA setting into an identifier, reading and checking it afresh at each call.
 */
#include "host/services/AdvertisingId.h"

#include "host/app/AppSettings.h"
#include "host/app/Log.h"

#include <cctype>

namespace host::advertising {

std::optional<std::string> identifier()
{
    std::string value = setting("HOST_IDFA");
    if (value.empty()) {
        return std::nullopt;
    }
    if (value == "zero") {
        return std::string("00000000-0000-0000-0000-000000000000");
    }
    bool ok = value.size() == 36;
    // Dashes belong at 8, 13, 18 and 23, hexadecimal digits elsewhere; the first wrong character
    // ends the loop, and toupper leaves dashes unchanged.
    for (size_t i = 0; ok && i < value.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        ok = dash ? value[i] == '-' : std::isxdigit(static_cast<unsigned char>(value[i])) != 0;
        value[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(value[i])));
    }
    if (!ok) {
        log("host: HOST_IDFA is neither a UUID nor \"zero\"; no advertising identifier");
        return std::nullopt;
    }
    return value;
}

} // namespace host::advertising
