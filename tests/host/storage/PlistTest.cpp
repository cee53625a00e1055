/*
 * Exercises property-list reading and writing in three forms: XML, binary, and the old text form
 * of braces and parentheses. In-memory tests hand a pointer and a length to parse and compare the
 * resulting Value tree; the XML ones also run serializeXml and parse its output again. Binary
 * input is put together object by object with BplistBuilder, whose calls return object numbers
 * that later calls take as references, until build turns a chosen top object into bytes. The peer
 * tests have python3's plistlib write files into a scratch folder and read them through readFile.
 * A refused read shows as an empty optional, a refused write as false.
 */
#include "host/storage/Plist.h"

#include "host/BplistBuilder.h"
#include "host/ScratchDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

using namespace host::plist;

namespace {

// Passes the length along with the pointer, so text with a NUL inside reaches the parser whole
// instead of ending at the NUL.
std::optional<Value> parseText(const std::string& text)
{
    return parse(text.data(), text.size());
}

std::optional<Value> parseBytes(const BplistBuilder::Bytes& bytes)
{
    return parse(bytes.data(), bytes.size());
}

// The body is pasted in unescaped, which lets callers supply broken markup as easily as good. An
// empty body yields a plist element with no value in it.
std::string xmlDocument(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body +
           "</plist>";
}

// Builds an equal tree on each call, so a test can write one and compare the result with another.
// Null is left out because the XML writer refuses it, and Float32 because XML brings it back as
// Float64; either would break the round trip.
Value everyKind()
{
    Dict nested{{"inner", Value::makeInt(-7)}};
    Array list{Value::makeString("a"), Value::makeFloat64(0.25), Value::makeDict(nested),
               Value::makeArray()};
    // Several values are picked to catch lossy handling. The integer is -(2^53 + 1), which a
    // detour through double would round; the two blank-edged strings are lost if white space is
    // trimmed; the seven data bytes encode as AAEC+vv8/Q==, which takes in both special base64
    // characters and the padding.
    return Value::makeDict({
        {"string", Value::makeString("caf\xC3\xA9 & <tags> \"quoted\"")},
        {"leading space", Value::makeString("  x\n\ty  ")},
        {"blank", Value::makeString("  \t")},
        {"empty", Value::makeString("")},
        {"integer", Value::makeInt(-9007199254740993LL)},
        {"big", Value::makeInt(INT64_MAX)},
        {"real", Value::makeFloat64(3.141592653589793)},
        {"true", Value::makeBool(true)},
        {"false", Value::makeBool(false)},
        {"date", Value::makeDate(726000000.0)},
        {"data", Value::makeData({0, 1, 2, 250, 251, 252, 253})},
        {"list", Value::makeArray(list)},
        {"emptyDict", Value::makeDict()},
    });
}

} // namespace

TEST(PlistXml, EveryKindRoundTrips)
{
    std::string xml;
    ASSERT_TRUE(serializeXml(everyKind(), xml));
    EXPECT_NE(xml.find("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\""), std::string::npos);
    std::optional<Value> back = parseText(xml);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, everyKind());
}

TEST(PlistXml, RealsKeepTheirValue)
{
    // The float 0.1f widened to double is about 0.10000000149, so printing the widened value would
    // give a long text. The writer has to use the float's own shortest text, 0.1, and narrowing
    // the double read back then gives 0.1f again.
    Value root = Value::makeArray({Value::makeFloat32(0.1f), Value::makeFloat64(0.1),
                                   Value::makeFloat64(INFINITY), Value::makeFloat64(-1e300)});
    std::string xml;
    ASSERT_TRUE(serializeXml(root, xml));
    EXPECT_NE(xml.find("<real>0.1</real>"), std::string::npos) << xml;
    std::optional<Value> back = parseText(xml);
    ASSERT_TRUE(back);
    const Array& reals = back->arrayValue();
    ASSERT_EQ(reals.size(), 4u);
    // XML has one real kind: a float comes back as the double with the same shortest text.
    EXPECT_EQ(reals[0].type(), Type::Float64);
    EXPECT_EQ(static_cast<float>(reals[0].realValue()), 0.1f);
    EXPECT_EQ(reals[1].realValue(), 0.1);
    EXPECT_EQ(reals[2].realValue(), INFINITY);
    EXPECT_EQ(reals[3].realValue(), -1e300);
}

