/*
 * Reads the old text form by recursive descent, with one cursor moving forward over the caller's
 * bytes. The first character of a value chooses the dictionary, array, data or string reader, and
 * the collections call back for their members one level deeper. The first syntax error is logged
 * and ends the whole parse, so no partial tree comes out. Strings are gathered as raw bytes and
 * checked for UTF-8 once complete: a bad value becomes empty, a bad key loses its entry.
 */
#include "host/app/Log.h"
#include "host/storage/PlistFormats.h"

#include <cstring>

namespace host::plist::detail {

namespace {

// The old NeXTSTEP text form: "quoted" or bare strings, <hex data>, ( arrays ) and
// { key = value; } dictionaries. Every leaf is a string.
class AsciiReader {
public:
    // The text is not copied, so it must outlive the reader. It needs no closing NUL, as reads are
    // checked against _end.
    AsciiReader(const char* text, size_t size) : _p(text), _end(text + size) {}
    std::optional<Value> read();

private:
    bool skipSpaceAndComments();
    bool readValue(int depth, Value& out);
    bool readDict(int depth, Value& out);
    bool readArray(int depth, Value& out);
    bool readData(Value& out);
    bool readQuoted(std::string& out);
    bool readEscape(std::string& out);
    bool readBare(std::string& out);
    bool expectString(std::string& out);
    bool fail(const char* what);

    // Next unread byte; it never passes _end.
    const char* _p;
    const char* _end;
    // A \U escape that opened a surrogate pair, waiting for its second half.
    uint32_t _pendingHighSurrogate = 0;
};

// The NUL test comes first because strchr would match the list's own terminator.
bool isBareChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("_$+/:.-", c) != nullptr);
}

// The -1 for other characters also marks where a \U escape ends.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Returns false so that a caller can log and give up in one statement.
bool AsciiReader::fail(const char* what)
{
    host::log("plist: malformed text property list: %s", what);
    return false;
}

// False only for a comment that never ends.
bool AsciiReader::skipSpaceAndComments()
{
    while (_p < _end) {
        char c = *_p;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            ++_p;
        } else if (c == '/' && _end - _p >= 2 && _p[1] == '/') {
            // Stops at the newline, which the outer loop then takes as space.
            while (_p < _end && *_p != '\n') {
                ++_p;
            }
        } else if (c == '/' && _end - _p >= 2 && _p[1] == '*') {
            const char* close = nullptr;
            for (const char* q = _p + 2; q + 1 < _end; ++q) {
                if (q[0] == '*' && q[1] == '/') {
                    close = q;
                    break;
                }
            }
            if (!close) {
                return fail("unterminated comment");
            }
            _p = close + 2;
        } else {
            break;
        }
    }
    return true;
}

// The root has depth 0 and each collection adds one. This check bounds the recursion, and with it
// the stack a hostile nesting could use.
bool AsciiReader::readValue(int depth, Value& out)
{
    if (depth > kMaxDepth) {
        host::log("plist: nesting deeper than %d levels", kMaxDepth);
        return false;
    }
    if (!skipSpaceAndComments()) {
        return false;
    }
    if (_p >= _end) {
        return fail("unexpected end");
    }
    switch (*_p) {
    case '{':
        return readDict(depth, out);
    case '(':
        return readArray(depth, out);
    case '<':
        return readData(out);
    default: {
        std::string text;
        if (!expectString(text)) {
            return false;
        }
        // Octal and \U escapes add UTF-8, but raw bytes are taken as they stand, so the finished
        // string still needs checking.
        if (!isValidUtf8(text)) {
            host::log("plist: a string without a UTF-8 form reads as empty");
            text.clear();
        }
        out = Value::makeString(std::move(text));
        return true;
    }
    }
}

// Used for keys as well as values, so a key can be quoted or bare but not data or a collection.
bool AsciiReader::expectString(std::string& out)
{
    if (_p < _end && (*_p == '"' || *_p == '\'')) {
        return readQuoted(out);
    }
    if (_p < _end && isBareChar(*_p)) {
        return readBare(out);
    }
    return fail("expected a string");
}

// Entered with the cursor on '{'. The ';' is required after the last entry too: {a = 1;} reads, {a
// = 1} fails.
bool AsciiReader::readDict(int depth, Value& out)
{
    ++_p;
    Dict dict;
    for (;;) {
        if (!skipSpaceAndComments()) {
            return false;
        }
        if (_p >= _end) {
            return fail("unterminated dictionary");
        }
        if (*_p == '}') {
            ++_p;
            break;
        }
        std::string key;
        if (!expectString(key) || !skipSpaceAndComments()) {
            return false;
        }
        if (_p >= _end || *_p != '=') {
            return fail("expected '=' after a key");
        }
        ++_p;
        Value value;
        if (!readValue(depth + 1, value) || !skipSpaceAndComments()) {
            return false;
        }
        if (_p >= _end || *_p != ';') {
            return fail("expected ';' after a value");
        }
        ++_p;
        // Decided only after the value has been read, so a dropped key leaves the cursor at the
        // next entry. Repeated keys are all kept, in order.
        if (isValidUtf8(key)) {
            dict.emplace_back(std::move(key), std::move(value));
        } else {
            host::log("plist: skipping a key without a UTF-8 form");
        }
    }
    out = Value::makeDict(std::move(dict));
    return true;
}

