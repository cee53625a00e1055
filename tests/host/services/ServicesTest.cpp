/*
 * Checks the services that answer without waiting, by comparing what they write to the record file
 * and what their getters return. Each test walks a table of cases: it sets up fresh state inside
 * the loop, makes one call and compares the result, with a trace naming the failing row.
 * Environment variables steer the identifier and country lookups, so those tests set or clear
 * every variable they depend on before asking. Delegate and tracking state outlives the call that
 * sets it, which the first test reads back at its end.
 */
#include "host/app/Locale.h"
#include "host/services/AdNetwork.h"
#include "host/services/AdvertisingId.h"
#include "host/services/Analytics.h"
#include "host/services/Haptics.h"
#include "host/services/SocialLogin.h"
#include "host/services/StoreReview.h"

#include "host/EnvOverride.h"
#include "host/RecordLines.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace host;

// The services that answer at once: each call is one line, on the caller's thread.
TEST(Services, EachCallIsOneLineOnTheCallersThread)
{
    struct Case {
        std::function<void()> call;
        std::string line;
    };
    push::Delegate delegate;
    const std::vector<Case> cases = {
        {[] { analytics::configure(); }, "analytics.configure"},
        {[] { analytics::logEvent("hint_used"); }, "analytics.event name=hint_used params={}"},
        {[] { analytics::logEvent("x", {{"a", "1"}, {"b", "2"}}); }, "analytics.event name=x params={a=1,b=2}"},
        {[&] { push::setDelegate(&delegate); }, "push.setDelegate"},
        {[] { social::didFinishLaunching({}); }, "social.didFinishLaunching"},
        {[] { review::requestReview(); }, "review.request"},
        {[] { haptics::ImpactFeedbackGenerator(haptics::ImpactStyle::Light).impactOccurred(); },
         "haptic.impact style=light"},
        {[] { haptics::ImpactFeedbackGenerator(haptics::ImpactStyle::Medium).impactOccurred(); },
         "haptic.impact style=medium"},
        {[] { haptics::ImpactFeedbackGenerator(haptics::ImpactStyle::Heavy).impactOccurred(); },
         "haptic.impact style=heavy"},
        {[] { adnet::setAdvertiserTrackingEnabled(true); }, "adnet.advertiserTracking enabled=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new record for each case, so the count of exactly one line below covers this call
        // alone.
        RecordFile record;
        c.call();
        const std::vector<RecordLine> lines = record.lines();
        ASSERT_EQ(lines.size(), 1u);
        std::string text = lines[0].event;
        // Rebuilds the line as the table writes it, with the fields in recorded order. The thread
        // is left out here because it is compared separately below.
        for (const auto& [key, value] : lines[0].fields) {
            if (key != "thread") {
                text += " " + key + "=" + value;
            }
        }
        EXPECT_EQ(text, c.line);
        EXPECT_EQ(lines[0].thread(), "main");
    }
    EXPECT_EQ(push::delegate(), &delegate);
    EXPECT_TRUE(adnet::advertiserTrackingEnabled());
    // The flag is kept beyond this test, so it is turned off again for whatever runs next.
    adnet::setAdvertiserTrackingEnabled(false);
}

TEST(Services, AdvertisingIdentifier)
{
    struct Case {
        const char* setting; // null: unset
        std::optional<std::string> id;
    };
    // The last case has 32 hex digits and four x's, 36 characters in all, the same length as a
    // dashed identifier. A length check alone would let it through.
    for (const Case& c : {Case{nullptr, std::nullopt}, Case{"zero", "00000000-0000-0000-0000-000000000000"},
                          Case{"6d1f3a3e-9a6b-4c5e-8f00-1234abcd5678", "6D1F3A3E-9A6B-4C5E-8F00-1234ABCD5678"},
                          Case{"not-a-uuid", std::nullopt}, Case{"6d1f3a3e9a6b4c5e8f001234abcd5678xxxx", std::nullopt}}) {
        SCOPED_TRACE(c.setting ? c.setting : "unset");
        EnvOverride env;
        c.setting ? env.set("HOST_IDFA", c.setting) : env.unset("HOST_IDFA");
        EXPECT_EQ(advertising::identifier(), c.id);
    }
}

TEST(Services, CountryCodeFromTheRegionElseTheLocaleVariables)
{
    struct Case {
        const char* region; // null: unset
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* country;
    };
    // An empty region counts as set: it gives "" even though LANG names FR. LC_ALL comes before
    // LC_MESSAGES, and that before LANG, and the first one set decides: "C" in LC_ALL gives "" and
    // the search does not go on to de_DE.
    for (const Case& c : {Case{"DE", nullptr, nullptr, "fr_FR.UTF-8", "DE"}, Case{"", nullptr, nullptr, "fr_FR.UTF-8", ""},
                          Case{"gb", nullptr, nullptr, nullptr, "GB"}, Case{nullptr, nullptr, nullptr, "de_DE.UTF-8", "DE"},
                          Case{nullptr, "pt_PT@euro", nullptr, "de_DE.UTF-8", "PT"},
                          Case{nullptr, nullptr, "sv_SE", "de_DE", "SE"}, Case{nullptr, "C", nullptr, "de_DE", ""},
                          Case{nullptr, nullptr, nullptr, "POSIX", ""}, Case{nullptr, nullptr, nullptr, "en", ""},
                          Case{nullptr, nullptr, nullptr, nullptr, ""}, Case{"D", nullptr, nullptr, nullptr, ""}}) {
        SCOPED_TRACE(testing::Message() << (c.region ? c.region : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
                                        << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-"));
        EnvOverride env;
        // All four are set or cleared in each case, or the locale of the machine running the test
        // would leak into the answer.
        const std::pair<const char*, const char*> vars[] = {
            {"HOST_REGION", c.region}, {"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}};
        for (const auto& [name, value] : vars) {
            value ? env.set(name, value) : env.unset(name);
        }
        EXPECT_EQ(locale::countryCode(), c.country);
    }
}
