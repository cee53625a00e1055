/*
 * Exercises the string helpers on plain values: printf-style formatting, Unicode classes, UTF-8
 * decoding, number parsing, brace-notation geometry, language codes and the shared random engine.
 * The tests have no fixture and pass nothing to one another, so they can run in any order.
 * Decoding is covered at two levels, a string-level call that succeeds or leaves its output alone,
 * and a pointer-level one that also reports where it stopped. Many expectations sit right on a
 * limit, so moving a limit in the helpers means moving the inputs here too.
 */
#include "foundation/StringUtils.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

using namespace kite;

namespace {

TEST(StringUtilsFormatTest, FormatsAnyLength)
{
    EXPECT_EQ(StringUtils::format("%d-%s", 42, "x"), "42-x");
    EXPECT_EQ(StringUtils::format("%s", ""), "");
    // The lengths straddle 512: 511 characters and the terminator fill 512 bytes exactly, while
    // 512 characters already need 513.
    for (size_t length : {511u, 512u, 513u, 600u, 5000u}) {
        const std::string text(length, 'q');
        const std::string out = StringUtils::format("%s", text.c_str());
        EXPECT_EQ(out.size(), length);
        EXPECT_EQ(out, text);
    }
    // Arguments after a long one must still come through on the second pass.
    const std::string wide(700, 'w');
    EXPECT_EQ(StringUtils::format("%s|%d|%s", wide.c_str(), 7, "end"), wide + "|7|end");
}

TEST(StringUtilsFormatTest, FormatterFailureGivesEmptyString)
{
    // A wide string that cannot be represented in the C locale makes vsnprintf fail.
    const wchar_t unrepresentable[] = {0xD800, 0};
    // The result is wholly empty: the "x" that comes before the failing argument must not be
    // returned as partial output.
    EXPECT_EQ(StringUtils::format("x%lsy", unrepresentable), "");
}

TEST(StringUtilsUnicodeTest, CharacterClasses)
{
    for (char32_t ch : {U'\t', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A',
                        U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
        EXPECT_TRUE(StringUtils::isUnicodeSpace(ch)) << std::hex << ch;
    }
    // U+0008 lies just below the tab and U+200B just above U+200A, so a range check that is off by
    // one fails here.
    for (char32_t ch : {U'\u200B', U'\uFEFF', U'a', U'\u0008', U'\u200B'}) {
        EXPECT_FALSE(StringUtils::isUnicodeSpace(ch)) << std::hex << ch;
    }
    EXPECT_TRUE(StringUtils::isUnicodeNonBreaking(U'\u2060'));
    // U+00A0 is also in the list of spaces above: the two classes overlap, and neither answer can
    // be derived from the other.
    EXPECT_TRUE(StringUtils::isUnicodeNonBreaking(U'\u00A0'));
    EXPECT_FALSE(StringUtils::isUnicodeNonBreaking(U'\u2009'));

    for (char32_t ch : {U'\u3042', U'\uAC00', U'\u4E00', U'\U0001F004', U'\U0001F682', U'\u2E80'}) {
        EXPECT_TRUE(StringUtils::isCJKUnicode(ch)) << std::hex << ch;
    }
    // U+1F683 and U+2E7F are direct neighbours of U+1F682 and U+2E80, which are accepted above;
    // together they fix the edges of those ranges.
    for (char32_t ch : {U'\U0001F683', U'\uA000', U'\u2FE0', U'\u2E7F', U'A'}) {
        EXPECT_FALSE(StringUtils::isCJKUnicode(ch)) << std::hex << ch;
    }
}

TEST(StringUtilsUnicodeTest, ConvertsWellFormedUtf8)
{
    // Starts non-empty to show that a conversion replaces the old contents and does not append to
    // them.
    std::u32string out = U"stale";
    ASSERT_TRUE(StringUtils::UTF8ToUTF32("\xC3\xA9", out));
    EXPECT_EQ(out, U"\u00E9");
    // Takes in sequences of one, three and four bytes, ending with U+10FFFF, the highest code
    // point there is.
    ASSERT_TRUE(StringUtils::UTF8ToUTF32("a\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", out));
    EXPECT_EQ(out, U"a\u20AC\U0001F600\U0010FFFF");
    // The explicit length is needed because a string built from the bare literal would end at the
    // embedded null.
    ASSERT_TRUE(StringUtils::UTF8ToUTF32(std::string("a\0b", 3), out));
    EXPECT_EQ(out, std::u32string(U"a\0b", 3));
    ASSERT_TRUE(StringUtils::UTF8ToUTF32("", out));
    EXPECT_TRUE(out.empty());
}

TEST(StringUtilsUnicodeTest, RefusesIllFormedUtf8AndKeepsOutput)
{
    // Some entries have well-placed continuation bytes but an illegal value: ED A0 80 would decode
    // to U+D800, and F4 90 80 80 to U+110000, one past the limit.
    const char* bad[] = {
        "\xC0\x80",         // overlong
        "\xED\xA0\x80",     // surrogate
        "\xF4\x90\x80\x80", // beyond U+10FFFF
        "\xF5\x80\x80\x80", // lead byte never legal
        "\xE2\x82",         // truncated
        "\x80",             // lone continuation byte
        "ok\xFF",           // five-trailing-byte lead at the end
        "\xE2\x41\x41",     // missing continuation
        "\xED\x2A\x80",     // ASCII where a continuation byte belongs, after ED
        "\xF4\x41\x80\x80", // and after F4
        "\xF8\x88\x80\x80\x80",
    };
    for (const char* text : bad) {
        // Set afresh for each input. "ok\xFF" has two good characters before the bad byte, and not
        // even those may reach the output.
        std::u32string out = U"kept";
        EXPECT_FALSE(StringUtils::UTF8ToUTF32(text, out)) << testing::PrintToString(text);
        EXPECT_EQ(out, U"kept");
    }
}

TEST(StringUtilsUnicodeTest, LowLevelConverterReportsWhereItStopped)
{
    const std::string text = "a\xC3\xA9z";
    const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = begin + text.size();

    char32_t buffer[2];
    const uint8_t* source = begin;
    char32_t* target = buffer;
    // Both pointers move only past characters that were stored: 'a' takes one byte and U+00E9 two,
    // so the source stops at offset 3 and a caller could go on from there with a new buffer.
    EXPECT_EQ(convertUtf8ToUtf32(&source, end, &target, buffer + 2, UtfConversionFlags::STRICT),
              UtfConversionResult::TARGET_EXHAUSTED);
    EXPECT_EQ(source, begin + 3); // 'z' not consumed
    EXPECT_EQ(target, buffer + 2);

    const std::string truncated = "ab\xE2\x82";
    source = reinterpret_cast<const uint8_t*>(truncated.data());
    char32_t wide[8];
    target = wide;
    // E2 announces three bytes and only two are left. That is told apart from illegal input, and
    // the 'a' and 'b' before it are still delivered.
    EXPECT_EQ(convertUtf8ToUtf32(&source, source + truncated.size(), &target, wide + 8,
                                 UtfConversionFlags::STRICT),
              UtfConversionResult::SOURCE_EXHAUSTED);
    EXPECT_EQ(target, wide + 2);

    const std::string illegal = "a\xC0\x80";
    source = reinterpret_cast<const uint8_t*>(illegal.data());
    target = wide;
    // Lenient mode does not admit overlong forms either. The source is left on the offending byte,
    // at offset 1, not after it.
    EXPECT_EQ(convertUtf8ToUtf32(&source, source + illegal.size(), &target, wide + 8,
                                 UtfConversionFlags::LENIENT),
              UtfConversionResult::SOURCE_ILLEGAL);
    EXPECT_EQ(source, reinterpret_cast<const uint8_t*>(illegal.data()) + 1);
}

TEST(StringUtilsNumberTest, AtofKeepsSevenDecimals)
{
    // Extra decimals are cut, not rounded: rounding would give 3.1415927 here and 0.1234568 on the
    // next line.
    EXPECT_DOUBLE_EQ(utils::atof("3.14159265358979"), 3.1415926);
    EXPECT_DOUBLE_EQ(utils::atof("0.123456789"), 0.1234567);
    EXPECT_DOUBLE_EQ(utils::atof(" -2.5e1"), -25.0);
    EXPECT_DOUBLE_EQ(utils::atof("abc"), 0.0);
    EXPECT_DOUBLE_EQ(utils::atof(nullptr), 0.0);
    // Plain EXPECT_EQ matters here: EXPECT_DOUBLE_EQ tolerates 4 ULPs and counts infinity as one
    // ULP from DBL_MAX, so it would accept an overflow that was not clamped.
    EXPECT_EQ(utils::atof("1e999"), DBL_MAX);
    EXPECT_EQ(utils::atof("-1e999"), -DBL_MAX);

    // Only the first 255 characters are read; a point past index 247 is not cut.
    std::string longText(300, '1');
    EXPECT_DOUBLE_EQ(utils::atof(longText.c_str()), std::stod(std::string(255, '1')));
    // With the point at index 247, seven decimals take indexes 248 to 254, the last of the 255
    // characters read, so both limits agree.
    std::string dotAt247 = std::string(247, '0') + ".123456789";
    EXPECT_DOUBLE_EQ(utils::atof(dotAt247.c_str()), 0.1234567);
    // Here the point is at index 251, which leaves room for only three decimals, 252 to 254; the
    // length limit cuts the number to 1.123.
    std::string lateDot = std::string(250, '0') + "1.123456789";
    EXPECT_DOUBLE_EQ(utils::atof(lateDot.c_str()), 1.123);
}

TEST(StringUtilsNumberTest, ParseIntegerList)
{
    EXPECT_EQ(utils::parseIntegerList("1 2 -3"), (std::vector<int>{1, 2, -3}));
    // Reading stops at the first thing that is not an integer and keeps what came before it, so a
    // comma ends the list.
    EXPECT_EQ(utils::parseIntegerList("4,5"), (std::vector<int>{4}));
    EXPECT_TRUE(utils::parseIntegerList("").empty());
    EXPECT_TRUE(utils::parseIntegerList("x 1").empty());
    // A number out of range is clamped to the nearest int and does not end the list: the 8 after
    // it is still read.
    EXPECT_EQ(utils::parseIntegerList("99999999999 -99999999999999999999999 8"),
              (std::vector<int>{INT_MAX, INT_MIN, 8}));
}

TEST(StringUtilsNumberTest, NextPowerOfTwo)
{
    // A power of two maps to itself. Above 1 << 30 the next power would be 2^31, which an int
    // cannot hold, so the answer is 0, as it is for negative input.
    const std::pair<int, int> cases[] = {
        {0, 0},       {1, 1},       {2, 2},          {3, 4},           {5, 8},
        {1024, 1024}, {1025, 2048}, {1 << 30, 1 << 30}, {(1 << 30) + 1, 0}, {INT_MAX, 0},
        {-5, 0},      {INT_MIN, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nextPowerOfTwo(c.first), c.second) << c.first;
    }
}

TEST(StringUtilsNumberTest, TimeAgreesBetweenUnits)
{
    const int64_t ms = utils::getTimeInMilliseconds();
    const double s = utils::getTimeInSeconds();
    // The bound falls in September 2020, so the clock has to count from the Unix epoch; time since
    // boot would not do.
    EXPECT_GT(ms, 1600000000000LL);
    // The two clocks are read one after the other, hence the tolerance of a whole second.
    EXPECT_NEAR(s * 1000.0, static_cast<double>(ms), 1000.0);
}

TEST(StringUtilsBraceTest, PointAndSize)
{
    EXPECT_EQ(pointFromString("{3,4}"), Vec2(3, 4));
    EXPECT_EQ(pointFromString(" {1.5, 2} "), Vec2(1.5f, 2));
    EXPECT_EQ(sizeFromString("{640,1280}"), Size(640, 1280));
    // Malformed text gives zeros as a whole: "{3,}" does not keep its valid 3.
    for (const char* bad : {"{3,}", "{3}", "{3,4,5}", "3,4", "}3,4{", "{{3,4}}", "", "{}", "{,4}"}) {
        EXPECT_EQ(pointFromString(bad), Vec2(0, 0)) << bad;
        EXPECT_EQ(sizeFromString(bad), Size(0, 0)) << bad;
    }
    EXPECT_EQ(pointFromString("{1e300,-1e300}"), Vec2(FLT_MAX, -FLT_MAX));
}

TEST(StringUtilsBraceTest, Rect)
{
    EXPECT_EQ(rectFromString("{{1,2},{3,4}}"), Rect(1, 2, 3, 4));
    EXPECT_EQ(rectFromString("{{-1.5,2},{30, 40}}"), Rect(-1.5f, 2, 30, 40));
    // A good half is not kept: "{{1,2},{3}}" has a valid origin but still gives the default Rect.
    for (const char* bad : {"{{1,2},{3,4}", "{{1,2}{3,4}}", "", "{1,2,3,4}", "{{1,2},{3}}",
                            "}}}{", "{{1},{3,4}}"}) {
        EXPECT_EQ(rectFromString(bad), Rect()) << bad;
    }
}

TEST(StringUtilsLanguageTest, MapsTwoLetterPrefix)
{
    // Only the first two letters count, and what is not recognised, too short or null falls back
    // to English. Norwegian is matched as "nb"; "no" takes the fallback.
    const std::pair<const char*, LanguageType> cases[] = {
        {"zh-Hans", LanguageType::CHINESE}, {"zh", LanguageType::CHINESE},
        {"ja", LanguageType::JAPANESE},     {"nb-NO", LanguageType::NORWEGIAN},
        {"pt-BR", LanguageType::PORTUGUESE}, {"be", LanguageType::BELARUSIAN},
        {"ko", LanguageType::KOREAN},       {"no", LanguageType::ENGLISH},
        {"en", LanguageType::ENGLISH},      {"z", LanguageType::ENGLISH},
        {"", LanguageType::ENGLISH},        {nullptr, LanguageType::ENGLISH},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getLanguageTypeByISO2(c.first), c.second) << (c.first ? c.first : "null");
    }
}

TEST(StringUtilsRandomTest, OneSharedEngine)
{
    // Must be held by reference: a copy would draw its own sequence and leave the shared engine
    // where it was.
    std::mt19937& engine = RandomHelper::getEngine();
    EXPECT_EQ(&engine, &RandomHelper::getEngine());
    // Both bounds are inclusive, so 33 and 36 are valid draws.
    std::uniform_int_distribution<int> steps(33, 36);
    for (int i = 0; i < 100; ++i) {
        const int n = steps(engine);
        EXPECT_GE(n, 33);
        EXPECT_LE(n, 36);
    }
}

} // namespace
