/*
 * Turns XML property lists into Values and back, with libplist doing the XML work between two
 * passes over the text. On reading, XmlPrecheck validates and rewrites the text, libplist parses
 * the copy, and XmlReader turns the tree into a Value. On writing, XmlWriter builds the tree,
 * libplist prints it, and polish corrects the print. Dates, and reals on writing, travel through
 * libplist as indexes into side vectors, so the vectors filled by the first step must reach the
 * last one unchanged. Text in other encodings is converted separately by decodeText.
 */
#include "host/app/Log.h"
#include "host/storage/PlistFormats.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <initializer_list>
#include <limits>

namespace host::plist {

namespace {

// The reference date of plist dates, 2001-01-01T00:00:00Z, in Unix time.
constexpr int64_t kUnixTimeOf2001 = 978307200;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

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

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // January and February count as months of the year before, which puts the leap day at the end
    // of the counted year.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // belongs to era -1.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March. For 2001-01-01 the year is now 2000 and the month 10, so this gives
    // (1530 + 2) / 5 = 306; with era 5 the result is 730485 + 306 - 719468 = 11323, and 11323 *
    // 86400 is kUnixTimeOf2001.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    // The inverse of daysFromCivil, with years again starting in March. Day 11323 becomes 730791,
    // which is era 5 and day 306 of it; that gives mp 10, hence day 1, month 1, and the year 2000
    // + 1.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365, so that the last day of a leap year stays in
    // its own year.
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
    if (text.size() != sizeof kPattern - 1) {
        return false;
    }
    // Once this loop has passed, the digit positions hold digits, and field below can convert them
    // unchecked.
    for (size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) {
            return false;
        }
    }
    auto field = [&](size_t at, size_t length) {
        unsigned v = 0;
        for (size_t i = at; i < at + length; ++i) {
            v = v * 10 + static_cast<unsigned>(text[i] - '0');
        }
        return v;
    };
    unsigned month = field(5, 2), day = field(8, 2);
    unsigned hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
    // Second 60 is let through for leap seconds and comes out as the first second of the next
    // minute.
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
    // NaN would pass through both the clamp and the floor, and converting it to an integer is
    // undefined; it is written as the reference date instead.
    double clamped = std::isnan(secondsSince2001) ? 0.0 : secondsSince2001;
    clamped = std::min(std::max(clamped, kEarliest), kLatest);
    // Fractions round down, also before 2001: -0.5 becomes 2000-12-31T23:59:59Z.
    int64_t unixTime = static_cast<int64_t>(std::floor(clamped)) + kUnixTimeOf2001;
    // Rounds down for times before 1970, so that secondsOfDay stays between 0 and 86399. Unix time
    // -1 gives day -1 and second 86399.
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

// What integer text holds; `out` is set for a signed 64-bit value only (an unsigned one past that
// range would read back negative).
enum class IntegerText { Malformed, Signed64, Unsigned64, TooWide };

// Takes an optional sign, then decimal or 0x digits; a leading zero does not mean octal, so "017"
// is 17. The sign is removed here because from_chars accepts none for an unsigned type, which also
// makes "--5" malformed.
IntegerText parseInteger(std::string_view text, int64_t& out)
{
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // from_chars runs past the remaining digits even when the value overflows, so a long number
    // followed by a letter is reported as malformed rather than as too wide.
    if (text.empty() || end != text.data() + text.size() ||
        (error != std::errc() && error != std::errc::result_out_of_range)) {
        return IntegerText::Malformed;
    }
    // The negative side reaches one further than the positive: -9223372036854775808 fits, while
    // the same digits without the sign are Unsigned64.
    if (error == std::errc::result_out_of_range || (negative && magnitude > uint64_t(INT64_MAX) + 1)) {
        return IntegerText::TooWide;
    }
    if (!negative && magnitude > uint64_t(INT64_MAX)) {
        return IntegerText::Unsigned64;
    }
    // Negated while still unsigned, since the magnitude 2^63 has no positive int64_t to negate.
    out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return IntegerText::Signed64;
}

bool parseReal(std::string_view text, double& out)
{
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would take a '-' of its own, so a second sign such as in "+-1" has to be refused
    // here.
    if (text.empty() || text.front() == '-' || text.front() == '+') {
        return false;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    // Trailing characters fail, and so does a number outside the range of a double, such as 1e999.
    // The words for infinity and NaN are accepted by from_chars, so what appendReal writes can be
    // read back.
    if (error != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    if (negative) {
        out = -out;
    }
    return true;
}

// Standard base64 with white space allowed anywhere and '=' only at the end. libplist decodes
// it, but reads unpadded text as nothing, so the padding it lacks is returned.
bool checkBase64(std::string_view text, std::string_view& padding)
{
    int digits = 0;
    bool padded = false;
    for (char c : text) {
        if (isSpace(c)) {
            continue;
        }
        if (c == '=') {
            padded = true;
            continue;
        }
        bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                     (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!digit || padded) {
            return false;
        }
        ++digits;
    }
    // Four digits carry three bytes. One left over holds six bits, too few for a byte, so it is
    // refused; "QQ" leaves two and needs "==", "QUI" leaves three and needs "=". Text that brings
    // its own '=' gets none added.
    int rest = digits % 4;
    if (rest == 1) {
        return false;
    }
    padding = padded || rest == 0 ? "" : rest == 2 ? "==" : "=";
    return true;
}

template <typename T>
void appendNumber(T value, std::string& out)
{
    // Used for int64_t and double, whose longest forms are well under 64 characters, so the result
    // needs no error check. For a double, to_chars picks the shortest digits that read back to the
    // same value.
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

void appendReal(double value, std::string& out)
{
    if (std::isnan(value)) {
        out += "nan";
    } else if (std::isinf(value)) {
        out += value > 0 ? "+infinity" : "-infinity";
    } else {
        appendNumber(value, out);
    }
}

// Counts from the start of the text on each call; it is called just for log lines that precede a
// refusal.
size_t lineOf(std::string_view text, size_t at)
{
    return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
}

// libplist reads numbers and dates leniently ("12abc" as 12, "017" as octal, month 13 rolled
// over, unpadded base64 as nothing) and keeps dates in 32-bit seconds. This pass checks the text
// of every number, date and data element as a property list spells it and hands libplist a copy
// in forms it reads exactly; a date becomes the index of its value in `dates`. It also bounds the
// nesting, since libplist frees a parsed tree recursively, and refuses a key without a value.
class XmlPrecheck {
public:
    // Both the text and the vector are borrowed and have to outlive the object.
    XmlPrecheck(std::string_view text, std::vector<double>& dates) : _text(text), _dates(dates) {}
    bool run(std::string& out);

private:
    bool copyMarkup(size_t lt, std::string& out);
    bool readTag(size_t lt, std::string& out);
    bool rewriteScalar(std::string_view name, size_t contentAt, std::string& out);
    bool canonical(std::string_view name, std::string_view content, size_t at, std::string& out);
    void followKeys(std::string_view name, bool closing, bool empty, size_t lt, size_t gt);
    const std::string* keyAbove() const;

    // The caller's text, or _normalized once run has replaced line breaks. Positions elsewhere in
    // the class index this view.
    std::string_view _text;
    // Backs _text after the replacement, so it must not change from then on.
    std::string _normalized;
    std::vector<double>& _dates;
    // The first character not yet handled; whoever consumes markup moves it forward.
    size_t _pos = 0;
    // Arrays and dictionaries open at the current position.
    int _depth = 0;
    // Set by a closing key tag and cleared by the next tag. Comments do not pass through readTag,
    // so one may stand between a key and its value.
    bool _keyWaiting = false;
    // For the lines that name where a value is: each open collection, with the key above it.
    struct Open {
        bool dict;
        std::optional<std::string> key;
    };
    std::vector<Open> _open;
    std::string _lastKey;
    // Where the text of the key opened last begins.
    size_t _keyAt = 0;
};

// The key text as written, entities and all: it only names a place in a log line.
void XmlPrecheck::followKeys(std::string_view name, bool closing, bool empty, size_t lt, size_t gt)
{
    if (name == "key" && empty) {
        _lastKey.clear();
    } else if (name == "key" && !closing) {
        _keyAt = gt + 1;
    } else if (name == "key" && closing && _keyAt <= lt) {
        _lastKey.assign(_text.substr(_keyAt, lt - _keyAt));
    } else if ((name == "array" || name == "dict") && !empty) {
        if (!closing) {
            const std::string* above = keyAbove();
            // Copied, because keys inside the new collection will overwrite _lastKey. An array
            // keeps this copy for its elements, which have no keys of their own.
            _open.push_back({name == "dict", above ? std::optional<std::string>(*above) : std::nullopt});
        } else if (!_open.empty()) {
            _open.pop_back();
        }
    }
}

const std::string* XmlPrecheck::keyAbove() const
{
    if (_open.empty()) {
        return nullptr;
    }
    // In a dictionary the key just read applies; in an array, the one the array itself stands
    // under. An integer inside the array of key "Sizes" is therefore reported under "Sizes", and
    // elements of a top-level array have no key.
    return _open.back().dict ? &_lastKey : _open.back().key ? &*_open.back().key : nullptr;
}

bool XmlPrecheck::run(std::string& out)
{
    // No XML holds one, and libplist asserts on text that does.
    if (_text.find('\0') != std::string_view::npos) {
        host::log("plist: a NUL byte in an XML property list");
        return false;
    }
    // XML reads a line break of "\r\n" or a lone '\r' as '\n'; libplist keeps them.
    if (_text.find('\r') != std::string_view::npos) {
        _normalized.reserve(_text.size());
        // For "\r\n" the '\r' is dropped and the '\n' copied on the next turn; a '\r' with
        // anything else after it, or at the end, becomes '\n'. Line numbers in the log come out
        // right for either style.
        for (size_t i = 0; i < _text.size(); ++i) {
            if (_text[i] != '\r') {
                _normalized += _text[i];
            } else if (i + 1 == _text.size() || _text[i + 1] != '\n') {
                _normalized += '\n';
            }
        }
        // Has to happen before the scan takes its first position, since removed characters shift
        // what follows.
        _text = _normalized;
    }
    out.reserve(_text.size());
    while (_pos < _text.size()) {
        size_t lt = _text.find('<', _pos);
        if (lt == std::string_view::npos) {
            out.append(_text.substr(_pos));
            break;
        }
        out.append(_text.substr(_pos, lt - _pos));
        // Moves _pos beyond this '<' whenever it succeeds, which is what lets the loop end.
        if (!copyMarkup(lt, out)) {
            return false;
        }
    }
    return true;
}

// The end of a declaration such as the DOCTYPE: its first '>' outside quotes and brackets.
size_t declarationEnd(std::string_view rest)
{
    char quote = 0;
    int brackets = 0;
    // Starts after "<!". In a DOCTYPE with an internal subset in brackets, the '>' of an inner
    // declaration does not end it.
    for (size_t i = 2; i < rest.size(); ++i) {
        char c = rest[i];
        if (quote) {
            // Only the mark that opened the quote closes it, so an apostrophe inside double quotes
            // is plain text.
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            // A stray ']' leaves the count at zero; below zero, no later '>' would match and the
            // rest of the text would be taken as declaration.
            brackets -= brackets > 0;
        } else if (c == '>' && brackets == 0) {
            return i + 1;
        }
    }
    return rest.size();
}

// Comments, CDATA, processing instructions and declarations pass through as they are, ending
// no later than libplist ends them; what is left unclosed is left for libplist to refuse.
bool XmlPrecheck::copyMarkup(size_t lt, std::string& out)
{
    std::string_view rest = _text.substr(lt);
    const char* closing = nullptr;
    // Comments and CDATA also begin with "<!", so they are tested before the general declaration.
    if (rest.substr(0, 4) == "<!--") {
        closing = "-->";
    } else if (rest.substr(0, 9) == "<![CDATA[") {
        closing = "]]>";
    } else if (rest.substr(0, 2) == "<?") {
        closing = "?>";
    } else if (rest.substr(0, 2) != "<!") {
        return readTag(lt, out);
    }
    size_t end = declarationEnd(rest);
    if (closing) {
        // Searching right behind the first two characters makes "<!-->" a complete comment.
        // Stopping early merely checks more text, whereas stopping late would let elements reach
        // libplist without their check.
        end = rest.find(closing, 2);
        end = end == std::string_view::npos ? rest.size() : end + std::strlen(closing);
    }
    out.append(rest.substr(0, end));
    _pos = lt + end;
    return true;
}

bool XmlPrecheck::readTag(size_t lt, std::string& out)
{
    size_t gt = _text.find('>', lt);
    if (gt == std::string_view::npos) {
        out.append(_text.substr(lt));
        _pos = _text.size();
        return true;
    }
    std::string_view tag = _text.substr(lt + 1, gt - lt - 1);
    const bool closing = !tag.empty() && tag.front() == '/';
    const bool empty = !tag.empty() && tag.back() == '/';
    std::string_view name = tag.substr(closing ? 1 : 0);
    // The name ends at white space or a slash, so attributes and the slash of an empty element are
    // not part of it.
    name = name.substr(0, std::min(name.size(), name.find_first_of(" \t\r\n/")));
    _pos = gt + 1;
    // Runs before the element's content is checked, so that keyAbove already answers for this
    // position.
    followKeys(name, closing, empty, lt, gt);
    // A closing tag right after </key> means that the dictionary ended, as in
    // <dict><key>a</key></dict>.
    if (_keyWaiting && closing) {
        host::log("plist: <key> without a value, line %zu", lineOf(_text, lt));
        return false;
    }
    _keyWaiting = closing && name == "key";
    const bool collection = name == "array" || name == "dict";
    if (collection && closing) {
        // XmlReader numbers the outermost collection 0 and accepts depth 128, so 129 collections
        // may be open at once here; the 130th is refused before libplist builds its tree.
        --_depth;
    } else if (collection && !empty && ++_depth > detail::kMaxDepth + 1) {
        host::log("plist: nesting deeper than %d levels", detail::kMaxDepth);
        return false;
    }
    const bool scalar = name == "integer" || name == "real" || name == "date" || name == "data";
    // Strings, keys, booleans and collections keep their text, attributes included.
    if (!scalar || closing) {
        out.append(_text.substr(lt, gt + 1 - lt));
        return true;
    }
    // The opening tag of a checked element is written anew, without its attributes.
    out += '<';
    out.append(name);
    out += '>';
    if (!empty) {
        return rewriteScalar(name, gt + 1, out);
    }
    // An empty element is checked as empty text: valid for data, malformed for a number or a date.
    if (!canonical(name, "", lt, out)) {
        return false;
    }
    out += "</";
    out.append(name);
    out += '>';
    return true;
}

// The element's text, with CDATA sections taken as text; anything else inside is refused.
bool XmlPrecheck::rewriteScalar(std::string_view name, size_t contentAt, std::string& out)
{
    std::string content;
    size_t at = contentAt;
    // The closing tag has to match exactly; white space before its '>' leads to the refusal below.
    const std::string closeTag = "</" + std::string(name) + ">";
    while (true) {
        size_t lt = _text.find('<', at);
        if (lt == std::string_view::npos) {
            host::log("plist: unclosed <%.*s>, line %zu", static_cast<int>(name.size()),
                      name.data(), lineOf(_text, contentAt));
            return false;
        }
        content.append(_text.substr(at, lt - at));
        std::string_view rest = _text.substr(lt);
        // The pieces are joined, so <integer>1<![CDATA[2]]>3</integer> reads as 123. A section
        // without an end falls through and is refused.
        if (rest.substr(0, 9) == "<![CDATA[" && rest.find("]]>") != std::string_view::npos) {
            size_t end = rest.find("]]>");
            content.append(rest.substr(9, end - 9));
            at = lt + end + 3;
            continue;
        }
        // Entities are not expanded here, so an '&' is refused rather than checked in one form and
        // read by libplist in another.
        if (rest.substr(0, closeTag.size()) != closeTag ||
            content.find('&') != std::string::npos) {
            host::log("plist: <%.*s> holds more than plain text, line %zu",
                      static_cast<int>(name.size()), name.data(), lineOf(_text, contentAt));
            return false;
        }
        // The closing tag is consumed here too, and run goes on after it.
        _pos = lt + closeTag.size();
        break;
    }
    if (!canonical(name, content, contentAt, out)) {
        return false;
    }
    out += closeTag;
    return true;
}

// Appends the form libplist is to read before it reports the verdict. On failure the text in `out`
// is useless, and callers pass the failure up until parseXml drops it.
bool XmlPrecheck::canonical(std::string_view name, std::string_view content, size_t at,
                            std::string& out)
{
    bool ok = false;
    if (name == "integer") {
        int64_t v = 0;
        const IntegerText kind = parseInteger(content, v);
        const std::string_view digits = trimmed(content);
        if (kind == IntegerText::TooWide) {
            host::log("plist: <integer> %.*s is past the 64-bit range, line %zu", static_cast<int>(digits.size()),
                      digits.data(), lineOf(_text, at));
            return false;
        }
        if (kind == IntegerText::Unsigned64) {
            // The number is replaced by the nearest one that fits, and the list is still read.
            v = detail::nearestInt64(digits, keyAbove()).intValue();
        }
        ok = kind != IntegerText::Malformed;
        // Written in plain decimal whatever the source used: "0x1F" becomes 31, "+5" becomes 5 and
        // "017" becomes 17.
        appendNumber(v, out);
    } else if (name == "real") {
        double v = 0;
        ok = parseReal(content, v);
        appendReal(v, out);
    } else if (name == "date") {
        double v = 0;
        // The index travels as the date's seconds, which libplist returns in 32 bits.
        ok = parseDate(content, v) && _dates.size() < static_cast<size_t>(INT32_MAX);
        // The index is written as if it were seconds since 2001, so the fourth date becomes
        // 2001-01-01T00:00:03Z and comes back as 3. It must be taken before the push to equal the
        // date's own position.
        formatDate(static_cast<double>(_dates.size()), out);
        _dates.push_back(v);
    } else {
        std::string_view padding;
        ok = checkBase64(content, padding);
        out.append(content);
        out.append(padding);
    }
    if (!ok) {
        host::log("plist: malformed <%.*s>, line %zu", static_cast<int>(name.size()), name.data(),
                  lineOf(_text, at));
    }
    return ok;
}

// Copies a libplist tree into a Value without taking over any node. It borrows the vector that
// XmlPrecheck filled from the same text, as the tree's dates are indexes into it.
class XmlReader {
public:
    explicit XmlReader(const std::vector<double>& dates) : _dates(dates) {}
    bool convert(plist_t node, int depth, Value& out);

private:
    const std::vector<double>& _dates;
};

bool XmlReader::convert(plist_t node, int depth, Value& out)
{
    if (depth > detail::kMaxDepth) {
        host::log("plist: nesting deeper than %d levels", detail::kMaxDepth);
        return false;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN:
        out = Value::makeBool(plist_bool_val_is_true(node) != 0);
        return true;
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // A negative integer arrives as its two's complement, and the cast restores it:
        // 18446744073709551611 becomes -5. The precheck left no positive number past INT64_MAX
        // that could be mistaken for one.
        out = Value::makeInt(static_cast<int64_t>(v));
        return true;
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        out = Value::makeFloat64(v);
        return true;
    }
    case PLIST_DATE: {
        int32_t index = 0, micros = 0;
        plist_get_date_val(node, &index, &micros);
        // Checked before use, so that a date without an entry fails the list instead of reading
        // past the vector.
        if (index < 0 || static_cast<size_t>(index) >= _dates.size()) {
            host::log("plist: malformed <date>");
            return false;
        }
        out = Value::makeDate(_dates[static_cast<size_t>(index)]);
        return true;
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        std::string value(text ? text : "", text ? static_cast<size_t>(length) : 0);
        // One bad string costs its own value, not the list.
        if (!detail::isValidUtf8(value)) {
            host::log("plist: a string that is not UTF-8 reads as empty");
            value.clear();
        }
        out = Value::makeString(std::move(value));
        return true;
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const auto* bytes = reinterpret_cast<const uint8_t*>(plist_get_data_ptr(node, &length));
        out = Value::makeData(bytes ? Bytes(bytes, bytes + length) : Bytes());
        return true;
    }
    case PLIST_ARRAY: {
        // Sized first and filled in place; the items still belong to the node.
        Array array(plist_array_get_size(node));
        for (uint32_t i = 0; i < array.size(); ++i) {
            if (!convert(plist_array_get_item(node, i), depth + 1, array[i])) {
                return false;
            }
        }
        out = Value::makeArray(std::move(array));
        return true;
    }
    case PLIST_DICT: {
        Dict dict;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        bool ok = true;
        while (ok) {
            char* key = nullptr;
            plist_t item = nullptr;
            // The key is a copy to be freed here, the item still belongs to the dictionary. A null
            // item marks the end.
            plist_dict_next_item(node, iter, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            Value value;
            // A failure ends the loop through `ok` rather than by returning, so that the key and
            // the iterator are freed on this path as well.
            ok = convert(item, depth + 1, value);
            if (ok && key && detail::isValidUtf8(key)) {
                // Entries keep the order in which libplist lists them.
                dict.emplace_back(key, std::move(value));
            } else if (ok) {
                host::log("plist: skipping a key that is not UTF-8");
            }
            std::free(key);
        }
        std::free(iter);
        out = Value::makeDict(std::move(dict));
        return ok;
    }
    default:
        host::log("plist: an object that XML property lists do not hold");
        return false;
    }
}

// Builds a libplist tree from a Value and collects its reals and dates in the order it meets them.
// Since positions in these vectors are what the tree holds, one writer serves one document, and
// polish needs the vectors of that same writer.
class XmlWriter {
public:
    // `key` is the innermost dictionary key above the value, null at the top.
    bool convert(const Value& value, const std::string* key, int depth, plist_t& out);
    const std::vector<double>& reals() const { return _reals; }
    const std::vector<double>& dates() const { return _dates; }

private:
    std::vector<double> _reals;
    std::vector<double> _dates;
};

// The first character of UTF-8 text that XML 1.0 has no form for, even escaped: the C0 controls
// but tab, line feed and carriage return, and U+FFFE and U+FFFF. 0 when there is none.
char32_t unwritableCharacter(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        // Expects valid UTF-8, where 0xEF occurs only as the first byte of a character; U+FFFE is
        // EF BF BE and U+FFFF is EF BF BF.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            return c;
        }
        if (c == 0xEF && text.substr(i + 1, 2) == "\xBF\xBE") {
            return 0xFFFE;
        }
        if (c == 0xEF && text.substr(i + 1, 2) == "\xBF\xBF") {
            return 0xFFFF;
        }
    }
    return 0;
}

// Text a list can carry; `isKey` tells whether it is the key itself or a string under it.
bool isWritableText(const std::string& text, const std::string* key, bool isKey)
{
    // NUL is looked for separately, because unwritableCharacter answers 0 both for it and for text
    // without a fault.
    if (!detail::isValidUtf8(text) || text.find('\0') != std::string::npos) {
        host::log("plist: a string that is not UTF-8 text cannot be written");
        return false;
    }
    if (const char32_t c = unwritableCharacter(text)) {
        const std::string where = !key ? std::string("a string") : isKey ? "the key \"" + printableText(*key) + "\""
                                                                          : "the text under \"" + printableText(*key) + "\"";
        host::log("plist: %s holds U+%04X, which XML cannot carry; not written", where.c_str(),
                  static_cast<unsigned>(c));
        return false;
    }
    return true;
}

// Sets `out` on success alone, and the caller then owns the node.
bool XmlWriter::convert(const Value& value, const std::string* key, int depth, plist_t& out)
{
    if (depth > detail::kMaxDepth) {
        host::log("plist: nesting deeper than %d levels", detail::kMaxDepth);
        return false;
    }
    switch (value.type()) {
    case Type::Null:
        host::log("plist: a null value cannot be written");
        return false;
    case Type::Bool:
        out = plist_new_bool(value.boolValue());
        return true;
    case Type::Int64:
        out = plist_new_uint(static_cast<uint64_t>(value.intValue()));
        return true;
    case Type::Float32:
    case Type::Float64:
        // Written as its index too: libplist writes -0.0 as 0.0.
        out = plist_new_real(static_cast<double>(_reals.size()));
        // The index above was taken before this push, so it equals the position. A float is
        // widened first and later printed with a double's digits: 0.1f appears as
        // 0.10000000149011612.
        _reals.push_back(value.realValue());
        return true;
    case Type::String:
        if (!isWritableText(value.stringValue(), key, false)) {
            return false;
        }
        // A C string ends at its first NUL; the check above has ruled one out inside the text.
        out = plist_new_string(value.stringValue().c_str());
        return true;
    case Type::Date:
        // Written as its index here; serializeXml puts the date's own text in its place.
        if (_dates.size() >= static_cast<size_t>(INT32_MAX)) {
            // plist_new_date takes 32-bit seconds, and a larger index would not fit.
            return false;
        }
        out = plist_new_date(static_cast<int32_t>(_dates.size()), 0);
        _dates.push_back(value.dateValue());
        return true;
    case Type::Data: {
        const Bytes& bytes = value.dataValue();
        out = plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    }
    case Type::Array: {
        // Held by a smart pointer until complete, so a failing element frees the array together
        // with the items already appended.
        detail::LibplistTree array(plist_new_array());
        for (const Value& element : value.arrayValue()) {
            plist_t item = nullptr;
            // Elements are reported under the key of the array itself.
            if (!convert(element, key, depth + 1, item)) {
                return false;
            }
            plist_array_append_item(array.get(), item);
        }
        out = array.release();
        return true;
    }
    case Type::Dict: {
        detail::LibplistTree dict(plist_new_dict());
        for (const auto& [name, element] : value.dictValue()) {
            plist_t item = nullptr;
            // The name is checked first, so no node has been built for an entry whose key is
            // refused.
            if (!isWritableText(name, &name, true) || !convert(element, &name, depth + 1, item)) {
                return false;
            }
            // The dictionary takes over the item. An equal key set earlier is replaced, so the
            // last duplicate wins, as in Value::find.
            plist_dict_set_item(dict.get(), name.c_str(), item);
        }
        out = dict.release();
        return true;
    }
    }
    return false;
}

// libplist gets reals and dates as this writer's indexes: both get their shortest exact text. A
// carriage return is spelled out, as XML readers turn a bare one into a line feed.
void polish(std::string_view xml, const std::vector<double>& reals, const std::vector<double>& dates,
            std::string& out)
{
    out.reserve(xml.size());
    size_t at = 0;
    while (at < xml.size()) {
        // libplist escapes '<' inside text, so one found here starts markup and "<real>" cannot
        // come from a string.
        size_t next = xml.find_first_of("<\r", at);
        if (next == std::string_view::npos) {
            out.append(xml.substr(at));
            break;
        }
        out.append(xml.substr(at, next - at));
        at = next;
        if (xml[at] == '\r') {
            out += "&#13;";
            ++at;
            continue;
        }
        std::string_view rest = xml.substr(at);
        const bool real = rest.substr(0, 6) == "<real>";
        const bool date = rest.substr(0, 6) == "<date>";
        size_t end = rest.find('<', 1);
        if ((!real && !date) || end == std::string_view::npos) {
            // For other markup the '<' alone is copied, and the search goes on behind it.
            out += '<';
            ++at;
            continue;
        }
        std::string_view text = rest.substr(6, end - 6);
        out.append(rest.substr(0, 6));
        double v = 0;
        if (real) {
            // Reads back the index that libplist printed as a real, and the value from the vector
            // takes its place.
            std::from_chars(text.data(), text.data() + text.size(), v);
            const size_t index = static_cast<size_t>(v);
            appendReal(index < reals.size() ? reals[index] : 0.0, out);
        } else {
            // The same for dates: 2001-01-01T00:00:03Z reads as 3, the fourth date collected.
            parseDate(text, v);
            size_t index = static_cast<size_t>(v);
            formatDate(index < dates.size() ? dates[index] : 0.0, out);
        }
        // Stops at the closing tag, which the next turn copies like other markup.
        at += end;
    }
}

} // namespace

namespace detail {

namespace {

bool convertText(const char* encoding, const char* text, size_t size, std::string& utf8)
{
    iconv_t converter = iconv_open("UTF-8", encoding);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        host::log("plist: a text property list in %s, an encoding this system does not read", encoding);
        return false;
    }
    // A first guess, doubled below when it proves short: a one-byte character such as the euro
    // sign in Windows-1252 takes three bytes in UTF-8. The 16 extra bytes keep the size above
    // zero, so doubling makes progress.
    utf8.assign(size * 2 + 16, '\0');
    char* in = const_cast<char*>(text);
    size_t inLeft = size;
    size_t done = 0;
    bool ok = true;
    while (ok && inLeft > 0) {
        // Worked out anew on each turn, since resizing may have moved the buffer; `done` keeps the
        // position across that.
        char* out = utf8.data() + done;
        size_t outLeft = utf8.size() - done;
        const size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        // Updated before the error is looked at, because iconv has already written and consumed
        // what fitted when it reports E2BIG.
        done = utf8.size() - outLeft;
        if (result == static_cast<size_t>(-1) && errno == E2BIG) {
            utf8.resize(utf8.size() * 2);
        } else if (result == static_cast<size_t>(-1)) {
            // Invalid bytes and a character cut off at the end both land here.
            ok = false;
        }
    }
    iconv_close(converter);
    utf8.resize(done);
    if (!ok) {
        host::log("plist: a text property list that is not valid %s", encoding);
    }
    return ok;
}

bool startsWithBytes(const char* text, size_t size, std::initializer_list<unsigned char> bytes)
{
    // The length is compared first, so short input is not read past its end. Bytes are compared
    // unsigned, as a plain char may hold 0xFE as a negative number.
    return size >= bytes.size() && std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const unsigned char*>(text));
}

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values other than EOF, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The encoding named in an XML declaration at the start of the text, empty when none is.
std::string declaredEncoding(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    // The white space after the name keeps other instructions, such as <?xml-stylesheet, from
    // counting as a declaration.
    if (text.substr(0, 5) != "<?xml" || text.size() < 6 || !isSpace(text[5])) {
        return {};
    }
    // Confines the search to the declaration, so that the word "encoding" further down is not
    // picked up.
    const std::string_view declaration = text.substr(0, text.find("?>"));
    size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) {
        return {};
    }
    // Steps over the eight letters of "encoding"; white space is allowed on both sides of the '='.
    at += 8;
    while (at < declaration.size() && isSpace(declaration[at])) {
        ++at;
    }
    if (at >= declaration.size() || declaration[at] != '=') {
        return {};
    }
    ++at;
    while (at < declaration.size() && isSpace(declaration[at])) {
        ++at;
    }
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) {
        return {};
    }
    // The quote that opened the name has to close it, be it single or double.
    const size_t close = declaration.find(declaration[at], at + 1);
    if (close == std::string_view::npos) {
        return {};
    }
    return std::string(declaration.substr(at + 1, close - at - 1));
}

} // namespace

