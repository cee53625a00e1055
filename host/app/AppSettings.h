#pragma once

#include <string>

// Host settings come from HOST_* environment variables, read at every call so a test can
// change one between cases. All are optional.
namespace host {

std::string setting(const char* key, const std::string& fallback = {});
// Sets an environment variable under the lock setting() reads with, so that a service thread
// reading a setting never meets the environment half rewritten. [any thread]
void setEnvironment(const char* key, const std::string& value);
double settingNumber(const char* key, double fallback);
bool settingFlag(const char* key, bool fallback);

// The SDL video driver the host runs on: "x11" or "offscreen". Chosen once, from
// SDL_VIDEODRIVER, else x11 when a display is set, else offscreen.
const std::string& videoDriver();
bool isHeadless();

} // namespace host
