/*
 * Reads host settings from environment variables, with one mutex shared by reading and writing.
 * The number and flag readers build on the plain text one, so for all of them a variable set to
 * nothing counts as unset.
 */
#include "host/app/AppSettings.h"

#include <cstdlib>
#include <mutex>

namespace host {

namespace {
std::mutex& environmentMutex()
{
    static std::mutex* mutex = new std::mutex; // immortal: settings are read during exit
    return *mutex;
}
} // namespace

std::string setting(const char* key, const std::string& fallback)
{
    std::lock_guard<std::mutex> lock(environmentMutex());
    const char* value = std::getenv(key);
    // Copied while the lock is held, because a later setenv may invalidate the pointer getenv
    // returned.
    return value && *value ? std::string(value) : fallback;
}

void setEnvironment(const char* key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(environmentMutex());
    const char* old = std::getenv(key);
    if (!old || value != old) {
        ::setenv(key, value.c_str(), 1);
    }
}

double settingNumber(const char* key, double fallback)
{
    const std::string text = setting(key);
    if (text.empty()) {
        return fallback;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "60" gives 60, while "60fps" stops at the f and gives the
    // fallback.
    return end && *end == '\0' ? value : fallback;
}

bool settingFlag(const char* key, bool fallback)
{
    const std::string text = setting(key);
    if (text.empty()) {
        return fallback;
    }
    // Case matters: "off" is false, but "OFF" is true like any other text.
    return text != "0" && text != "false" && text != "no" && text != "off";
}

const std::string& videoDriver()
{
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
    return videoDriver() != "x11";
}

} // namespace host
