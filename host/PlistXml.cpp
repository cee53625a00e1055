/*
 * Converts property lists between XML text and Value trees. Reading lets tinyxml2 build a
 * document, finds the root value, and walks the elements recursively, passing leaf text to small
 * parsers for integers, reals, dates and base64. Writing walks a Value tree and appends indented
 * XML, using matching formatters. Both directions stop at the same nesting limit, and a failure
 * anywhere gives up the whole document, though keys and strings that are not UTF-8 are tolerated
 * when reading.
 */
#include "host/Log.h"
#include "host/PlistFormats.h"

#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace host::plist {

namespace {

using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

// The reference date of plist dates, 2001-01-01T00:00:00Z, in Unix time.
constexpr int64_t kUnixTimeOf2001 = 978307200;

// The position of each character is the digit it stands for; base64Digit is the inverse and must
// agree with it.
const char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Returns a view into the same characters, so the argument's storage must stay alive.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Gives -1 for anything outside the alphabet, including '=' and white space, which decodeBase64
// deals with beforehand.
int base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// Appends the decoded bytes to out and ignores white space, as the data may be wrapped and
// indented. After the first '=' only more '=' or white space may follow. Out may hold part of the
// data when this returns false.
bool decodeBase64(std::string_view text, Bytes& out)
{
    uint32_t bits = 0;
    int pending = 0; // base64 digits collected in the current quantum
    bool padded = false;
    for (char c : text) {
        if (isSpace(c)) {
            continue;
        }
        if (c == '=') {
            padded = true;
            continue;
        }
        int digit = base64Digit(c);
        if (digit < 0 || padded) {
            return false;
        }
        bits = (bits << 6) | static_cast<uint32_t>(digit);
        // Four digits of 6 bits make 24 bits, which is three bytes.
        if (++pending == 4) {
            out.push_back(static_cast<uint8_t>(bits >> 16));
            out.push_back(static_cast<uint8_t>(bits >> 8));
            out.push_back(static_cast<uint8_t>(bits));
            bits = 0;
            pending = 0;
        }
    }
    // A single leftover digit has 6 bits, too few for a byte.
    if (pending == 1) {
        return false;
    }
    // Two digits hold 12 bits, of which the low 4 are filler; three hold 18 with 2 of filler.
    // "TWE=" ends with three digits worth 79236: shifted by 10 that is 77, 'M', and shifted by 2
    // its low byte is 97, 'a'. Missing padding is accepted.
    if (pending == 2) {
        out.push_back(static_cast<uint8_t>(bits >> 4));
    } else if (pending == 3) {
        out.push_back(static_cast<uint8_t>(bits >> 10));
        out.push_back(static_cast<uint8_t>(bits >> 2));
    }
    return true;
}

// Appends one unbroken line, with '=' filling the last group of four. "Ma" leaves two bytes over
// and becomes "TWE="; empty input adds nothing.
void encodeBase64(const Bytes& bytes, std::string& out)
{
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += kBase64Alphabet[v >> 18];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += kBase64Alphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (rest == 2) {
            v |= uint32_t(bytes[i + 1]) << 8;
        }
        out += kBase64Alphabet[v >> 18];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // The year is counted from March, so the leap day falls at its end and January and February
    // belong to the year before. For 2001-01-01, y becomes 2000, era 5, yoe 0 and doy 306, giving
    // 5 * 146097 + 306 - 719468 = 11323 days.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // gives era -1 and yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, also with years from March. Day 11323 shifts to 730791, era 5 and
// doe 306; then yoe is 0, mp is 10, and the result is month 1, day 1, with the year raised from
// 2000 to 2001.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// "YYYY-MM-DDTHH:MM:SSZ", the form plist dates are written in.
bool parseDate(std::string_view text, double& secondsSince2001)
{
    text = trimmed(text);
    static const char kPattern[] = "dddd-dd-ddTdd:dd:ddZ";
    // The exact length of 20 is settled first, so the fixed positions used below are all inside
    // the text.
    if (text.size() != sizeof kPattern - 1) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        // In the pattern, d stands for a digit; every other character must match itself.
        if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) {
            return false;
        }
    }
    // Needs no checks of its own, since the pattern has proved these positions to be digits.
    auto field = [&](size_t at, size_t length) {
        unsigned v = 0;
        for (size_t i = at; i < at + length; ++i) {
            v = v * 10 + static_cast<unsigned>(text[i] - '0');
        }
        return v;
    };
    unsigned month = field(5, 2), day = field(8, 2);
    unsigned hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
    // Second 60 is let through for leap seconds and carries over: 23:59:60 adds up to 86400,
    // midnight of the next day.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60) {
        return false;
    }
    int64_t days = daysFromCivil(field(0, 4), month, day);
    int64_t unixTime = days * 86400 + hour * 3600 + minute * 60 + second;
    secondsSince2001 = static_cast<double>(unixTime - kUnixTimeOf2001);
    return true;
}

