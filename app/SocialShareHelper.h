#pragma once

#include <string>

// The personal-data request: the maker's page, opened outside the game, told which device and
// application it is about.
class SocialShareHelper {
public:
    static SocialShareHelper* sharedSocialShareHelper();

    // Opens the data-request address; with no base address configured, one log line and nothing
    // is opened.
    void requestUserData();

    // base + "?ddnaid=...&idfa=...&fbid=...&package=...&os=IOS", each value percent-encoded as a
    // query component; a missing identifier is "NOT_AVAILABLE".
    static std::string dataRequestAddress(const std::string& base, const std::string& advertisingId,
                                          const std::string& bundleIdentifier);

private:
    SocialShareHelper() = default;
};
