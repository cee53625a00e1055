// Which navigations the web view hands to its page's script interface, without a web engine:
// the decision its navigation handler makes for each URL.

#include "ui/UIWebViewWrapper.h"

#include <gtest/gtest.h>

#include <string>

TEST(WebViewSchemeTest, TheInterfaceSchemeMatchesInAnyCase)
{
    struct Row {
        const char* scheme;
        const char* url;
        bool taken;
    };
    const Row rows[] = {
        {"kitejs", "kitejs://action?x=1", true},
        {"KiteJS", "kitejs://action?x=1", true},
        {"kitejs", "KITEJS://action?x=1", true},
        {"KITEJS", "KiteJs:action", true},
        {"kitejs", "kitejsx://action", false},
        {"kitejs", "kite://action", false},
        {"kitejs", "https://kitejs/", false},
        {"kitejs", "kitejs", false},
        {"", "kitejs://action", false},
        {"", ":nothing", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(isJavascriptInterfaceURL(row.url, row.scheme), row.taken)
            << "scheme \"" << row.scheme << "\", " << row.url;
    }
}
