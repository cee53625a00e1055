/*
 * Checks how a Value converts between kinds, saturates, copies, moves, resets and prints itself. A
 * table of rows drives one parameterized test through the scalar accessors, each row pairing a
 * value with the result expected from each of them. The plain tests that follow cover what a table
 * cannot show: limits, container access on the wrong kind, ownership after assignment, and the
 * exact text of a dump. Those tests build their own values, so they can run in any order.
 */
#include "foundation/Value.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

using kite::Value;
using kite::ValueMap;
using kite::ValueMapIntKey;
using kite::ValueVector;

namespace {

// Rows fill these fields by position, so a new or moved field means editing the whole table in
// step.
struct ConversionCase {
    const char* name;
    Value value;
    unsigned char asByte;
    int asInt;
    unsigned int asUnsigned;
    double asDouble;
    bool asBool;
    const char* asString;
};

class ValueConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ValueConversionTest, ConvertsEveryKind)
{
    const ConversionCase& c = GetParam();
    EXPECT_EQ(c.value.asByte(), c.asByte);
    EXPECT_EQ(c.value.asInt(), c.asInt);
    EXPECT_EQ(c.value.asUnsignedInt(), c.asUnsigned);
    EXPECT_DOUBLE_EQ(c.value.asDouble(), c.asDouble);
    // The table has no float column: the expected float is the expected double narrowed, so 0.1 is
    // compared as 0.1f.
    EXPECT_FLOAT_EQ(c.value.asFloat(), static_cast<float>(c.asDouble));
    EXPECT_EQ(c.value.asBool(), c.asBool);
    EXPECT_EQ(c.value.asString(), c.asString);
}

// Narrowing an integer wraps: 300 as a byte is 300 - 256 = 44, and -1 is 255 as a byte and
// 4294967295 as unsigned. A floating value drops its fraction first, so -2.5 gives -2 as int and
// 254 as byte, but clamps to 0 as unsigned. Float text carries seven decimals and double text
// sixteen. Text read as a number keeps seven decimals without rounding, so 0.123456789 becomes
// 0.1234567. A byte prints as its character, 65 as A. A null pointer becomes an empty string,
// which still counts as true.
ConversionCase conversionCases[] = {
    {"none", Value(), 0, 0, 0u, 0.0, false, ""},
    {"vector", Value(ValueVector{Value(3)}), 0, 0, 0u, 0.0, false, ""},
    {"map", Value(ValueMap{{"a", Value(3)}}), 0, 0, 0u, 0.0, false, ""},
    {"byte", Value(static_cast<unsigned char>(65)), 65, 65, 65u, 65.0, true, "A"},
    {"int300", Value(300), 44, 300, 300u, 300.0, true, "300"},
    {"intMinus1", Value(-1), 255, -1, 4294967295u, -1.0, true, "-1"},
    {"unsignedMax", Value(4294967295u), 255, -1, 4294967295u, 4294967295.0, true, "4294967295"},
    {"float2_5", Value(2.5f), 2, 2, 2u, 2.5, true, "2.5000000"},
    {"floatZero", Value(0.0f), 0, 0, 0u, 0.0, false, "0.0000000"},
    {"doubleMinus2_5", Value(-2.5), 254, -2, 0u, -2.5, true, "-2.5000000000000000"},
    {"double0_1", Value(0.1), 0, 0, 0u, 0.1, true, "0.1000000000000000"},
    {"boolTrue", Value(true), 1, 1, 1u, 1.0, true, "true"},
    {"boolFalse", Value(false), 0, 0, 0u, 0.0, false, "false"},
    {"string12abc", Value("12abc"), 12, 12, 12u, 12.0, true, "12abc"},
    {"stringLong", Value("0.123456789"), 0, 0, 0u, 0.1234567, true, "0.123456789"},
    {"stringWords", Value("abc"), 0, 0, 0u, 0.0, true, "abc"},
    {"nullText", Value(static_cast<const char*>(nullptr)), 0, 0, 0u, 0.0, true, ""},
};
// The row name becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores and requires uniqueness; hence float2_5 with no dot.
INSTANTIATE_TEST_SUITE_P(Kinds, ValueConversionTest, ::testing::ValuesIn(conversionCases),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ValueTest, StringAsBoolIsFalseOnlyForZeroAndFalse)
{
    // The match is exact: a leading space, another letter case or an empty string all make the
    // text true.
    const std::pair<const char*, bool> cases[] = {
        {"0", false}, {"false", false}, {"", true},     {"1", true},
        {"no", true}, {" 0", true},     {"False", true}, {"FALSE", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Value(c.first).asBool(), c.second) << '"' << c.first << '"';
    }
    // NaN compares unequal to zero, so it counts as true even though its integer conversions give
    // 0.
    EXPECT_TRUE(Value(std::nan("")).asBool());
}

