/*
 * Reads settings from environment variables; an empty variable counts as unset.
 */
#include "host/AppSettings.h"

#include <cstdlib>

namespace host {

std::string setting(const char* key, const std::string& fallback)
{
    const char* value = std::getenv(key);
    return value && *value ? std::string(value) : fallback;
}

double settingNumber(const char* key, double fallback)
{
    const std::string text = setting(key);
    if (text.empty()) {
        return fallback;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "1e3" gives 1000, "12px" the fallback.
    return end && *end == '\0' ? value : fallback;
}

bool settingFlag(const char* key, bool fallback)
{
    const std::string text = setting(key);
    if (text.empty()) {
        return fallback;
    }
    // Any other text means on, and case matters.
    return text != "0" && text != "false" && text != "no" && text != "off";
}

const std::string& videoDriver()
{
    // Chosen once, at the first call; later changes to the environment are not seen.
    static const std::string driver = [] {
        std::string chosen = setting("SDL_VIDEODRIVER");
        if (chosen.empty()) {
            chosen = setting("DISPLAY").empty() ? "offscreen" : "x11";
        }
        return chosen;
    }();
    return driver;
}

bool isHeadless()
{
    // Every driver but "x11" counts as headless.
    return videoDriver() != "x11";
}

} // namespace host
