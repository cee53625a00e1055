/*
 * Builds the address of the personal-data request page and opens it through the host.
 * requestUserData() takes the base address from ShellSettings and the identifiers from the host,
 * and dataRequestAddress() joins them without touching any state, so it can be called on its own.
 */
#include "app/SocialShareHelper.h"

#include "app/ShellSettings.h"
#include "foundation/Log.h"
#include "host/app/App.h"
#include "host/services/AdvertisingId.h"
#include "host/storage/Bundle.h"

#include <cctype>
#include <cstdio>

namespace {

constexpr const char* kNotAvailable = "NOT_AVAILABLE";

// Everything but the unreserved characters as %XX, so no value can end the query early or add
// a key of its own.
std::string queryComponent(const std::string& value)
{
    std::string out;
    // Read as unsigned char: a negative char would be widened and print as FFFFFFC3 instead of C3.
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            // Room for the percent sign, two hex digits and the terminating null: a space becomes
            // %20, an ampersand %26.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

} // namespace

SocialShareHelper* SocialShareHelper::sharedSocialShareHelper()
{
    static SocialShareHelper* shared = new SocialShareHelper; // made once, thread-safe; immortal
    return shared;
}

std::string SocialShareHelper::dataRequestAddress(const std::string& base, const std::string& advertisingId,
                                                  const std::string& bundleIdentifier)
{
    const std::string idfa = advertisingId.empty() ? kNotAvailable : advertisingId;
    // base goes in unencoded and is followed by a question mark, so it must not carry a query of
    // its own.
    return base + "?ddnaid=" + queryComponent(kNotAvailable) + "&idfa=" + queryComponent(idfa) +
           "&fbid=" + queryComponent(kNotAvailable) + "&package=" + queryComponent(bundleIdentifier) + "&os=IOS";
}

void SocialShareHelper::requestUserData()
{
    const std::string base = ShellSettings::value(ShellSettings::kDataRequestBase);
    if (base.empty()) {
        kite::log("SocialShareHelper: no data-request address is configured (%s); nothing is opened",
                  ShellSettings::kDataRequestBase.environment);
        return;
    }
    const std::optional<std::string> idfa = host::advertising::identifier();
    // A missing identifier is passed as an empty string, which dataRequestAddress() turns into the
    // placeholder.
    host::app::openURL(dataRequestAddress(base, idfa.value_or(""), host::bundleIdentifier()));
}