TEST(PlistXml, ReadsHandWrittenForms)
{
    // These are forms a person may type: blanks around a number, hex, a plus sign, an exponent,
    // CDATA, entities, and base64 broken over indented lines. When a key occurs twice, the later
    // value replaces the earlier, so dup reads as 2.
    std::optional<Value> v = parseText(xmlDocument(
        "<dict><key>hex</key><integer> 0x1F </integer><key>plus</key><integer>+5</integer>"
        "<key>nan</key><real>nan</real><key>exp</key><real>-1.5e3</real>"
        "<key>cdata</key><string><![CDATA[a<b]]></string><key>entity</key><string>&lt;&#x41;&gt;</string>"
        "<key>wrapped</key><data>\n  AAEC\n  Aw==\n</data><key>dup</key><string>1</string>"
        "<key>dup</key><string>2</string><!-- a comment --></dict>"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->find("hex")->intValue(), 31);
    EXPECT_EQ(v->find("plus")->intValue(), 5);
    EXPECT_TRUE(std::isnan(v->find("nan")->realValue()));
    EXPECT_EQ(v->find("exp")->realValue(), -1500.0);
    EXPECT_EQ(v->find("cdata")->stringValue(), "a<b");
    EXPECT_EQ(v->find("entity")->stringValue(), "<A>");
    EXPECT_EQ(v->find("wrapped")->dataValue(), (Bytes{0, 1, 2, 3}));
    EXPECT_EQ(v->find("dup")->stringValue(), "2");

    // The plist wrapper is optional: a value element may itself be the root.
    std::optional<Value> bare = parseText("<?xml version=\"1.0\"?><array><true/></array>");
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, Value::makeArray({Value::makeBool(true)}));
}

TEST(PlistXml, BadDocumentsGiveNothing)
{
    // Opens and closes the same number of arrays, so the text is well-formed and depth alone is
    // the ground for refusing it.
    auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) {
            text += "<array>";
        }
        for (int i = 0; i < levels; ++i) {
            text += "</array>";
        }
        return text;
    };
    // Each document has one flaw, and the read must give no value at all rather than a partial
    // one. For instance 12abc must not read as 12, and -9223372036854775809 is one below the
    // smallest signed 64-bit integer. The NUL case states its length, 20, because a plain C string
    // would end at the NUL.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"malformed XML", xmlDocument("<dict><key>a</key><string>x</dict>")},
        {"unclosed document", "<?xml version=\"1.0\"?><plist><dict>"},
        {"wrong root", "<?xml version=\"1.0\"?><html><body/></html>"},
        {"empty plist", xmlDocument("")},
        {"unknown element", xmlDocument("<dict><key>a</key><color>red</color></dict>")},
        {"value without key", xmlDocument("<dict><string>x</string></dict>")},
        {"key without value", xmlDocument("<dict><key>a</key></dict>")},
        {"element inside a string", xmlDocument("<string>a<b/></string>")},
        {"bad integer", xmlDocument("<integer>12abc</integer>")},
        {"empty integer", xmlDocument("<integer/>")},
        {"integer out of range", xmlDocument("<integer>-9223372036854775809</integer>")},
        {"bad real", xmlDocument("<real>1.5.5</real>")},
        {"bad date", xmlDocument("<date>2020-13-01T00:00:00Z</date>")},
        {"bad base64", xmlDocument("<data>AA*A</data>")},
        {"deep nesting", xmlDocument(nested(200))},
        {"nesting too deep to recurse through", xmlDocument(nested(300000))},
        {"NUL byte", xmlDocument(std::string("<string>a\0b</string>", 20))},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parseText(c.text)) << c.what;
    }
}

TEST(PlistXml, DatesNumbersAndDataReadExactly)
{
    // Dates are held as seconds from the start of 2001 in UTC. The start of 2100 is 36,159 days
    // later, and 36,159 * 86,400 = 3124137600; dates before 2001 come out negative. The integer
    // 010 is decimal ten, not octal eight, and the base64 AAE is accepted without its padding as
    // the bytes 0 and 1.
    std::optional<Value> v = parseText(xmlDocument(
        "<array><date>2100-01-01T00:00:00Z</date><date>1900-06-01T12:30:00Z</date>"
        "<integer>010</integer><data>AAE</data></array>"));
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, Value::makeArray({Value::makeDate(3124137600.0), Value::makeDate(-3174204600.0),
                                    Value::makeInt(10), Value::makeData({0, 1})}));
    std::string xml;
    ASSERT_TRUE(serializeXml(*v, xml));
    EXPECT_NE(xml.find("<date>1900-06-01T12:30:00Z</date>"), std::string::npos) << xml;
    EXPECT_EQ(parseText(xml), v);
}