// Fills `utf8` for Converted; with Utf8 the input is to be used as it stands.
TextEncoding decodeText(const char* text, size_t size, std::string& utf8)
{
    // UTF-16's byte-order marks, and its "<?" without one, as XML readers detect it.
    const struct {
        std::initializer_list<unsigned char> start;
        // How many bytes of the start to skip: the byte-order mark, but nothing where the start is
        // already text.
        size_t mark;
        const char* encoding;
    } wide[] = {
        {{0xFE, 0xFF}, 2, "UTF-16BE"},
        {{0xFF, 0xFE}, 2, "UTF-16LE"},
        {{0x00, 0x3C, 0x00, 0x3F}, 0, "UTF-16BE"},
        {{0x3C, 0x00, 0x3F, 0x00}, 0, "UTF-16LE"},
    };
    // Comes before the declaration is read, because in UTF-16 its letters are interleaved with
    // zero bytes and the search for "<?xml" would miss it.
    for (const auto& form : wide) {
        if (startsWithBytes(text, size, form.start)) {
            return convertText(form.encoding, text + form.mark, size - form.mark, utf8) ? TextEncoding::Converted
                                                                                          : TextEncoding::Refused;
        }
    }
    const std::string declared = declaredEncoding(std::string_view(text, size));
    if (declared.empty() || sameName(declared, "UTF-8") || sameName(declared, "UTF8")) {
        return TextEncoding::Utf8;
    }
    // The declaration was readable byte by byte, which it would not be in one of these encodings,
    // so the name contradicts the text. Comparing the beginning covers variants such as UTF-16LE.
    for (const char* family : {"UTF-16", "UTF-32", "UCS-2", "UCS-4"}) {
        if (sameName(std::string_view(declared).substr(0, std::strlen(family)), family)) {
            host::log("plist: an XML property list declared %s is not written in it", declared.c_str());
            return TextEncoding::Refused;
        }
    }
    return convertText(declared.c_str(), text, size, utf8) ? TextEncoding::Converted : TextEncoding::Refused;
}

