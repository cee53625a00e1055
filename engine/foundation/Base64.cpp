/*
 * Turns base64 text into bytes in a buffer handed to the caller. The entry function checks its
 * arguments, sizes and allocates the buffer, and frees it again if decoding fails or yields
 * nothing. The inner decoder looks characters up in a table built at compile time, taking four at
 * a time where it can and one at a time around padding or foreign characters.
 */
#include "foundation/Base64.h"

#include "foundation/Log.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace kite {

namespace {

// Has its top bit set, which no alphabet value from 0 to 63 has, so one test can spot it among
// several values.
constexpr unsigned char kNotInAlphabet = 0xFF;

struct DecodeTable {
    unsigned char value[256];
    constexpr DecodeTable() : value()
    {
        for (int i = 0; i < 256; ++i) {
            value[i] = kNotInAlphabet;
        }
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) {
            value[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
        }
    }
};

constexpr DecodeTable kDecode;

// Writes at most (inLength / 4) * 3 + 1 bytes. 0 on success, 1 when the text ends in
// a group of one character before '='; the bytes decoded so far are counted either way.
int decodeInto(const unsigned char* in, unsigned int inLength, unsigned char* out, unsigned int* outLength)
{
    unsigned int written = 0;
    unsigned int i = 0;
    unsigned int bits = 0;
    int groupLength = 0;

    while (i < inLength) {
        // Whole groups of four alphabet characters, the common case, without per-character bookkeeping.
        while (groupLength == 0 && i + 4 <= inLength) {
            const unsigned a = kDecode.value[in[i]];
            const unsigned b = kDecode.value[in[i + 1]];
            const unsigned c = kDecode.value[in[i + 2]];
            const unsigned d = kDecode.value[in[i + 3]];
            // The top bit survives the OR if any of the four is '=' or outside the alphabet.
            // Nothing has been consumed yet, so the slower path below rereads the group from its
            // first character.
            if ((a | b | c | d) & 0x80) {
                break;
            }
            // For "TWFu" the values 19, 22, 5 and 46 join into 0x4D616E, which is written as 0x4D,
            // 0x61, 0x6E, or "Man".
            const unsigned group = (a << 18) | (b << 12) | (c << 6) | d;
            out[written] = static_cast<unsigned char>(group >> 16);
            out[written + 1] = static_cast<unsigned char>(group >> 8);
            out[written + 2] = static_cast<unsigned char>(group);
            written += 3;
            i += 4;
        }
        if (i >= inLength) {
            break;
        }
        const unsigned char ch = in[i++];
        if (ch == '=') {
            if (groupLength == 1) {
                fprintf(stderr, "base64Decode: encoding incomplete: at least 2 bits missing\n");
                *outLength = written;
                return 1;
            }
            // Two characters carry 12 bits, of which the low 4 are padding: "TQ==" gives 19 and
            // 16, so bits is 1232 and 1232 >> 4 is 77, "M". Three carry 18 bits with 2 of padding,
            // hence the shifts by 10 and 2.
            if (groupLength == 2) {
                out[written++] = static_cast<unsigned char>(bits >> 4);
            } else if (groupLength == 3) {
                out[written++] = static_cast<unsigned char>(bits >> 10);
                out[written++] = static_cast<unsigned char>(bits >> 2);
            }
            *outLength = written;
            return 0;
        }
        const unsigned char value = kDecode.value[ch];
        if (value == kNotInAlphabet) {
            // Leaves bits and groupLength alone, so a group may continue across a line break.
            continue;
        }
        bits = (bits << 6) | value;
        if (++groupLength == 4) {
            out[written++] = static_cast<unsigned char>(bits >> 16);
            out[written++] = static_cast<unsigned char>(bits >> 8);
            out[written++] = static_cast<unsigned char>(bits);
            bits = 0;
            groupLength = 0;
        }
    }
    // A partial group at the end of unpadded text is dropped.
    *outLength = written;
    return 0;
}

} // namespace

int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out)
{
    if (out == nullptr) {
        return 0;
    }
    *out = nullptr;
    if (in == nullptr || inLength == 0) {
        return 0;
    }
    // The extra byte covers a padded group cut short: "TQ=" has length 3, so inLength / 4 is 0,
    // yet it decodes to one byte.
    const size_t capacity = static_cast<size_t>(inLength / 4) * 3 + 1;
    // The length is returned as an int, so larger results could not be reported.
    if (capacity > static_cast<size_t>(INT_MAX)) {
        log("Base64Utils: text too long");
        return 0;
    }
    auto* buffer = static_cast<unsigned char*>(malloc(capacity));
    if (buffer == nullptr) {
        return 0;
    }
    unsigned int length = 0;
    if (decodeInto(in, inLength, buffer, &length) != 0) {
        log("Base64Utils: error decoding");
        free(buffer);
        return 0;
    }
    if (length == 0) {
        // Nothing to hand over: a caller that looks only at the length must not leak.
        free(buffer);
        return 0;
    }
    *out = buffer;
    return static_cast<int>(length);
}

} // namespace kite