void formatDate(double secondsSince2001, std::string& out)
{
    // Years 0 to 9999 keep the four-digit form; dates past them are clamped.
    constexpr double kEarliest = -63113904000.0, kLatest = 252423993599.0;
    // NaN would pass through the comparisons unpredictably, so it becomes the reference date.
    double clamped = std::isnan(secondsSince2001) ? 0.0 : secondsSince2001;
    // Clamping comes before the integer conversion, which would be undefined for infinities and
    // huge values.
    clamped = std::min(std::max(clamped, kEarliest), kLatest);
    // Rounds down, so half a second before the reference date prints as 2000-12-31T23:59:59Z.
    int64_t unixTime = static_cast<int64_t>(std::floor(clamped)) + kUnixTimeOf2001;
    // Also rounded down, to keep secondsOfDay between 0 and 86399. For unixTime -1, days is -1 and
    // secondsOfDay is 86399.
    int64_t days = unixTime >= 0 ? unixTime / 86400 : -((-unixTime + 86399) / 86400);
    int64_t secondsOfDay = unixTime - days * 86400;
    int64_t year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(year), month, day,
                  static_cast<long long>(secondsOfDay / 3600),
                  static_cast<long long>(secondsOfDay / 60 % 60),
                  static_cast<long long>(secondsOfDay % 60));
    out += buf;
}

// Accepts decimal or 0x hexadecimal with an optional sign and white space around it, so "-0x10"
// gives -16. The sign is taken off by hand because the magnitude is parsed as unsigned, which also
// lets the full negative range through.
bool parseInteger(std::string_view text, int64_t& out)
{
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // A bare "0x" is left to the decimal parse, which stops at the x and fails.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // The whole text must be consumed, so "12a" is refused, as are empty text and numbers past 64
    // bits.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    if (negative) {
        // One more than INT64_MAX is allowed because INT64_MIN has that magnitude; subtracting
        // from 0 in unsigned arithmetic gives its bit pattern without signed overflow.
        if (magnitude > uint64_t(INT64_MAX) + 1) {
            return false;
        }
        out = static_cast<int64_t>(0 - magnitude);
    } else {
        // Values past INT64_MAX keep their unsigned bit pattern.
        out = static_cast<int64_t>(magnitude);
    }
    return true;
}

