/*
 * Sets HOST_REACHABILITY to each mode and checks the connection status that results.
 */
#include "host/EnvOverride.h"
#include "host/net/Reachability.h"

#include <gtest/gtest.h>

TEST(ReachabilityTest, OverridesAndAuto)
{
    EnvOverride env;
    const std::pair<const char*, int> cases[] = {{"none", 0}, {"wifi", 1}, {"wwan", 2}};
    for (const auto& [mode, status] : cases) {
        env.set("HOST_REACHABILITY", mode);
        EXPECT_EQ(host::internetConnectionStatus(), status) << mode;
    }
    env.set("HOST_REACHABILITY", "auto");
    const int automatic = host::internetConnectionStatus();
    // The answer depends on the machine, but automatic detection does not report 2, the wwan
    // status.
    EXPECT_TRUE(automatic == 0 || automatic == 1);
}