// Out-of-range and NaN floating values clamp to the target's limits instead of casting blindly.
TEST(ValueTest, FloatingToIntegerConversionsSaturate)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Value(1e20).asInt(), INT_MAX);
    EXPECT_EQ(Value(-1e20).asInt(), INT_MIN);
    EXPECT_EQ(Value(inf).asInt(), INT_MAX);
    EXPECT_EQ(Value(-inf).asInt(), INT_MIN);
    EXPECT_EQ(Value(nan).asInt(), 0);
    EXPECT_EQ(Value(static_cast<float>(nan)).asInt(), 0);
    // 3e9 fits an unsigned int but exceeds INT_MAX, 2147483647, so the signed limit applies.
    EXPECT_EQ(Value(3e9f).asInt(), INT_MAX);

    EXPECT_EQ(Value(1e20).asUnsignedInt(), UINT_MAX);
    EXPECT_EQ(Value(-5.0).asUnsignedInt(), 0u);
    EXPECT_EQ(Value(nan).asUnsignedInt(), 0u);
    // A double holds 4294967295 exactly, so this is the boundary itself and not a clamped value.
    EXPECT_EQ(Value(4294967295.0).asUnsignedInt(), UINT_MAX);

    // The byte is expected to match a clamp to int followed by keeping the low eight bits: 1e20
    // becomes INT_MAX, then 255.
    EXPECT_EQ(Value(1e20).asByte(), static_cast<unsigned char>(INT_MAX));
    EXPECT_EQ(Value(nan).asByte(), 0);

    // Only finite doubles clamp to the float range; infinity stays infinite.
    EXPECT_EQ(Value(1e300).asFloat(), FLT_MAX);
    EXPECT_EQ(Value(-1e300).asFloat(), -FLT_MAX);
    EXPECT_TRUE(std::isinf(Value(inf).asFloat()));
}

TEST(ValueTest, TextToNumberConversionsSaturate)
{
    EXPECT_EQ(Value("99999999999").asInt(), INT_MAX);
    EXPECT_EQ(Value("-99999999999").asInt(), INT_MIN);
    // Unlike the shorter number above, this one does not fit 64 bits either, so the parse itself
    // has to saturate.
    EXPECT_EQ(Value("99999999999999999999999").asInt(), INT_MAX);
    EXPECT_EQ(Value("99999999999").asUnsignedInt(), UINT_MAX);
    EXPECT_EQ(Value("4294967295").asUnsignedInt(), 4294967295u);
    // Negative text clamps to 0, whereas the int -1 in the table wraps to 4294967295.
    EXPECT_EQ(Value("-1").asUnsignedInt(), 0u);
    EXPECT_EQ(Value("1e300").asFloat(), FLT_MAX);
    EXPECT_EQ(Value("1e999").asDouble(), DBL_MAX);
    EXPECT_EQ(Value("-1e999").asDouble(), -DBL_MAX);
}

TEST(ValueTest, TypedAccessorOnOtherKindGivesEmptyContainer)
{
    Value text("not a container");
    const Value& constText = text;
    EXPECT_TRUE(constText.asValueVector().empty());
    EXPECT_TRUE(constText.asValueMap().empty());
    EXPECT_TRUE(constText.asValueMapIntKey().empty());

    // Writes through the non-const form land in scratch storage, never in the value.
    text.asValueVector().push_back(Value(1));
    text.asValueMap()["k"] = Value(2);
    text.asValueMapIntKey()[3] = Value(3);
    // Each call has to hand out an empty container again, although an element was just written
    // through the same accessor; leftovers in the scratch storage would fail here.
    EXPECT_TRUE(text.asValueVector().empty());
    EXPECT_TRUE(text.asValueMap().empty());
    EXPECT_TRUE(text.asValueMapIntKey().empty());
    EXPECT_EQ(text.getType(), Value::Type::STRING);
    EXPECT_EQ(text.asString(), "not a container");

    Value number(7);
    EXPECT_TRUE(number.asValueVector().empty());
    EXPECT_EQ(number.asInt(), 7);
}

