/*
 * Checks what the log writes to standard output and what it hands to an installed console sink, by
 * comparing whole strings.
 */
#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <string>

using namespace kite;

namespace {
// The sink is a plain function with no context argument, so it gathers lines here. Appending makes
// an unwanted second line visible.
std::string s_sunk;
void sink(const std::string& line)
{
    s_sunk += line;
}
} // namespace

TEST(Log, WritesOneLineWithNewline)
{
    testing::internal::CaptureStdout();
    kite::log("%d", 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "5\n");
}

TEST(Log, LongMessageIsWrittenWhole)
{
    // Long enough to expose truncation by a fixed formatting buffer.
    std::string big(20000, 'x');
    testing::internal::CaptureStdout();
    kite::log("%s", big.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), big + "\n");
}

TEST(Log, ConsoleSinkGetsTheSameLineOnlyWhenInstalled)
{
    s_sunk.clear();
    testing::internal::CaptureStdout();
    kite::log("before");
    setLogConsoleSink(&sink);
    kite::log("during %s", "sink");
    setLogConsoleSink(nullptr);
    kite::log("after");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_sunk, "during sink\n");
}