// Entered with the cursor on '('. A comma may precede the ')': (a, b,) has two elements, while (,)
// fails for want of a value.
bool AsciiReader::readArray(int depth, Value& out)
{
    ++_p;
    Array array;
    for (;;) {
        if (!skipSpaceAndComments()) {
            return false;
        }
        if (_p >= _end) {
            return fail("unterminated array");
        }
        if (*_p == ')') {
            ++_p;
            break;
        }
        // The element is read in place. Nested arrays fill their own vectors, so this reference
        // stays valid during the call.
        array.emplace_back();
        if (!readValue(depth + 1, array.back()) || !skipSpaceAndComments()) {
            return false;
        }
        if (_p < _end && *_p == ',') {
            ++_p;
        } else if (_p >= _end || *_p != ')') {
            return fail("expected ',' or ')' in an array");
        }
    }
    out = Value::makeArray(std::move(array));
    return true;
}

// Pairs hex digits across blanks: <0f a 1> gives the bytes 0F and A1. Comments are not recognised
// here, and <> is empty data.
bool AsciiReader::readData(Value& out)
{
    ++_p;
    Bytes bytes;
    // First digit of an unfinished byte, or -1 between bytes.
    int high = -1;
    for (; _p < _end && *_p != '>'; ++_p) {
        char c = *_p;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            continue;
        }
        int digit = hexDigit(c);
        if (digit < 0) {
            return fail("bad character in <data>");
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    // A digit left without its partner is refused, not padded.
    if (_p >= _end || high >= 0) {
        return fail("unterminated or odd <data>");
    }
    ++_p;
    out = Value::makeData(std::move(bytes));
    return true;
}

// Callers have checked the first character, so the result is not empty.
bool AsciiReader::readBare(std::string& out)
{
    const char* start = _p;
    while (_p < _end && isBareChar(*_p)) {
        ++_p;
    }
    out.assign(start, _p);
    return true;
}

// Only the quote that opened the string closes it, so "it's" needs no escape. No surrogate is
// pending on entry, since a string ends well only with none.
bool AsciiReader::readQuoted(std::string& out)
{
    const char quote = *_p++;
    while (_p < _end && *_p != quote) {
        if (*_p == '\\') {
            if (!readEscape(out)) {
                return false;
            }
            continue;
        }
        // The two halves of a pair must be adjacent escapes; a plain character between them is an
        // error.
        if (_pendingHighSurrogate) {
            return fail("lone surrogate escape");
        }
        out += *_p++;
    }
    if (_p >= _end) {
        return fail("unterminated string");
    }
    // The string may not close on a first half still waiting for its second.
    if (_pendingHighSurrogate) {
        return fail("lone surrogate escape");
    }
    ++_p;
    return true;
}

// One backslash escape: a C letter, up to three octal digits, or \U with up to four hex digits.
bool AsciiReader::readEscape(std::string& out)
{
    ++_p;
    if (_p >= _end) {
        return fail("unterminated escape");
    }
    char c = *_p++;
    if (c == 'U' || c == 'u') {
        uint32_t unit = 0;
        int digits = 0;
        // Takes four digits at most: \U1F600 is U+1F60 followed by a plain 0. Fewer will do, so
        // \U41 before a quote is A.
        for (int d; digits < 4 && _p < _end && (d = hexDigit(*_p)) >= 0; ++digits, ++_p) {
            unit = unit << 4 | static_cast<uint32_t>(d);
        }
        if (digits == 0) {
            return fail("\\U without hex digits");
        }
        if (_pendingHighSurrogate) {
            if (unit < 0xDC00 || unit > 0xDFFF) {
                return fail("lone surrogate escape");
            }
            // Ten bits come from each half: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            unit = 0x10000 + ((_pendingHighSurrogate - 0xD800) << 10) + (unit - 0xDC00);
            _pendingHighSurrogate = 0;
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            _pendingHighSurrogate = unit;
            // Nothing is appended yet; the next escape completes the character.
            return true;
        }
        // A second half with no first before it arrives here unchanged and is refused.
        return appendUtf8(out, unit) || fail("lone surrogate escape");
    }
    if (_pendingHighSurrogate) {
        return fail("lone surrogate escape");
    }
    // The number is taken as a code point, not a raw byte: \351 is 233, written as the two UTF-8
    // bytes of U+00E9. A fourth digit is plain text.
    if (c >= '0' && c <= '7') {
        uint32_t code = static_cast<uint32_t>(c - '0');
        for (int i = 0; i < 2 && _p < _end && *_p >= '0' && *_p <= '7'; ++i, ++_p) {
            code = code * 8 + static_cast<uint32_t>(*_p - '0');
        }
        return appendUtf8(out, code);
    }
    static const char kFrom[] = "abfnrtv";
    static const char kTo[] = "\a\b\f\n\r\t\v";
    const char* known = c ? std::strchr(kFrom, c) : nullptr;
    out += known ? kTo[known - kFrom] : c;
    return true;
}

std::optional<Value> AsciiReader::read()
{
    Value root;
    if (!readValue(0, root) || !skipSpaceAndComments()) {
        return std::nullopt;
    }
    // Only blanks and comments may follow the root. A bare list such as a = b; stops here, because
    // a alone is read as the root.
    if (_p != _end) {
        fail("trailing characters");
        return std::nullopt;
    }
    return root;
}

} // namespace

std::optional<Value> parseAscii(const char* text, size_t size)
{
    return AsciiReader(text, size).read();
}

} // namespace host::plist::detail
