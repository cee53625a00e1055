/*
 * Collects text and number helpers: strict UTF-8 decoding, printf-style formatting, parsing of
 * numbers and braced geometry, clock readings, language lookup and a shared random engine.
 * UTF8ToUTF32 goes through convertUtf, which sizes the buffer, to convertUtf8ToUtf32, which checks
 * each multi-byte sequence before decoding it. The point, size and rect parsers share
 * splitBracedPair and pieceToFloat, and so the limits of utils::atof. Malformed input is reported
 * through a return value or a default result. Apart from the random engine, no state is kept
 * between calls.
 */
#include "foundation/StringUtils.h"

#include "foundation/Log.h"
#include "host/app/WallClock.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace kite {

namespace {

// Trailing bytes after each lead byte, as the Unicode reference converter defines them.
const char kTrailingBytesForUtf8[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
};

// Subtracted after accumulating a sequence, indexed by its trailing-byte count.
const uint32_t kOffsetsFromUtf8[6] = {
    0x00000000UL, 0x00003080UL, 0x000E2080UL, 0x03C82080UL, 0xFA082080UL, 0x82082080UL,
};

constexpr uint32_t kReplacementChar = 0x0000FFFD;
constexpr uint32_t kMaxLegalUtf32 = 0x0010FFFF;
constexpr uint32_t kSurrogateHighStart = 0xD800;
constexpr uint32_t kSurrogateLowEnd = 0xDFFF;

// Formats into out (of length bytes plus one for the terminator) from a fresh copy of args.
int formatPass(std::string& out, const char* format, va_list args)
{
    // vsnprintf uses up the list it is given, and formatList may need up to three passes over the
    // same arguments, so each pass reads a copy.
    va_list pass;
    va_copy(pass, args);
    int result = std::vsnprintf(&out[0], out.size(), format, pass);
    va_end(pass);
    return result;
}


// Converts a whole string with a code-unit converter; out is replaced only on success.
template <typename From, typename To, typename Converter>
bool convertUtf(const std::basic_string<From>& from, std::basic_string<To>& out,
                Converter converter)
{
    if (from.empty()) {
        out.clear();
        return true;
    }
    // Every UTF-8 sequence yields at most one code point per byte, so the target never fills.
    std::basic_string<To> working(from.size(), To(0));
    auto* source = reinterpret_cast<const uint8_t*>(from.data());
    const uint8_t* sourceEnd = source + from.size();
    To* target = &working[0];
    To* targetEnd = target + working.size();
    // STRICT makes the whole conversion fail on bad input. The text decoded so far sits in working
    // and is dropped, which leaves out as it was.
    if (converter(&source, sourceEnd, &target, targetEnd, UtfConversionFlags::STRICT)
        != UtfConversionResult::OK) {
        return false;
    }
    // The buffer has one slot per input byte, so cut it to what was written: the two bytes C3 A9
    // fill one slot of two.
    working.resize(static_cast<size_t>(target - working.data()));
    out = std::move(working);
    return true;
}

} // namespace

// Checks one sequence whose length the caller derived from the lead byte. The cases fall through
// from the last byte back to the first, so when case 2 is reached, a holds the second byte, whose
// allowed range depends on the lead. All length bytes must be readable.
bool isLegalUtf8Sequence(const uint8_t* source, int length)
{
    if (length < 1 || length > 4) {
        return false;
    }
    uint8_t a;
    const uint8_t* srcptr = source + length;
    switch (length) {
    case 4:
        if ((a = *--srcptr) < 0x80 || a > 0xBF) {
            return false;
        }
        [[fallthrough]];
    case 3:
        if ((a = *--srcptr) < 0x80 || a > 0xBF) {
            return false;
        }
        [[fallthrough]];
    case 2:
        if ((a = *--srcptr) < 0x80 || a > 0xBF) {
            return false;
        }
        switch (*source) {
        // A smaller second byte would be an overlong form: E0 9F BF would decode to 0x7FF, which
        // fits in two bytes.
        case 0xE0:
            if (a < 0xA0) {
                return false;
            }
            break;
        // ED followed by A0 or more would encode a surrogate, 0xD800 to 0xDFFF.
        case 0xED:
            if (a > 0x9F) {
                return false;
            }
            break;
        // Below 90 the value would be under 0x10000 and fit in three bytes.
        case 0xF0:
            if (a < 0x90) {
                return false;
            }
            break;
        // Above 8F the value would pass 0x10FFFF, the last code point.
        case 0xF4:
            if (a > 0x8F) {
                return false;
            }
            break;
        default:
            break;
        }
        [[fallthrough]];
    case 1:
        // 80 to BF are continuation bytes and cannot lead; C0 and C1 could only start overlong
        // forms of ASCII.
        if (*source >= 0x80 && *source < 0xC2) {
            return false;
        }
    }
    return *source <= 0xF4;
}

