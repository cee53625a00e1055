/*
 * Finds the two-letter country code from HOST_REGION or else the locale variables, and gives an
 * empty string when there is none.
 */
#include "host/app/Locale.h"

#include <cctype>
#include <cstdlib>

namespace host::locale {

namespace {

// "ll_CC.codeset@modifier": the CC part, when it is two letters.
std::string regionOf(const std::string& name)
{
    const size_t underscore = name.find('_');
    if (underscore == std::string::npos) {
        return "";
    }
    // "de_at.UTF-8" yields "at", later "AT". Without a codeset or modifier the length is huge and
    // substr stops at the end.
    std::string region = name.substr(underscore + 1, name.find_first_of(".@", underscore) - underscore - 1);
    if (region.size() != 2 || !std::isalpha(static_cast<unsigned char>(region[0])) ||
        !std::isalpha(static_cast<unsigned char>(region[1]))) {
        return "";
    }
    for (char& c : region) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return region;
}

} // namespace

std::string countryCode()
{
    if (const char* region = std::getenv("HOST_REGION")) {
        // The prefix lets a bare code pass the same checks.
        return regionOf(std::string("xx_") + region);
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // The first non-empty variable decides, even without a region: LC_ALL=C gives "" whatever
        // LANG says.
        if (value && *value) {
            return regionOf(value);
        }
    }
    return "";
}

} // namespace host::locale
