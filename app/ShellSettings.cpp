/*
 * Looks up the shell's settings by key and tests the form of some of them. value() does the lookup
 * and keeps nothing between calls. checked() takes its text from value() and picks the expected
 * form by the address of the key it is given, so callers pass the static keys themselves, not
 * copies.
 */
#include "app/ShellSettings.h"

#include "foundation/Log.h"
#include "host/storage/Bundle.h"

#include <cctype>
#include <cstdlib>
#include <functional>

const ShellSettings::Key ShellSettings::kAdsAppKey{"KiteAdsAppKey", "HOST_ADS_APP_KEY"};
const ShellSettings::Key ShellSettings::kAttributionAppToken{"KiteAttributionAppToken", "HOST_ATTRIBUTION_APP_TOKEN"};
const ShellSettings::Key ShellSettings::kVideoAdViewToken{"KiteAttributionTokenVideoAdView",
                                                          "HOST_ATTRIBUTION_TOKEN_VIDEO_AD_VIEW"};
const ShellSettings::Key ShellSettings::kInterstitialAdViewToken{"KiteAttributionTokenInterstitialAdView",
                                                                 "HOST_ATTRIBUTION_TOKEN_INTERSTITIAL_AD_VIEW"};
const ShellSettings::Key ShellSettings::kPuzzleCompleteToken{"KiteAttributionTokenPuzzleComplete",
                                                             "HOST_ATTRIBUTION_TOKEN_PUZZLE_COMPLETE"};
const ShellSettings::Key ShellSettings::kHintUsedToken{"KiteAttributionTokenHintUsed", "HOST_ATTRIBUTION_TOKEN_HINT_USED"};
const ShellSettings::Key ShellSettings::kDeveloperPage{"KiteDeveloperPage", "HOST_DEVELOPER_PAGE"};
const ShellSettings::Key ShellSettings::kContentServer1{"KiteContentServer1", "HOST_CONTENT_SERVER_1"};
const ShellSettings::Key ShellSettings::kContentServer2{"KiteContentServer2", "HOST_CONTENT_SERVER_2"};
const ShellSettings::Key ShellSettings::kPrivacyHost{"KitePrivacyHost", "HOST_PRIVACY_HOST"};
const ShellSettings::Key ShellSettings::kDataRequestBase{"KiteDataRequestBase", "HOST_DATA_REQUEST_BASE"};

namespace {

// The length is compared first, so an empty value fails for any non-zero length. Characters are
// tested as unsigned char because the cctype calls are undefined for negative values other than
// EOF.
bool all(const std::string& value, size_t length, const std::function<bool(unsigned char)>& allowed)
{
    if (value.size() != length) {
        return false;
    }
    for (char c : value) {
        if (!allowed(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string ShellSettings::value(const Key& key)
{
    const char* overridden = std::getenv(key.environment);
    // A variable set to the empty string counts as unset, so it cannot blank out a property-list
    // value.
    if (overridden && *overridden) {
        return overridden;
    }
    const host::plist::Value info = host::bundleInfo();
    const host::plist::Value* found = info.find(key.info);
    // found points into info, so the text is copied out before info goes. An entry of another
    // type, such as a number, gives the empty string.
    return found && found->type() == host::plist::Type::String ? found->stringValue() : std::string();
}

std::string ShellSettings::checked(const Key& key)
{
    const std::string text = value(key);
    bool ok = true;
    const char* form = "";
    if (&key == &kAdsAppKey) {
        ok = all(text, 8, [](unsigned char c) { return std::isxdigit(c) != 0; });
        form = "8 hexadecimal digits";
    } else if (&key == &kAttributionAppToken) {
        ok = all(text, 12, [](unsigned char c) { return std::islower(c) || std::isdigit(c); });
        form = "12 lower-case letters and digits";
    } else {
        // Any key but the two above lands here, so only the event tokens belong in this branch.
        ok = all(text, 6, [](unsigned char c) { return std::isalnum(c) != 0; });
        form = "6 letters and digits";
    }
    if (!ok) {
        kite::log("shell: the setting %s (%s in Info.plist) is not %s; its service stays off", key.environment,
                  key.info, form);
    }
    // Text of the wrong form is still returned; only the log line tells it apart.
    return text;
}
