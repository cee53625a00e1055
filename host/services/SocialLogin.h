#pragma once

#include <map>
#include <string>

// The social-login service: only its launch hook, which answers at once on the caller's thread.
// Record line: social.didFinishLaunching.
namespace host::social {

bool didFinishLaunching(const std::map<std::string, std::string>& launchOptions);

} // namespace host::social