TEST(PlistXml, TextWithoutUtf8Form)
{
    // Bytes that are not UTF-8 cost only the entry they are in. A bad value keeps its key and
    // reads as an empty string, while a bad key drops the entry together with its value, which
    // leaves two of the three.
    std::optional<Value> v = parseText(xmlDocument(
        "<dict><key>bad</key><string>\xFF\xFE</string><key>\xC0\xAF</key><string>gone</string>"
        "<key>ok</key><string>kept</string></dict>"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->find("bad")->stringValue(), "");
    EXPECT_EQ(v->dictValue().size(), 2u);
    EXPECT_EQ(v->find("ok")->stringValue(), "kept");
}

TEST(PlistXml, WriterRefusesWhatAListCannotHold)
{
    // The filler text shows that a refused write leaves the output string as it was. The refused
    // values are a null at the root, a null deep inside, a string that is not UTF-8, and one
    // holding a NUL, which XML has no way to express.
    std::string xml = "untouched";
    EXPECT_FALSE(serializeXml(Value(), xml));
    EXPECT_FALSE(serializeXml(Value::makeDict({{"a", Value::makeArray({Value()})}}), xml));
    EXPECT_FALSE(serializeXml(Value::makeString("\xFF"), xml));
    EXPECT_FALSE(serializeXml(Value::makeString(std::string("a\0b", 3)), xml));
    EXPECT_EQ(xml, "untouched");
}

TEST(PlistFile, WritesAtomicallyAndReadsByContent)
{
    ScratchDir dir;
    const std::string path = dir.str() + "/list.bplist"; // the name says binary; the content rules
    { std::ofstream(path) << "old contents"; }
    // The user's own files beside it stay as they are.
    for (const char* suffix : {".tmp", ".backup"}) {
        std::ofstream(path + suffix) << "the user's";
    }
    ASSERT_TRUE(writeFile(everyKind(), path));
    for (const char* suffix : {".tmp", ".backup"}) {
        std::ifstream in(path + suffix);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's") << suffix;
    }
    // Three entries are the list itself and the two neighbours made above, so a leftover temporary
    // file under whatever name would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
              3)
        << "nothing of the write's own is left";
    std::optional<Value> back = readFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, everyKind());

    EXPECT_FALSE(writeFile(Value(), path));
    EXPECT_EQ(readFile(path), everyKind()) << "a refused write leaves the old file";
    // The parent folders do not exist, and the write fails instead of creating them.
    EXPECT_FALSE(writeFile(everyKind(), dir.str() + "/missing/dir/list.plist"));
    EXPECT_FALSE(readFile(dir.str() + "/absent.plist"));

    BplistBuilder b;
    size_t top = b.array({b.integer(5, 1)});
    BplistBuilder::Bytes binary = b.build(top);
    // The reverse of the list above: binary content under an XML name still reads as binary. The
    // stream is a temporary that closes at the end of its statement, so the file is complete
    // before readFile opens it.
    const std::string xmlNamed = dir.str() + "/binary.xml";
    std::ofstream(xmlNamed, std::ios::binary)
        .write(reinterpret_cast<const char*>(binary.data()), binary.size());
    EXPECT_EQ(readFile(xmlNamed), Value::makeArray({Value::makeInt(5)}));
}

