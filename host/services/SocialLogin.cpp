/*
 * Records that launching finished and reports success whatever the launch options, which it
 * ignores.
 */
#include "host/services/SocialLogin.h"

#include "host/app/AppDiagnostics.h"

namespace host::social {

bool didFinishLaunching(const std::map<std::string, std::string>& /*launchOptions*/)
{
    record("social.didFinishLaunching");
    return true;
}

} // namespace host::social