UtfConversionResult convertUtf8ToUtf32(const uint8_t** sourceStart, const uint8_t* sourceEnd,
                                       char32_t** targetStart, char32_t* targetEnd,
                                       UtfConversionFlags flags)
{
    UtfConversionResult result = UtfConversionResult::OK;
    const uint8_t* source = *sourceStart;
    char32_t* target = *targetStart;
    while (source < sourceEnd) {
        // ASCII needs none of the checks below; it is most of any label text.
        if (*source < 0x80 && target < targetEnd) {
            *target++ = *source++;
            continue;
        }
        const int extraBytes = kTrailingBytesForUtf8[*source];
        // Must come before the legality check, which reads the whole sequence. A lone C3 at the
        // end has 1 extra byte and 1 byte left, so 1 >= 1 stops here with source still on the C3.
        if (extraBytes >= sourceEnd - source) {
            result = UtfConversionResult::SOURCE_EXHAUSTED;
            break;
        }
        if (!isLegalUtf8Sequence(source, extraBytes + 1)) {
            result = UtfConversionResult::SOURCE_ILLEGAL;
            break;
        }
        // Adds the bytes with their marker bits still in place and removes all the markers with
        // one subtraction. For C3 A9: 0xC3 shifted by 6 is 0x30C0, plus 0xA9 is 0x3169, minus
        // 0x3080 is 0xE9.
        uint32_t ch = 0;
        for (int i = extraBytes; i > 0; --i) {
            ch += *source++;
            ch <<= 6;
        }
        ch += *source++;
        ch -= kOffsetsFromUtf8[extraBytes];

        if (target >= targetEnd) {
            // Step back to the lead byte, so that a caller can resume with a new target without
            // losing this character. ASCII also comes this way once the target is full.
            source -= extraBytes + 1;
            result = UtfConversionResult::TARGET_EXHAUSTED;
            break;
        }
        if (ch > kMaxLegalUtf32) {
            *target++ = kReplacementChar;
            result = UtfConversionResult::SOURCE_ILLEGAL;
        } else if (ch >= kSurrogateHighStart && ch <= kSurrogateLowEnd) {
            if (flags == UtfConversionFlags::STRICT) {
                source -= extraBytes + 1;
                result = UtfConversionResult::SOURCE_ILLEGAL;
                break;
            }
            *target++ = kReplacementChar;
        } else {
            *target++ = ch;
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

namespace StringUtils {

std::string formatList(const char* format, va_list args)
{
    constexpr size_t kFirstLength = 512;
    // One byte more than the text may use, for vsnprintf's terminator.
    std::string out(kFirstLength + 1, '\0');
    int result = formatPass(out, format, args);
    if (result < 0) {
        // Some formatters report truncation as a negative result: one larger try, then give up.
        out.assign(kFirstLength * 3 / 2 + 1, '\0');
        result = formatPass(out, format, args);
        if (result < 0) {
            log("StringUtils::format: formatting \"%s\" failed", format);
            return std::string();
        }
    }
    // vsnprintf returns the length the full text needs, without the terminator. A result of 512
    // fits the 513-byte buffer; 513 means the text was cut, so a buffer of 514 is made and filled
    // again.
    if (static_cast<size_t>(result) >= out.size()) {
        out.assign(static_cast<size_t>(result) + 1, '\0');
        int second = formatPass(out, format, args);
        if (second != result) {
            log("StringUtils::format: formatting \"%s\" failed", format);
            return std::string();
        }
    }
    // Drops the terminator and the unused fill, so that size() is the text length.
    out.resize(static_cast<size_t>(result));
    return out;
}

std::string format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = formatList(format, args);
    va_end(args);
    return out;
}

bool isUnicodeSpace(char32_t ch)
{
    // Includes the no-break spaces 0x00A0, 0x2007 and 0x202F, so code that breaks lines at spaces
    // has to ask isUnicodeNonBreaking as well. The zero-width space 0x200B is not included.
    return (ch >= 0x0009 && ch <= 0x000D) || ch == 0x0020 || ch == 0x0085 || ch == 0x00A0
        || ch == 0x1680 || (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029
        || ch == 0x202F || ch == 0x205F || ch == 0x3000;
}

bool isCJKUnicode(char32_t ch)
{
    // Also covers Hangul syllables and, in the last range, many emoji. Ideographs from 0x20000 up
    // and the full-width forms at 0xFF00 give false.
    return (ch >= 0x2E80 && ch <= 0x2FDF) || (ch >= 0x2FF0 && ch <= 0x30FF)
        || (ch >= 0x3100 && ch <= 0x31BF) || (ch >= 0x31C0 && ch <= 0x4DFF)
        || (ch >= 0x4E00 && ch <= 0x9FBF) || (ch >= 0xAC00 && ch <= 0xD7AF)
        || (ch >= 0xF900 && ch <= 0xFAFF) || (ch >= 0xFE30 && ch <= 0xFE4F)
        || (ch >= 0x1F004 && ch <= 0x1F682);
}

bool isUnicodeNonBreaking(char32_t ch)
{
    // 0x2060, the word joiner, is the one value here that isUnicodeSpace does not accept.
    return ch == 0x00A0 || ch == 0x2007 || ch == 0x202F || ch == 0x2060;
}

bool UTF8ToUTF32(const std::string& utf8, std::u32string& outUtf32)
{
    return convertUtf(utf8, outUtf32, convertUtf8ToUtf32);
}

} // namespace StringUtils

namespace utils {

double atof(const char* text)
{
    if (!text) {
        return 0.0;
    }
    char buf[256];
    std::strncpy(buf, text, sizeof(buf) - 1);
    // strncpy writes no terminator when the text has 255 characters or more.
    buf[sizeof(buf) - 1] = '\0';
    // At most 7 digits after the point.
    if (char* dot = std::strchr(buf, '.')) {
        // dot[8] has to stay within the 256 bytes, so the point may be at index 247 at most. The
        // cut keeps the point and seven digits: "3.14159265" becomes "3.1415926".
        if (dot - buf <= 247) {
            dot[8] = '\0';
        }
    }
    // strtod, unlike atof, has a defined result when the magnitude is out of range.
    errno = 0;
    double value = std::strtod(buf, nullptr);
    // ERANGE is also set for underflow, where the tiny or zero result is kept. Only overflow is
    // replaced, so "1e999" gives DBL_MAX rather than infinity.
    if (errno == ERANGE && std::isinf(value)) {
        value = value > 0.0 ? DBL_MAX : -DBL_MAX;
    }
    return value;
}

// The host's wall clock, which follows the virtual clock in headless runs.
double getTimeInSeconds()
{
    return static_cast<double>(host::wallClockNanoseconds()) / 1e9;
}

// Rounded to the nearest millisecond, so that a clock moved by whole milliseconds reads so.
int64_t getTimeInMilliseconds()
{
    // Adding half a millisecond before the integer division does the rounding: 1499999 ns gives 1
    // and 1500000 ns gives 2.
    return (host::wallClockNanoseconds() + 500000) / 1000000;
}

std::vector<int> parseIntegerList(const std::string& text)
{
    std::vector<int> result;
    const char* cursor = text.c_str();
    for (;;) {
        char* end = nullptr;
        long value = std::strtol(cursor, &end, 10);
        // No digits were consumed, so the text has ended or something other than a number follows.
        // strtol skips white space but not commas: "1 2 3" gives three values, "1,2" only the
        // first.
        if (end == cursor) {
            break;
        }
        // Out of range: strtol has already clamped to long; clamp on to int and go on.
        errno = 0;
        if (value > INT_MAX) {
            value = INT_MAX;
        } else if (value < INT_MIN) {
            value = INT_MIN;
        }
        result.push_back(static_cast<int>(value));
        cursor = end;
    }
    return result;
}

} // namespace utils

int nextPowerOfTwo(int x)
{
    // Above 2^30 the next power would be 2^31, which does not fit an int, so 0 marks both ends of
    // the invalid range.
    if (x <= 0 || x > (1 << 30)) {
        return 0;
    }
    // Subtracting 1 first keeps exact powers unchanged. The shifts then copy the highest set bit
    // into all lower ones: 5 becomes 4, then 7, and returns 8, while 8 becomes 7 and returns 8.
    uint32_t v = static_cast<uint32_t>(x) - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return static_cast<int>(v + 1);
}

LanguageType getLanguageTypeByISO2(const char* code)
{
    struct Entry {
        const char* prefix;
        LanguageType language;
    };
    static const Entry kLanguages[] = {
        {"zh", LanguageType::CHINESE},   {"ja", LanguageType::JAPANESE},
        {"fr", LanguageType::FRENCH},    {"it", LanguageType::ITALIAN},
        {"de", LanguageType::GERMAN},    {"es", LanguageType::SPANISH},
        {"nl", LanguageType::DUTCH},     {"ru", LanguageType::RUSSIAN},
        {"hu", LanguageType::HUNGARIAN}, {"pt", LanguageType::PORTUGUESE},
        {"ko", LanguageType::KOREAN},    {"ar", LanguageType::ARABIC},
        {"nb", LanguageType::NORWEGIAN}, {"pl", LanguageType::POLISH},
        {"tr", LanguageType::TURKISH},   {"uk", LanguageType::UKRAINIAN},
        {"ro", LanguageType::ROMANIAN},  {"bg", LanguageType::BULGARIAN},
        {"be", LanguageType::BELARUSIAN},
    };
    if (!code) {
        return LanguageType::ENGLISH;
    }
    for (const Entry& entry : kLanguages) {
        // Only the first two characters count, so "pt-BR" matches "pt". The comparison is
        // case-sensitive: "PT" falls through to English.
        if (std::strncmp(code, entry.prefix, 2) == 0) {
            return entry.language;
        }
    }
    return LanguageType::ENGLISH;
}

namespace {

// The two pieces of "{a,b}"; false (and parts empty) unless the text has exactly that shape.
bool splitBracedPair(const std::string& text, std::vector<std::string>& parts)
{
    parts.clear();
    if (text.empty()) {
        return false;
    }
    // Text outside the braces is not examined. This lets rectFromString accept a space after its
    // middle comma.
    const size_t open = text.find('{');
    const size_t close = text.find('}');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return false;
    }
    const std::string inner = text.substr(open + 1, close - open - 1);
    if (inner.empty() || inner.find('{') != std::string::npos) {
        return false;
    }
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t comma = inner.find(',', start);
        // When no comma is left, comma is npos and serves as the count, so substr takes the rest.
        pieces.push_back(inner.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    // "1,2,3" gives three pieces and "1," gives an empty second one; both are refused.
    if (pieces.size() != 2 || pieces[0].empty() || pieces[1].empty()) {
        return false;
    }
    parts = std::move(pieces);
    return true;
}

float pieceToFloat(const std::string& piece)
{
    const double d = utils::atof(piece.c_str());
    // Clamp before the cast, because converting a double outside the float range is undefined.
    // Text that is not a number arrives here as 0.
    if (d > static_cast<double>(FLT_MAX)) {
        return FLT_MAX;
    }
    if (d < -static_cast<double>(FLT_MAX)) {
        return -FLT_MAX;
    }
    return static_cast<float>(d);
}

} // namespace

Vec2 pointFromString(const std::string& text)
{
    std::vector<std::string> parts;
    if (!splitBracedPair(text, parts)) {
        return Vec2();
    }
    return Vec2(pieceToFloat(parts[0]), pieceToFloat(parts[1]));
}

Size sizeFromString(const std::string& text)
{
    std::vector<std::string> parts;
    if (!splitBracedPair(text, parts)) {
        return Size();
    }
    return Size(pieceToFloat(parts[0]), pieceToFloat(parts[1]));
}

Rect rectFromString(const std::string& text)
{
    if (text.empty()) {
        return Rect();
    }
    const size_t open = text.find('{');
    size_t close = text.find('}');
    // Moves from the first closing brace to the third, which ends the outer pair. In
    // "{{1,2},{3,4}}" the index goes 5, 11, 12, and content becomes "{1,2},{3,4}".
    for (int i = 0; i < 2 && close != std::string::npos; ++i) {
        close = text.find('}', close + 1);
    }
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return Rect();
    }
    const std::string content = text.substr(open + 1, close - open - 1);
    const size_t originEnd = content.find('}');
    if (originEnd == std::string::npos) {
        return Rect();
    }
    // Searching from the end of the origin skips the comma inside it: in "{1,2},{3,4}" the search
    // starts at 4 and finds 5, the comma between the two pairs.
    const size_t comma = content.find(',', originEnd);
    if (comma == std::string::npos) {
        return Rect();
    }
    std::vector<std::string> origin;
    std::vector<std::string> size;
    if (!splitBracedPair(content.substr(0, comma), origin)
        || !splitBracedPair(content.substr(comma + 1), size)) {
        return Rect();
    }
    return Rect(pieceToFloat(origin[0]), pieceToFloat(origin[1]), pieceToFloat(size[0]),
                pieceToFloat(size[1]));
}

std::mt19937& RandomHelper::getEngine()
{
    // Both statics are built on the first call, device first because it supplies the seed. Later
    // calls return the same engine, so all callers draw from one sequence. The engine does no
    // locking, so draws from several threads need their own.
    static std::random_device device("/dev/urandom");
    static std::mt19937 engine(device());
    return engine;
}

} // namespace kite