TEST(PlistBinary, ReadsEveryObjectKind)
{
    BplistBuilder b;
    // The one-, two- and four-byte integers are read as unsigned: taken as signed, 200 would be
    // -56 and 65000 would be -536. The eight- and sixteen-byte ones carry a sign. The 39-character
    // string and the 16-entry dictionary both exceed the 14 that fit in a marker's low four bits,
    // so their counts follow as separate integers.
    std::vector<std::pair<size_t, size_t>> entries = {
        {b.ascii("i1"), b.integer(200, 1)},
        {b.ascii("i2"), b.integer(65000, 2)},
        {b.ascii("i4"), b.integer(4000000000LL, 4)},
        {b.ascii("i8"), b.integer(-5, 8)},
        {b.ascii("i16"), b.integer(-6, 16)},
        {b.ascii("f"), b.real32(1.5f)},
        {b.ascii("d"), b.real64(-2.25)},
        {b.ascii("t"), b.boolean(true)},
        {b.ascii("n"), b.boolean(false)},
        {b.ascii("s"), b.ascii("a fairly long ascii string over fifteen")},
        {b.ascii("u"), b.utf16(u"\u00e9\u4e2d\U0001F600")},
        {b.ascii("data"), b.data({1, 2, 3})},
        {b.ascii("date"), b.date(-1.5)},
        {b.ascii("uid"), b.uid(3)},
        {b.ascii("null"), b.null()},
        {b.utf16(u"k\u00e9y"), b.array({b.integer(1, 1), b.ascii("two")})},
    };
    std::optional<Value> v = parseBytes(b.build(b.dict(entries)));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->find("i1")->intValue(), 200);
    EXPECT_EQ(v->find("i2")->intValue(), 65000);
    EXPECT_EQ(v->find("i4")->intValue(), 4000000000LL);
    EXPECT_EQ(v->find("i8")->intValue(), -5);
    EXPECT_EQ(v->find("i16")->intValue(), -6);
    EXPECT_EQ(v->find("f")->type(), Type::Float32);
    EXPECT_EQ(v->find("f")->float32Value(), 1.5f);
    EXPECT_EQ(v->find("d")->type(), Type::Float64);
    EXPECT_EQ(v->find("d")->realValue(), -2.25);
    EXPECT_EQ(*v->find("t"), Value::makeBool(true));
    EXPECT_EQ(*v->find("n"), Value::makeBool(false));
    EXPECT_EQ(v->find("s")->stringValue(), "a fairly long ascii string over fifteen");
    // Three characters, four UTF-16 units: the last is a surrogate pair that must be joined into
    // one four-byte UTF-8 sequence, not converted half by half.
    EXPECT_EQ(v->find("u")->stringValue(), "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(v->find("data")->dataValue(), (Bytes{1, 2, 3}));
    EXPECT_EQ(*v->find("date"), Value::makeDate(-1.5));
    EXPECT_EQ(*v->find("uid"), Value::makeInt(3));
    EXPECT_TRUE(v->find("null")->isNull());
    EXPECT_EQ(*v->find("k\xC3\xA9y"), Value::makeArray({Value::makeInt(1), Value::makeString("two")}));
}

TEST(PlistBinary, KeysThatAreNotStringsAreSkipped)
{
    BplistBuilder b;
    // Five entries go in and three remain. The integer key and the lone-surrogate key cannot
    // become strings, so their entries are dropped; a value with the same trouble, or an ASCII
    // object with bytes above 127, keeps its key and reads as empty.
    size_t top = b.dict({{b.integer(1, 1), b.ascii("int key")},
                         {b.utf16(std::u16string(1, char16_t(0xD800))), b.ascii("lone surrogate key")},
                         {b.ascii("bad"), b.utf16(std::u16string(u"a") + char16_t(0xDC00))},
                         {b.ascii("high"), b.ascii("\xE9t\xE9")},
                         {b.ascii("kept"), b.ascii("yes")}});
    std::optional<Value> v = parseBytes(b.build(top));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->dictValue().size(), 3u);
    EXPECT_EQ(v->find("bad")->stringValue(), "") << "a string without a UTF-8 form";
    EXPECT_EQ(v->find("high")->stringValue(), "");
    EXPECT_EQ(v->find("kept")->stringValue(), "yes");
}

TEST(PlistBinary, KeysWithNulAndDatesPastMicroseconds)
{
    BplistBuilder b;
    // The key is built with an explicit length of 3, and looked up the same way, since a plain
    // literal would stop at the NUL and search for "a". The raw object has a set's marker, 0xC1,
    // with one reference; a set has no kind here and reads as null, without costing the rest of
    // the dictionary.
    size_t top = b.dict({{b.utf16(std::u16string(u"a\0b", 3)), b.date(1e12)},
                         {b.ascii("near"), b.date(-0.25)},
                         {b.ascii("set"), b.raw({0xC1, 0x00})}});
    std::optional<Value> v = parseBytes(b.build(top));
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->find(std::string("a\0b", 3)));
    EXPECT_EQ(*v->find(std::string("a\0b", 3)), Value::makeDate(1e12));
    EXPECT_EQ(*v->find("near"), Value::makeDate(-0.25));
    EXPECT_TRUE(v->find("set")->isNull());
}

