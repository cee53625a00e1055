#include "foundation/ZipUtils.h"
#include "tests/fuzz/ktz_key.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kMaxDeclared = 1u << 18;

uint32_t bigEndian(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void putBigEndian(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// The length field of the first key-stream word's position, enciphered or not.
void xorLengthField(unsigned char* p, uint32_t streamWord)
{
    for (int b = 0; b < 4; ++b) {
        p[b] ^= static_cast<unsigned char>(streamWord >> (8 * b));
    }
}

uint32_t s_streamWord0 = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kite::ZipUtils::setKTZKey(kFuzzKTZKey[0], kFuzzKTZKey[1], kFuzzKTZKey[2], kFuzzKTZKey[3]);
    kite::ZipUtils::decipherKTZ(&s_streamWord0, 1);
    // Failures log a line each; keep libFuzzer's own output readable.
    FILE* quiet = freopen("/dev/null", "w", stdout);
    (void)quiet;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* buffer = static_cast<unsigned char*>(malloc(size ? size : 1));
    if (size) {
        memcpy(buffer, data, size);
    }
    // A declared length is allocated as given; keep it within the fuzzer's memory limit.
    const bool enciphered = size >= 16 && buffer[3] == 'p';
    if (size >= 16) {
        if (enciphered) {
            xorLengthField(buffer + 12, s_streamWord0);
        }
        putBigEndian(buffer + 12, bigEndian(buffer + 12) % kMaxDeclared);
        if (enciphered) {
            xorLengthField(buffer + 12, s_streamWord0);
        }
    }

    const bool accepted = kite::ZipUtils::isKTZBuffer(buffer, static_cast<ssize_t>(size));
    unsigned char* out = nullptr;
    const ssize_t length = kite::ZipUtils::inflateKTZBuffer(buffer, static_cast<ssize_t>(size), &out);
    if (length < 0) {
        if (out != nullptr) {
            abort();
        }
    } else {
        // Success: the buffer (now deciphered) holds a zlib stream that fits the declared
        // length, and everything it does not fill is zero.
        if (!accepted || (out == nullptr) != (length == 0)) {
            abort();
        }
        const uint32_t declared = bigEndian(buffer + 12);
        if (static_cast<uint32_t>(length) != declared) {
            abort();
        }
        std::vector<unsigned char> expected(declared ? declared : 1, 0);
        uLongf expectedLength = declared;
        if (uncompress(expected.data(), &expectedLength, buffer + 16, static_cast<uLong>(size - 16)) != Z_OK ||
            (declared && memcmp(expected.data(), out, declared) != 0)) {
            abort();
        }
    }
    free(out);
    free(buffer);
    return 0;
}
