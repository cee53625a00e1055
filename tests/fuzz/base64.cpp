/*
 * Fuzz target that decodes the same bytes with kite::base64Decode and with a simple decoder kept
 * here, and aborts when the two disagree on success, length or content.
 */
#include "foundation/Base64.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// One character at a time, the plain reading of the format: the answer ours must give.
bool referenceDecode(const uint8_t* text, size_t size, std::vector<unsigned char>& out)
{
    // Collects 6 bits per character and writes three bytes per group of four: "TWFu" gives 19, 22,
    // 5, 46 and so "Man".
    unsigned bits = 0;
    int group = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = text[i];
        int v;
        if (c >= 'A' && c <= 'Z') {
            v = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            v = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            v = c - '0' + 52;
        } else if (c == '+') {
            v = 62;
        } else if (c == '/') {
            v = 63;
        } else if (c == '=') {
            // Padding ends the text. One character holds only 6 bits, too few for a byte, so that
            // fails. Two hold 12 bits: for "TQ" that is 1232, and shifting out the lower 4 leaves
            // 77, 'M'.
            if (group == 1) {
                return false;
            }
            if (group == 2) {
                out.push_back(static_cast<unsigned char>(bits >> 4));
            } else if (group == 3) {
                out.push_back(static_cast<unsigned char>(bits >> 10));
                out.push_back(static_cast<unsigned char>(bits >> 2));
            }
            return true;
        } else {
            // Characters outside the alphabet are skipped, not refused.
            continue;
        }
        bits = (bits << 6) | static_cast<unsigned>(v);
        if (++group == 4) {
            out.push_back(static_cast<unsigned char>(bits >> 16));
            out.push_back(static_cast<unsigned char>(bits >> 8));
            out.push_back(static_cast<unsigned char>(bits));
            bits = 0;
            group = 0;
        }
    }
    // Without padding an incomplete last group is dropped and the text still counts as valid.
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Failures log a line each; keep libFuzzer's own output readable.
    FILE* quiet = freopen("/dev/null", "w", stdout);
    (void)quiet;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A heap copy of the exact size lets a memory checker notice reads past the end; one byte is
    // requested for empty input because malloc(0) may return null.
    auto* text = static_cast<unsigned char*>(malloc(size ? size : 1));
    if (size) {
        memcpy(text, data, size);
    }
    unsigned char* out = nullptr;
    const int length = kite::base64Decode(text, static_cast<unsigned>(size), &out);
    std::vector<unsigned char> expected;
    const bool ok = referenceDecode(data, size, expected);
    if ((length == 0) != (out == nullptr)) {
        abort();
    }
    if (ok ? static_cast<size_t>(length) != expected.size() : length != 0) {
        abort();
    }
    if (length > 0 && memcmp(out, expected.data(), expected.size()) != 0) {
        abort();
    }
    free(out);
    free(text);
    return 0;
}