std::optional<Value> parseXml(const char* text, size_t size)
{
    // libplist takes the length as a 32-bit number.
    if (size > UINT32_MAX) {
        host::log("plist: a document over 4 GB is not read");
        return std::nullopt;
    }
    std::vector<double> dates;
    std::string checked;
    // Has to finish before the parse: it both produces the text libplist gets and fills the dates
    // that XmlReader looks up.
    if (!XmlPrecheck(std::string_view(text, size), dates).run(checked)) {
        return std::nullopt;
    }
    plist_t parsed = nullptr;
    plist_from_xml(checked.data(), static_cast<uint32_t>(checked.size()), &parsed);
    // Owns the tree from here on, so it is freed on each return below; a null tree means that
    // libplist refused the text.
    LibplistTree tree(parsed);
    if (!tree) {
        host::log("plist: malformed XML property list");
        return std::nullopt;
    }
    Value value;
    if (!XmlReader(dates).convert(tree.get(), 0, value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace detail

// Leaves `out` untouched on failure; the new text replaces it as the last step.
bool serializeXml(const Value& root, std::string& out)
{
    XmlWriter writer;
    plist_t node = nullptr;
    if (!writer.convert(root, nullptr, 0, node)) {
        return false;
    }
    detail::LibplistTree tree(node);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(tree.get(), &xml, &length);
    if (!xml) {
        host::log("plist: libplist could not write the list");
        return false;
    }
    std::string polished;
    // Reads libplist's buffer through a view, so the buffer may be freed only afterwards.
    polish(std::string_view(xml, length), writer.reals(), writer.dates(), polished);
    plist_to_xml_free(xml);
    out = std::move(polished);
    return true;
}

} // namespace host::plist