TEST(PlistBinary, EveryTruncationFailsCleanly)
{
    BplistBuilder b(2);
    size_t top = b.dict({{b.ascii("frames"), b.array({b.real64(1), b.data({9, 9}), b.utf16(u"xy")})},
                         {b.ascii("count"), b.integer(3, 2)}});
    BplistBuilder::Bytes whole = b.build(top, 2);
    // The full list has to parse first, or the failures below would prove nothing about the cuts.
    ASSERT_TRUE(parseBytes(whole));
    // Shorter prefixes ("bplis") are bare words of the text form, and read as such.
    for (size_t length = 6; length < whole.size(); ++length) {
        // The trailer is found from the end of the input, so a cut makes its fields fall on other
        // bytes: one byte short, and each field is read one byte early. The prefix gets a buffer
        // of its own, so a read past its end does not quietly land on the bytes that were cut off.
        BplistBuilder::Bytes cut(whole.begin(), whole.begin() + length);
        EXPECT_FALSE(parse(cut.data(), cut.size())) << "length " << length;
    }
}

TEST(PlistBinary, DamagedStructureGivesNothing)
{
    // Takes the bytes by value, so each case damages a fresh copy of the good list in one place.
    // Positions count back from the end because the trailer is the last 32 bytes: 26 is the offset
    // size, 25 the reference size, 9 the low byte of the top object's number, and 1 the low byte
    // of the table offset.
    auto withTrailerByte = [](BplistBuilder::Bytes bytes, size_t fromEnd, uint8_t value) {
        bytes[bytes.size() - fromEnd] = value;
        return bytes;
    };
    BplistBuilder simple;
    size_t simpleTop = simple.array({simple.boolean(true)});
    BplistBuilder::Bytes good = simple.build(simpleTop);

    BplistBuilder selfRef;
    // An array needs its own number to refer to itself, so a null takes the number first and is
    // then replaced by the array. Following the reference without a check would not end.
    size_t self = selfRef.null();
    selfRef.replace(self, selfRef.encodeArray({self}));

    // These 301 arrays have numbers past 255, more than a one-byte reference can hold. Each is
    // held once by the next, so nesting depth is the only ground for refusal.
    BplistBuilder deep(2);
    size_t inner = deep.array({});
    for (int i = 0; i < 300; ++i) {
        inner = deep.array({inner});
    }

    // 40 levels of arrays holding the level below twice: 2^40 elements if expanded naively.
    BplistBuilder shared;
    size_t level = shared.boolean(true);
    for (int i = 0; i < 40; ++i) {
        level = shared.array({level, level});
    }

    BplistBuilder outOfRange;
    // The array is the only object, so reference 7 names nothing.
    size_t dangling = outOfRange.array({7});

    BplistBuilder badLength;
    // Marker 0x5F is an ASCII string whose length follows, and 0x13 starts an eight-byte integer,
    // here 256. One character is supplied, and the table and trailer after it are far shorter than
    // the rest.
    size_t longString = badLength.raw({0x5F, 0x13, 0, 0, 0, 0, 0, 0, 1, 0, 'a'});

    const struct {
        const char* what;
        BplistBuilder::Bytes bytes;
    } cases[] = {
        {"version 01", [&] { auto b = good; b[7] = '1'; return b; }()},
        {"offset size 0", withTrailerByte(good, 26, 0)},
        {"reference size 9", withTrailerByte(good, 25, 9)},
        {"top object past the count", withTrailerByte(good, 9, 5)},
        {"table offset inside the header", withTrailerByte(good, 1, 3)},
        {"self reference", selfRef.build(self)},
        {"deep nesting", deep.build(inner, 4)},
        {"shared references", shared.build(level)},
        {"reference past the objects", outOfRange.build(dangling)},
        {"length past the end", badLength.build(longString)},
        {"unknown marker", [] { BplistBuilder b; return b.build(b.raw({0x70})); }()},
        {"UID past the objects", [] {
             // Marker 0x87 announces an eight-byte UID, but one byte is given. Reserving the
             // array's number first makes the UID the last object, so its missing bytes would be
             // taken from the offset table.
             BplistBuilder b;
             const size_t top = b.null();
             b.replace(top, b.encodeArray({b.raw({0x87, 1})}));
             return b.build(top);
         }()},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parseBytes(c.bytes)) << c.what;
    }
}

