#pragma once

#include "foundation/Geometry.h"
#include "foundation/math/Vec2.h"

#include <cstdarg>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kite {

enum class LanguageType {
    ENGLISH = 0,
    CHINESE = 1,
    FRENCH = 2,
    ITALIAN = 3,
    GERMAN = 4,
    SPANISH = 5,
    DUTCH = 6,
    RUSSIAN = 7,
    KOREAN = 8,
    JAPANESE = 9,
    HUNGARIAN = 10,
    PORTUGUESE = 11,
    ARABIC = 12,
    NORWEGIAN = 13,
    POLISH = 14,
    TURKISH = 15,
    UKRAINIAN = 16,
    ROMANIAN = 17,
    BULGARIAN = 18,
    BELARUSIAN = 19,
};

enum class UtfConversionResult {
    OK = 0,
    SOURCE_EXHAUSTED = 1, // the source ends inside a sequence
    TARGET_EXHAUSTED = 2, // no room for the next code point
    SOURCE_ILLEGAL = 3,   // an ill-formed sequence
};

enum class UtfConversionFlags {
    STRICT = 0,  // a surrogate code point stops the conversion
    LENIENT = 1, // a surrogate code point becomes U+FFFD
};

// Converts UTF-8 to UTF-32 from *sourceStart up to sourceEnd into *targetStart up to targetEnd.
// Both cursors are left where the conversion stopped; a sequence that does not fit in the target
// is not consumed.
UtfConversionResult convertUtf8ToUtf32(const uint8_t** sourceStart, const uint8_t* sourceEnd,
                                       char32_t** targetStart, char32_t* targetEnd,
                                       UtfConversionFlags flags);

// True when the length bytes form one well-formed UTF-8 sequence (lengths 1 to 4 only).
bool isLegalUtf8Sequence(const uint8_t* source, int length);

namespace StringUtils {

// printf-style formatting into a string of any length; "" when the formatter fails.
std::string format(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// The same from a va_list, which it leaves as it was.
std::string formatList(const char* format, va_list args);

bool isUnicodeSpace(char32_t ch);
bool isCJKUnicode(char32_t ch);
bool isUnicodeNonBreaking(char32_t ch);

// Strict conversion of the whole text. On failure (illegal or truncated input) returns false
// and leaves outUtf32 as it was.
bool UTF8ToUTF32(const std::string& utf8, std::u32string& outUtf32);

} // namespace StringUtils

namespace utils {

// Decimal text to double, keeping at most 7 digits after the first '.'. Null gives 0;
// a magnitude beyond the double range clamps to the largest finite double.
double atof(const char* text);

// Seconds since the epoch with microsecond resolution.
double getTimeInSeconds();
// Milliseconds since the epoch.
int64_t getTimeInMilliseconds();

// The base-10 integers at the start of the text, separated by white space; each value beyond
// the int range clamps to its limit.
std::vector<int> parseIntegerList(const std::string& text);

} // namespace utils

// The smallest power of two not below x (0 for 0, for negatives and above 2^30).
int nextPowerOfTwo(int x);

// Maps the first two letters of an ISO 639 code ("zh", "zh-Hans") to the engine's language.
LanguageType getLanguageTypeByISO2(const char* code);

// Brace forms of sprite-frame property lists: {x,y}, {w,h} and {{x,y},{w,h}}.
// Malformed text gives zeros.
Vec2 pointFromString(const std::string& text);
Size sizeFromString(const std::string& text);
Rect rectFromString(const std::string& text);

class RandomHelper {
public:
    // The process-wide Mersenne Twister, seeded once from /dev/urandom on first use.
    static std::mt19937& getEngine();
};

} // namespace kite