// Independent of the locale. Besides ordinary numbers, from_chars reads "nan" and "infinity", so
// the special forms that appendReal writes can be read back.
bool parseReal(std::string_view text, double& out)
{
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars takes a minus sign itself, so without this test "+-1" would pass as a number.
    if (text.empty() || text.front() == '-' || text.front() == '+') {
        return false;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (error != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    if (negative) {
        out = -out;
    }
    return true;
}

// The element's text, concatenated over its text and CDATA children; false when it holds elements.
bool elementText(const XMLElement* element, std::string& out)
{
    // Text is appended, so callers start with an empty string. Comments between pieces of text are
    // passed over.
    for (const XMLNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        if (child->ToElement()) {
            return false;
        }
        if (child->ToText()) {
            out += child->Value();
        }
    }
    return true;
}

// Holds no state; the recursion carries everything in its arguments. A result is valid only when
// the method returns true.
class XmlReader {
public:
    bool convert(const XMLElement* element, int depth, Value& out);

private:
    bool convertDict(const XMLElement* element, int depth, Value& out);
    bool convertArray(const XMLElement* element, int depth, Value& out);
    bool convertScalar(const XMLElement* element, const char* name, Value& out);
};

// Depth starts at 0 for the root value and grows by one per collection. Names are compared with
// case, as XML requires.
bool XmlReader::convert(const XMLElement* element, int depth, Value& out)
{
    if (depth > detail::kMaxDepth) {
        host::log("plist: nesting deeper than %d levels", detail::kMaxDepth);
        return false;
    }
    const char* name = element->Name();
    if (std::strcmp(name, "dict") == 0) {
        return convertDict(element, depth, out);
    }
    if (std::strcmp(name, "array") == 0) {
        return convertArray(element, depth, out);
    }
    return convertScalar(element, name, out);
}

// Child elements must alternate between a key and its value. Two keys in a row fail, because the
// second is taken as a value and <key> is not a value element.
bool XmlReader::convertDict(const XMLElement* element, int depth, Value& out)
{
    Dict dict;
    for (const XMLElement* keyElement = element->FirstChildElement(); keyElement;
         keyElement = keyElement->NextSiblingElement()) {
        std::string key;
        if (std::strcmp(keyElement->Name(), "key") != 0 || !elementText(keyElement, key)) {
            host::log("plist: <%s> where a <key> belongs, line %d", keyElement->Name(),
                      keyElement->GetLineNum());
            return false;
        }
        const XMLElement* valueElement = keyElement->NextSiblingElement();
        if (!valueElement) {
            host::log("plist: <key> without a value, line %d", keyElement->GetLineNum());
            return false;
        }
        Value value;
        if (!convert(valueElement, depth + 1, value)) {
            return false;
        }
        // Checked only after the value has been converted, so a malformed value fails the document
        // even under a key that is dropped.
        if (detail::isValidUtf8(key)) {
            dict.emplace_back(std::move(key), std::move(value));
        } else {
            host::log("plist: skipping a key that is not UTF-8, line %d", keyElement->GetLineNum());
        }
        // Together with the loop's own step this moves on by two elements, to the next key.
        keyElement = valueElement;
    }
    out = Value::makeDict(std::move(dict));
    return true;
}

bool XmlReader::convertArray(const XMLElement* element, int depth, Value& out)
{
    Array array;
    for (const XMLElement* child = element->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        array.emplace_back();
        // The element is filled in place; when it fails, the whole array is abandoned.
        if (!convert(child, depth + 1, array.back())) {
            return false;
        }
    }
    out = Value::makeArray(std::move(array));
    return true;
}

// The text parsers trim white space, but strings keep theirs. Empty <string> and <data> elements
// are valid, while an empty number or date is malformed.
bool XmlReader::convertScalar(const XMLElement* element, const char* name, Value& out)
{
    std::string text;
    if (!elementText(element, text)) {
        host::log("plist: <%s> holds elements, line %d", name, element->GetLineNum());
        return false;
    }
    bool ok = true;
    if (std::strcmp(name, "string") == 0) {
        if (!detail::isValidUtf8(text)) {
            host::log("plist: a string that is not UTF-8 reads as empty, line %d",
                      element->GetLineNum());
            text.clear();
        }
        out = Value::makeString(std::move(text));
    } else if (std::strcmp(name, "integer") == 0) {
        int64_t v = 0;
        ok = parseInteger(text, v);
        // Stored even if parsing failed; the false returned at the end tells the caller to discard
        // it.
        out = Value::makeInt(v);
    } else if (std::strcmp(name, "real") == 0) {
        double v = 0;
        ok = parseReal(text, v);
        out = Value::makeFloat64(v);
    } else if (std::strcmp(name, "true") == 0 || std::strcmp(name, "false") == 0) {
        // Any text inside these elements is ignored.
        out = Value::makeBool(name[0] == 't');
    } else if (std::strcmp(name, "date") == 0) {
        double v = 0;
        ok = parseDate(text, v);
        out = Value::makeDate(v);
    } else if (std::strcmp(name, "data") == 0) {
        Bytes bytes;
        ok = decodeBase64(text, bytes);
        out = Value::makeData(std::move(bytes));
    } else {
        host::log("plist: unknown element <%s>, line %d", name, element->GetLineNum());
        return false;
    }
    if (!ok) {
        host::log("plist: malformed <%s>, line %d", name, element->GetLineNum());
    }
    return ok;
}

void appendEscaped(std::string_view text, std::string& out)
{
    // The parser drops text made only of white space, so such a string spells it out.
    bool onlySpace = !text.empty() && trimmed(text).empty();
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // An XML parser turns a raw carriage return into a line feed, so it is written as a
        // character reference to survive.
        case '\r': out += "&#13;"; break;
        default:
            // Two spaces come out as "&#32;&#32;", while "a b" keeps its plain space.
            if (onlySpace) {
                out += "&#" + std::to_string(static_cast<int>(c)) + ";";
            } else {
                out += c;
            }
        }
    }
}