TEST(PlistAscii, ReadsTheOldTextForm)
{
    // The comma before the closing parenthesis adds no element, so list has four. In the last
    // string, \101 is octal for A, and the two \U escapes D83D and DE00 are a surrogate pair
    // giving one character. Blanks between the hex digits of bytes are skipped.
    std::optional<Value> v = parseText(
        "// generated\n{\n  name = \"Plovix \\\"quiz\\\"\\n\";\n  bare = some_path/file-1.png;\n"
        "  /* block\n comment */ list = (a, \"b c\", (), {},);\n  bytes = <0aff 10>;\n"
        "  escaped = 'it\\'s \\U00e9 \\101 \\UD83D\\UDE00';\n}\n");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->find("name")->stringValue(), "Plovix \"quiz\"\n");
    EXPECT_EQ(v->find("bare")->stringValue(), "some_path/file-1.png");
    EXPECT_EQ(*v->find("list"), Value::makeArray({Value::makeString("a"), Value::makeString("b c"),
                                                  Value::makeArray(), Value::makeDict()}));
    EXPECT_EQ(v->find("bytes")->dataValue(), (Bytes{0x0A, 0xFF, 0x10}));
    EXPECT_EQ(v->find("escaped")->stringValue(), "it's \xC3\xA9 A \xF0\x9F\x98\x80");
}

TEST(PlistAscii, BadTextGivesNothing)
{
    // Among the flaws are a missing semicolon, equals sign or comma, an odd count of hex digits,
    // text after the root value, and an array used as a key. A lone surrogate escape refuses the
    // whole text here, where the XML and binary readers turn an unconvertible string into an empty
    // one.
    const char* cases[] = {
        "{ a = b }",      "{ a b; }",    "( a b )",     "( a, ",       "<0a1>",
        "<zz>",           "\"unclosed",  "{ a = b; } x", "/* open",    "{ (a) = b; }",
        "\"\\UD800 x\"",  "",            "=",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(parseText(text)) << text;
    }
    // The parentheses balance, so depth is what refuses this.
    std::string deep(300, '(');
    EXPECT_FALSE(parseText(deep + std::string(300, ')')));
}