TEST(ValueTest, CopyAssignmentIsDeepAndReplacesOldContent)
{
    Value source(ValueMap{{"inner", Value(ValueVector{Value(1), Value("x")})}});
    Value target("a string that is freed");
    target = source;
    ASSERT_EQ(target.getType(), Value::Type::MAP);

    // Editing both the nested vector and the outer map shows that no level is shared with the
    // source.
    target.asValueMap()["inner"].asValueVector()[0] = Value(99);
    target.asValueMap()["added"] = Value(true);
    EXPECT_EQ(source.asValueMap().size(), 1u);
    EXPECT_EQ(source.asValueMap().at("inner").asValueVector()[0].asInt(), 1);

    // Map assigned to map must replace the contents, not merge them, so the old key has to vanish.
    Value sameKind(ValueMap{{"old", Value(1)}});
    sameKind = source;
    EXPECT_EQ(sameKind.asValueMap().count("old"), 0u);
    EXPECT_EQ(sameKind.asValueMap().count("inner"), 1u);
}

TEST(ValueTest, CopyKeepsMaximumLoadFactor)
{
    ValueMap map;
    // Any factor other than the default 1.0 works here; a copy that merely inserted the entries
    // into a fresh map would lose it.
    map.max_load_factor(0.5f);
    Value copied(map);
    EXPECT_FLOAT_EQ(copied.asValueMap().max_load_factor(), 0.5f);
    Value assigned("x");
    assigned = copied;
    EXPECT_FLOAT_EQ(assigned.asValueMap().max_load_factor(), 0.5f);

    Value reset;
    reset.reset(Value::Type::MAP);
    EXPECT_FLOAT_EQ(reset.asValueMap().max_load_factor(), 1.0f);
}

TEST(ValueTest, MoveLeavesSourceNoneAndSelfAssignmentChangesNothing)
{
    Value source(ValueVector{Value(1), Value(2)});
    Value target(std::string("old"));
    target = std::move(source);
    // Reading the source after the move is intended: a moved-from Value is guaranteed to be of
    // kind none.
    EXPECT_TRUE(source.isNull());
    EXPECT_EQ(source.asString(), "");
    ASSERT_EQ(target.getType(), Value::Type::VECTOR);
    EXPECT_EQ(target.asValueVector().size(), 2u);

    Value constructed(std::move(target));
    EXPECT_TRUE(target.isNull());
    EXPECT_EQ(constructed.asValueVector().size(), 2u);

    // The reference makes both sides the same object. An assignment that freed its old content
    // before reading the other side would lose the two elements.
    Value& alias = constructed;
    constructed = alias;
    constructed = std::move(alias);
    ASSERT_EQ(constructed.getType(), Value::Type::VECTOR);
    EXPECT_EQ(constructed.asValueVector()[1].asInt(), 2);
}

TEST(ValueTest, ResetKeepsSameKindAndClearsOtherwise)
{
    Value v(ValueVector{Value(1)});
    // Resetting to the current kind is a no-op, so the element survives; changing the kind drops
    // the content and starts from zero or empty.
    v.reset(Value::Type::VECTOR);
    EXPECT_EQ(v.asValueVector().size(), 1u);
    v.reset(Value::Type::UNSIGNED);
    EXPECT_EQ(v.getType(), Value::Type::UNSIGNED);
    EXPECT_EQ(v.asUnsignedInt(), 0u);
    v.reset(Value::Type::STRING);
    EXPECT_EQ(v.asString(), "");
    v.clear();
    EXPECT_TRUE(v.isNull());
}

TEST(ValueTest, NullConstantsAreEmpty)
{
    EXPECT_TRUE(Value::Null.isNull());
    EXPECT_TRUE(kite::ValueVectorNull.empty());
    EXPECT_TRUE(kite::ValueMapNull.empty());
    EXPECT_TRUE(kite::ValueMapIntKeyNull.empty());
}

TEST(ValueTest, DescriptionDumpsNestedContainers)
{
    // A description is a newline followed by the printed value, and a none value prints as an
    // empty line.
    EXPECT_EQ(Value().getDescription(), "\n\n");
    EXPECT_EQ(Value(ValueVector{Value(1), Value("a")}).getDescription(), "\n[\n\t0: 1\n\t1: a\n]\n");
    EXPECT_EQ(kite::printValue(Value(ValueVector{}), 0), "[\n]\n");
    EXPECT_EQ(kite::printValue(Value(ValueMap{}), 0), "{\n}\n");

    // One entry per map keeps the expected text fixed, since the iteration order of a hash map is
    // unspecified. A nested container starts on its own line, one tab deeper than its index.
    Value nested(ValueVector{Value(ValueMap{{"k", Value(true)}})});
    EXPECT_EQ(nested.getDescription(), "\n[\n\t0: \n\t{\n\t\tk: true\n\t}\n]\n");

    Value intKeyed(ValueMapIntKey{{7, Value(2.5f)}});
    EXPECT_EQ(intKeyed.getDescription(), "\n{\n\t7: 2.5000000\n}\n");
}

} // namespace
