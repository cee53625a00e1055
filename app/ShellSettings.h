#pragma once

#include <string>

// The shell's configuration values. Each comes from the bundle's information property list and
// can be overridden from the environment; none is a secret. Read at every call, so a test can
// change one between cases.
struct ShellSettings {
    // A setting by its property-list key and environment variable.
    struct Key {
        const char* info;
        const char* environment;
    };
    static const Key kAdsAppKey;                   // 8 hexadecimal digits
    static const Key kAttributionAppToken;         // 12 lower-case letters and digits
    static const Key kVideoAdViewToken;            // the attribution event tokens, 6 characters each
    static const Key kInterstitialAdViewToken;
    static const Key kPuzzleCompleteToken;
    static const Key kHintUsedToken;
    static const Key kDeveloperPage;               // the maker's page in the store; empty for none
    static const Key kContentServer1;              // the content servers' base addresses
    static const Key kContentServer2;
    static const Key kPrivacyHost;                 // https scheme, host and port of the privacy pages
    static const Key kDataRequestBase;             // the https address of the personal-data request page

    // The environment's value when it is set and not empty, else the property list's, else "".
    static std::string value(const Key& key);
    // value(), with a log line naming the setting when it lacks its form: the service it is
    // handed to then refuses it, and the game runs on without that service.
    static std::string checked(const Key& key);
};