namespace {

// python3's plistlib, the reference reader and writer, on a script run in the scratch folder;
// what it prints.
std::string runPython(const ScratchDir& dir, const std::string& script)
{
    // The script and its output have fixed names that each call overwrites, so one folder serves
    // several runs. The script's own paths are relative to that folder, because the added first
    // lines change into it.
    const std::string path = dir.str() + "/peer.py";
    std::ofstream(path) << "import datetime, os, plistlib, sys\nos.chdir(sys.argv[1])\n" << script;
    const std::string output = dir.str() + "/peer.txt";
    // Error output goes to the same file as the printed text, so a traceback reaches the caller's
    // comparison or message. A failing script marks the test as failed but still returns what it
    // printed.
    if (std::system(("/usr/bin/python3 " + path + " " + dir.str() + " > " + output + " 2>&1").c_str()) != 0) {
        ADD_FAILURE() << "python3 failed";
    }
    std::ifstream in(output);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What is read here from the list plistlib wrote as theirs-<i>.plist, that written back as XML,
// and the lines logged meanwhile.
struct OurRead {
    std::optional<Value> value;
    std::string xml;
    // Stays false, and xml stays empty, when the read gave no value.
    bool written = false;
    std::string logged;
};

OurRead readTheirs(const ScratchDir& dir, size_t i)
{
    OurRead read;
    // Both the read and the write run inside the capture, so logged holds the lines of either.
    // GoogleTest allows one stderr capture at a time, so nothing may return between this call and
    // the matching GetCapturedStderr.
    testing::internal::CaptureStderr();
    read.value = readFile(dir.str() + "/theirs-" + std::to_string(i) + ".plist");
    read.written = read.value && serializeXml(*read.value, read.xml);
    read.logged = testing::internal::GetCapturedStderr();
    return read;
}

} // namespace

// Lists plistlib writes (or, for encodings it does not write, its XML re-encoded) are read here,
// written back as XML and read by plistlib again: it must see what it read from its own file.
TEST(PlistPeers, ListsPlistlibWritesReadAndWriteBackTheSame)
{
    enum Outcome { RoundTrips, ReadRefused, WriteRefused };
    // The rows with control characters, the noncharacter and the odd white space use binary lists,
    // since that form can hold any character. XML 1.0 has no form for U+0001 or U+FFFF, so those
    // load and only the write is refused. A carriage return is legal, but XML parsers turn a raw
    // one into a newline, so it survives only if written as a character reference.
    const struct {
        const char* what;
        const char* value;    // a Python expression
        const char* encoding; // nullptr: binary; else the XML declaration's encoding
        const char* bytes;    // the XML's bytes from its text, in Python
        Outcome outcome;
        const char* logged;   // what the refusal's line holds
    } cases[] = {
        {"every kind", "{'s': 'caf\\u00e9 & <b>', 'i': -5, 'max': 2**63 - 1, 'min': -2**63, 'r': 0.1,"
                       " 't': True, 'f': False, 'd': b'\\x00\\xff', 'when': datetime.datetime(2020, 1, 2, 3, 4, 5),"
                       " 'a': [1, 'two', {}], 'n': {'x': []}}", "UTF-8", "text.encode()", RoundTrips, ""},
        {"every kind, binary", "{'s': 'caf\\u00e9', 'i': -5, 'max': 2**63 - 1, 'min': -2**63, 'big': 2**32,"
                               " 'r': 1e300, 'd': b'', 'a': [True, {}]}", nullptr, nullptr, RoundTrips, ""},
        {"negative zero", "{'z': -0.0, 'list': [-0.0, 0.0]}", "UTF-8", "text.encode()", RoundTrips, ""},
        {"negative zero, binary", "[-0.0]", nullptr, nullptr, RoundTrips, ""},
        {"white space XML carries", "{'ws': 'a\\tb\\nc\\rd'}", nullptr, nullptr, RoundTrips, ""},
        {"ISO-8859-1", "{'s': 'caf\\u00e9', 'caf\\u00e9': '\\u00ff'}", "ISO-8859-1", "text.encode('latin-1')",
         RoundTrips, ""},
        {"UTF-16 with a byte-order mark", "{'s': 'caf\\u00e9 \\u4e2d \\U0001F600'}", "UTF-16",
         "text.encode('utf-16')", RoundTrips, ""},
        {"UTF-16BE", "['\\u00e9']", "UTF-16BE", "('\\ufeff' + text).encode('utf-16-be')", RoundTrips, ""},
        {"UTF-16 declared, 8 bits written", "['x']", "UTF-16", "text.encode()", ReadRefused, "UTF-16"},
        {"an encoding nobody knows", "['x']", "x-no-such-encoding", "text.encode()", ReadRefused,
         "x-no-such-encoding"},
        {"a control character", "{'ok': 'fine', 'ctl': 'a\\x01b'}", nullptr, nullptr, WriteRefused,
         "\"ctl\""},
        {"one in a list under a key", "{'outer': ['fine', 'x\\x0by']}", nullptr, nullptr, WriteRefused,
         "\"outer\""},
        {"one in a key", "{'a\\x1fb': 1}", nullptr, nullptr, WriteRefused, "\"a\\x1fb\""},
        {"a noncharacter", "{'nc': '\\uffff'}", nullptr, nullptr, WriteRefused, "\"nc\""},
    };
    ScratchDir dir;
    std::string make;
    // Puts all cases into one script, so Python starts once. For the XML rows the declaration's
    // encoding name and the actual bytes are set separately, which is how a row can declare UTF-16
    // and still hold 8-bit text.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        make += std::string("value = ") + c.value + "\n";
        if (!c.encoding) {
            make += "data = plistlib.dumps(value, fmt=plistlib.FMT_BINARY)\n";
        } else {
            make += std::string("text = plistlib.dumps(value).decode().replace('encoding=\"UTF-8\"', 'encoding=\"") +
                    c.encoding + "\"')\ndata = " + c.bytes + "\n";
        }
        make += "open('theirs-" + std::to_string(i) + ".plist', 'wb').write(data)\n";
    }
    EXPECT_EQ(runPython(dir, make), "");

    // The kind and value of each scalar, so True is not 1 and -0.0 is not 0.0.
    std::string compare = R"(
def canon(v):
    if isinstance(v, dict):
        return sorted((k, canon(x)) for k, x in v.items())
    if isinstance(v, list):
        return [canon(x) for x in v]
    return (type(v).__name__, repr(v))
for i in [)";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const OurRead ours = readTheirs(dir, i);
        EXPECT_EQ(bool(ours.value), c.outcome != ReadRefused) << ours.logged;
        EXPECT_EQ(ours.written, c.outcome == RoundTrips) << ours.logged;
        if (c.outcome != RoundTrips) {
            // A refusal must also say why: the logged line has to name the encoding, or the key
            // the bad character is in or under.
            EXPECT_NE(ours.logged.find(c.logged), std::string::npos) << ours.logged;
        } else if (ours.written) {
            std::ofstream(dir.str() + "/ours-" + std::to_string(i) + ".plist", std::ios::binary) << ours.xml;
            compare += std::to_string(i) + ", ";
        }
    }
    compare += R"(]:
    theirs = plistlib.load(open('theirs-%d.plist' % i, 'rb'))
    ours = plistlib.load(open('ours-%d.plist' % i, 'rb'))
    if canon(ours) != canon(theirs):
        print('%d: plistlib reads %r from ours, %r from its own' % (i, ours, theirs))
)";
    const std::string differences = runPython(dir, compare);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(differences.find(std::to_string(i) + ": "), std::string::npos) << cases[i].what << "\n" << differences;
    }
}

