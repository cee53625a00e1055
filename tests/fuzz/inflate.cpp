#include "foundation/ZipUtils.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// zlib's own streaming inflate with the same header detection: the answer ours must give.
static bool referenceInflate(const uint8_t* data, size_t size, std::vector<unsigned char>& out)
{
    z_stream s;
    memset(&s, 0, sizeof(s));
    if (inflateInit2(&s, 15 + 32) != Z_OK) {
        return false;
    }
    s.next_in = const_cast<uint8_t*>(data);
    s.avail_in = static_cast<uInt>(size);
    unsigned char chunk[16384];
    int err;
    do {
        s.next_out = chunk;
        s.avail_out = sizeof(chunk);
        err = inflate(&s, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof(chunk) - s.avail_out));
    } while (err == Z_OK && (s.avail_out == 0 || s.avail_in > 0));
    inflateEnd(&s);
    return err == Z_STREAM_END;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Failures log a line each; keep libFuzzer's own output readable.
    FILE* quiet = freopen("/dev/null", "w", stdout);
    (void)quiet;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    // The first byte picks the first output size, so small ones exercise growth; the
    // default 256 KiB is costly under the sanitizer, so only some inputs use it.
    const ssize_t hint = data[0] < 240 ? 1 + data[0] * 37 : 0;
    ++data;
    --size;
    // An exact-size copy so reads past the end are caught.
    auto* input = static_cast<unsigned char*>(malloc(size ? size : 1));
    if (size) {
        memcpy(input, data, size);
    }

    unsigned char* out = nullptr;
    const ssize_t length = hint ? kite::ZipUtils::inflateWithHint(input, static_cast<ssize_t>(size), &out, hint)
                                : kite::ZipUtils::inflateMemory(input, static_cast<ssize_t>(size), &out);
    std::vector<unsigned char> expected;
    const bool ok = referenceInflate(data, size, expected);
    if (length == 0) {
        if (out != nullptr) {
            abort();
        }
        if (ok && !expected.empty()) {
            abort(); // zlib inflates it, we refused it
        }
    } else {
        if (out == nullptr || !ok || static_cast<size_t>(length) != expected.size() ||
            memcmp(out, expected.data(), expected.size()) != 0) {
            abort();
        }
    }
    free(out);
    free(input);
    return 0;
}