// Writes the shortest form that reads back to the same value, in any locale. 64 characters are
// ample for a 64-bit integer or a double, so the result needs no error check.
template <typename T>
void appendNumber(T value, std::string& out)
{
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

void appendReal(double value, bool single, std::string& out)
{
    if (std::isnan(value)) {
        out += "nan";
    } else if (std::isinf(value)) {
        // The sign is handled here because to_chars gives its own spelling for infinity.
        out += value > 0 ? "+infinity" : "-infinity";
    } else if (single) {
        // Narrowing first gives the shortest text for a float: 0.1 held in single precision prints
        // as 0.1, not as 0.10000000149011612.
        appendNumber(static_cast<float>(value), out);
    } else {
        appendNumber(value, out);
    }
}

// Appends to a string owned by the caller. A failed write leaves a partial document there, so the
// caller must throw it away.
class XmlWriter {
public:
    explicit XmlWriter(std::string& out) : _out(out) {}
    bool write(const Value& value, int depth);

private:
    bool writeText(const char* tag, const std::string& text, int depth);
    void open(const char* tag, int depth);
    void indent(int depth) { _out.append(static_cast<size_t>(depth), '\t'); }

    std::string& _out;
};

// Ends without a line break: scalars put their text right after the tag, and collections add the
// break themselves.
void XmlWriter::open(const char* tag, int depth)
{
    indent(depth);
    _out += '<';
    _out += tag;
    _out += '>';
}

// Serves both strings and keys. A NUL character is valid UTF-8 but cannot appear in XML, even as a
// reference, so it is refused as well.
bool XmlWriter::writeText(const char* tag, const std::string& text, int depth)
{
    if (!detail::isValidUtf8(text) || text.find('\0') != std::string::npos) {
        host::log("plist: a string that is not UTF-8 text cannot be written");
        return false;
    }
    open(tag, depth);
    appendEscaped(text, _out);
    _out += "</";
    _out += tag;
    _out += ">\n";
    return true;
}

// Writes one value and its line break, indented by one tab per level. The first value that cannot
// be written stops everything above it too.
bool XmlWriter::write(const Value& value, int depth)
{
    if (depth > detail::kMaxDepth) {
        host::log("plist: nesting deeper than %d levels", detail::kMaxDepth);
        return false;
    }
    switch (value.type()) {
    // XML property lists have no element for null, so one null anywhere fails the whole document.
    case Type::Null:
        host::log("plist: a null value cannot be written");
        return false;
    case Type::Bool:
        indent(depth);
        _out += value.boolValue() ? "<true/>\n" : "<false/>\n";
        return true;
    case Type::Int64:
        open("integer", depth);
        appendNumber(value.intValue(), _out);
        _out += "</integer>\n";
        return true;
    case Type::Float32:
    case Type::Float64:
        open("real", depth);
        appendReal(value.realValue(), value.type() == Type::Float32, _out);
        _out += "</real>\n";
        return true;
    case Type::String:
        return writeText("string", value.stringValue(), depth);
    case Type::Date:
        open("date", depth);
        formatDate(value.dateValue(), _out);
        _out += "</date>\n";
        return true;
    case Type::Data:
        open("data", depth);
        encodeBase64(value.dataValue(), _out);
        _out += "</data>\n";
        return true;
    case Type::Array:
        // Empty collections take the short form, without a separate closing line.
        if (value.arrayValue().empty()) {
            indent(depth);
            _out += "<array/>\n";
            return true;
        }
        open("array", depth);
        _out += '\n';
        for (const Value& element : value.arrayValue()) {
            if (!write(element, depth + 1)) {
                return false;
            }
        }
        indent(depth);
        _out += "</array>\n";
        return true;
    case Type::Dict:
        if (value.dictValue().empty()) {
            indent(depth);
            _out += "<dict/>\n";
            return true;
        }
        open("dict", depth);
        _out += '\n';
        // Entries are written in the order the dictionary holds them, each key on its own line
        // before its value.
        for (const auto& [key, element] : value.dictValue()) {
            if (!writeText("key", key, depth + 1) || !write(element, depth + 1)) {
                return false;
            }
        }
        indent(depth);
        _out += "</dict>\n";
        return true;
    }
    return false;
}

} // namespace

namespace detail {

// Accepts a <plist> wrapper or a bare <dict> or <array> as the root. The element pointers belong
// to the document and end with this call; the Value returned does not depend on them.
std::optional<Value> parseXml(const char* text, size_t size)
{
    // Entities are decoded, and white space inside text is kept so that strings are not altered.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(text, size) != tinyxml2::XML_SUCCESS) {
        host::log("plist: malformed XML: %s", document.ErrorStr());
        return std::nullopt;
    }
    const XMLElement* root = document.RootElement();
    if (root && std::strcmp(root->Name(), "plist") == 0) {
        // Only the first element in the wrapper is read, and here it may also be a scalar.
        root = root->FirstChildElement();
        if (!root) {
            host::log("plist: <plist> holds no value");
            return std::nullopt;
        }
    } else if (root && std::strcmp(root->Name(), "dict") != 0 &&
               std::strcmp(root->Name(), "array") != 0) {
        host::log("plist: root element <%s> is not a property list", root->Name());
        return std::nullopt;
    }
    if (!root) {
        host::log("plist: XML without a root element");
        return std::nullopt;
    }
    Value value;
    XmlReader reader;
    if (!reader.convert(root, 0, value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace detail

// Builds the text in a local string, so out keeps its old content when a value cannot be written.
bool serializeXml(const Value& root, std::string& out)
{
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    XmlWriter writer(xml);
    // The root starts at depth 0 and is therefore not indented inside <plist>.
    if (!writer.write(root, 0)) {
        return false;
    }
    xml += "</plist>\n";
    out = std::move(xml);
    return true;
}

} // namespace host::plist