// What plistlib writes that has no value of its own here: a keyed archiver's UID reads as its
// integer, and an integer only the unsigned 64-bit range holds as the nearest signed one, with a
// line naming its key; the rest of the list is read and the whole can be written back.
TEST(PlistPeers, NumbersWithoutAKindHereReadAsTheNearestOne)
{
    const Value nearest = Value::makeInt(INT64_MAX);
    // In the last row the nested dictionary ends before the large number comes, so the logged line
    // must have gone back to naming "n", not "inner".
    const struct {
        const char* what;
        const char* value; // a Python expression under the key "n", beside 'kept': 'yes'
        bool binary;
        Value expected;
        const char* logged; // nullptr: no line
    } cases[] = {
        {"UID", "plistlib.UID(3)", true, Value::makeInt(3), nullptr},
        {"UID past 2^63", "plistlib.UID(2**63)", true, nearest, "UID(9223372036854775808) under \"n\""},
        {"2^63", "2**63", true, nearest, "9223372036854775808 under \"n\""},
        {"2^64 - 1 in a list", "[1, 2**64 - 1, 3]", true,
         Value::makeArray({Value::makeInt(1), nearest, Value::makeInt(3)}), "18446744073709551615 under \"n\""},
        {"2^64 - 1, XML", "2**64 - 1", false, nearest, "18446744073709551615 under \"n\""},
        {"2^64 - 1 in a list after a dictionary, XML", "[{'inner': 1}, 2**64 - 1]", false,
         Value::makeArray({Value::makeDict({{"inner", Value::makeInt(1)}}), nearest}), "under \"n\""},
    };
    ScratchDir dir;
    std::string make;
    for (size_t i = 0; i < std::size(cases); ++i) {
        make += std::string("open('theirs-") + std::to_string(i) + ".plist', 'wb').write(plistlib.dumps({'kept': 'yes', 'n': " +
                cases[i].value + "}" + (cases[i].binary ? ", fmt=plistlib.FMT_BINARY" : "") + "))\n";
    }
    EXPECT_EQ(runPython(dir, make), "");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const OurRead ours = readTheirs(dir, i);
        if (!ours.value) {
            ADD_FAILURE() << "refused: " << ours.logged;
            // Skips the checks that would dereference the empty value, while the remaining cases
            // still run.
            continue;
        }
        EXPECT_TRUE(ours.written) << ours.logged;
        // Compares the whole dictionary, so the entry beside the out-of-range number must have
        // survived too.
        EXPECT_EQ(*ours.value, Value::makeDict({{"kept", Value::makeString("yes")}, {"n", c.expected}})) << ours.logged;
        if (c.logged) {
            EXPECT_NE(ours.logged.find(c.logged), std::string::npos) << ours.logged;
        } else {
            EXPECT_EQ(ours.logged, "");
        }
    }
}

// Elements are read in order however long the array; references take three bytes past 65,535
// objects.
TEST(PlistPeers, ALongBinaryArrayReadsInOrder)
{
    // No two elements are equal, so the object count stays past 65,535 even though plistlib stores
    // equal scalars once. Multiples of three are strings and the rest integers, so a shifted
    // element shows by its kind as well as its value.
    constexpr int kCount = 100000;
    ScratchDir dir;
    EXPECT_EQ(runPython(dir, "open('long.plist', 'wb').write(plistlib.dumps([i if i % 3 else str(i) for i in range(" +
                                 std::to_string(kCount) + ")], fmt=plistlib.FMT_BINARY))\n"),
              "");
    std::optional<Value> read = readFile(dir.str() + "/long.plist");
    ASSERT_TRUE(read);
    const Array& items = read->arrayValue();
    ASSERT_EQ(items.size(), size_t(kCount));
    // Counted rather than checked one by one, since a single shift would otherwise report up to
    // 100,000 failures.
    int misplaced = 0;
    for (int i = 0; i < kCount; ++i) {
        misplaced += items[size_t(i)] != (i % 3 ? Value::makeInt(i) : Value::makeString(std::to_string(i)));
    }
    EXPECT_EQ(misplaced, 0);
}
