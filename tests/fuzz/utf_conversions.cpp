/*
 * Runs each input through two UTF-8 to UTF-32 converters and aborts where a result contradicts the
 * checks written here. The whole input goes through the string conversion first, then through the
 * pointer-based one, once strict and once lenient, with the first byte choosing the target's
 * capacity. Both paths use the same validator and turn the output back into UTF-8, which must
 * equal the bytes it came from. No state is kept from one input to the next.
 */
#include "foundation/StringUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Well-formedness by the Unicode Standard's table of byte ranges, written independently of the
// converter so the two can be checked against each other.
bool isWellFormedUtf8(const uint8_t* s, size_t n)
{
    size_t i = 0;
    while (i < n) {
        const uint8_t b = s[i];
        size_t len;
        uint8_t lo = 0x80, hi = 0xBF;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            // After E0, a second byte below A0 would spell a code point under U+0800 in three
            // bytes. After ED, one above 9F would give a surrogate: ED A0 80 is U+D800.
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            // F0 needs at least 90 to reach U+10000, and F4 90 would already be U+110000.
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // This must come before the reads of the following bytes, which could otherwise run past
        // the end.
        if (n - i < len) return false;
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (size_t k = 2; k < len; ++k) {
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

// Surrogates are not refused here: one would come out as ED A0 or higher, which cannot equal
// source bytes already found well formed.
std::string encodeUtf8(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void checkWholeString(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The sentinel shows that refused input leaves the output untouched.
    std::u32string out = U"sentinel";
    const bool ok = kite::StringUtils::UTF8ToUTF32(input, out);
    if (ok != isWellFormedUtf8(data, size)) {
        std::abort();
    }
    if (!ok) {
        if (out != U"sentinel") std::abort();
        return;
    }
    for (char32_t c : out) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) std::abort();
    }
    if (encodeUtf8(out) != input) std::abort();
}

// The low-level converter into a target exactly as large as the first byte asks, so any write
// past its end lands outside the allocation.
void checkBoundedTarget(const uint8_t* data, size_t size, kite::UtfConversionFlags flags)
{
    if (size == 0) return;
    // 0 to 15 code points. For 0 one element is still allocated, but the end passed equals the
    // start, so nothing may be written.
    const size_t capacity = data[0] % 16;
    const uint8_t* begin = data + 1;
    const uint8_t* end = data + size;
    std::unique_ptr<char32_t[]> target(new char32_t[capacity ? capacity : 1]);
    const uint8_t* source = begin;
    char32_t* cursor = target.get();
    const kite::UtfConversionResult result =
        kite::convertUtf8ToUtf32(&source, end, &cursor, target.get() + capacity, flags);
    if (source < begin || source > end) std::abort();
    if (cursor < target.get() || cursor > target.get() + capacity) std::abort();
    if (result == kite::UtfConversionResult::OK && source != end) std::abort();
    if (result == kite::UtfConversionResult::TARGET_EXHAUSTED && source == end) std::abort();
    // Whatever was consumed must be well formed and give exactly what was written.
    if (!isWellFormedUtf8(begin, static_cast<size_t>(source - begin))) std::abort();
    const std::u32string written(target.get(), cursor);
    if (encodeUtf8(written) != std::string(reinterpret_cast<const char*>(begin),
                                           static_cast<size_t>(source - begin))) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkWholeString(data, size);
    checkBoundedTarget(data, size, kite::UtfConversionFlags::STRICT);
    checkBoundedTarget(data, size, kite::UtfConversionFlags::LENIENT);
    return 0;
}
