/*
 * Unpacks zlib and gzip data into malloc'd buffers that the caller frees, and reads KTZ
 * containers, whose 'p' variant is enciphered. Plain streams go from inflateMemory() through
 * inflateWithHint() to inflateGrowing(), which doubles its output until the stream ends. KTZ
 * containers declare their size, so they are unpacked in one call, after decipherBytes() has
 * undone the cipher if needed. The key set by setKTZKey() and the key stream derived from it are
 * process-wide state behind one mutex, and the key must be set before anything is deciphered.
 */
#include "foundation/ZipUtils.h"

#include "foundation/Log.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kite {

namespace {

// The first output size in bytes when the caller gives no positive hint.
constexpr ssize_t kDefaultInflateHint = 256 * 1024;
// 15 window bits plus 32: the zlib or gzip header is detected.
constexpr int kAutoHeaderWindowBits = 15 + 32;

constexpr size_t kKTZHeaderSize = 16;
// The cipher starts inside the 16-byte header, so the declared size in bytes 12 to 15 is
// enciphered too, while the magic, compression type and version stay readable.
constexpr size_t kCipheredOffset = 12;

constexpr size_t kKeyStreamWords = 1024;
constexpr size_t kFullyCipheredWords = 512;
constexpr size_t kSparseCipherStride = 64;

// The key and its stream, shared by the whole process; the mutex also covers a key
// change racing a decipher.
struct CipherState {
    std::mutex mutex;
    uint32_t key[4] = {0, 0, 0, 0};
    // Tells whether setKTZKey() has run; deciphering is refused until then.
    bool keySet = false;
    // False after each key change, so the stream is rebuilt at the next use and not on every call.
    bool streamReady = false;
    uint32_t stream[kKeyStreamWords];
};

// A function-local static is built on first use, and the language makes that initialisation
// thread-safe.
CipherState& cipherState()
{
    static CipherState state;
    return state;
}

// Block TEA, corrected (XXTEA), enciphering in place.
void xxteaEncipher(uint32_t* v, size_t n, const uint32_t key[4])
{
    constexpr uint32_t delta = 0x9e3779b9;
    if (n < 2) {
        return;
    }
    // Short blocks get more rounds: 2 words take 32, the 1024-word key stream takes 6.
    unsigned rounds = 6 + 52 / static_cast<unsigned>(n);
    uint32_t sum = 0;
    // The block is treated as a ring: the first word is mixed with the last, and the last with the
    // first. The unsigned arithmetic is meant to wrap.
    uint32_t z = v[n - 1];
    uint32_t y;
    do {
        sum += delta;
        const unsigned e = (sum >> 2) & 3;
        size_t p;
        for (p = 0; p < n - 1; ++p) {
            y = v[p + 1];
            z = v[p] += (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
        }
        // p has left the loop as n - 1, so the key index below continues the same sequence for the
        // last word.
        y = v[0];
        z = v[n - 1] += (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
    } while (--rounds);
}

// Calls xorWord(index, keyWord) for every enciphered word of a run of wordCount words:
// the first 512, then every 64th. Needs the state's lock held and a key set.
template <class XorWord>
void walkKeyStream(CipherState& state, size_t wordCount, XorWord xorWord)
{
    // The key stream is a block of 1024 zero words enciphered with the key. The zero fill matters,
    // because the array still holds the previous key's stream after a key change.
    if (!state.streamReady) {
        std::fill(std::begin(state.stream), std::end(state.stream), 0u);
        xxteaEncipher(state.stream, kKeyStreamWords, state.key);
        state.streamReady = true;
    }
    size_t k = 0;
    size_t i = 0;
    for (; i < wordCount && i < kFullyCipheredWords; ++i) {
        xorWord(i, state.stream[k]);
        k = (k + 1) % kKeyStreamWords;
    }
    // k carries on from the first loop, so word 512 uses stream[512] and word 576 uses
    // stream[513]. The stream starts over at word 33280. A run of 700 words touches 0 to 511, then
    // 512, 576 and 640.
    for (i = kFullyCipheredWords; i < wordCount; i += kSparseCipherStride) {
        xorWord(i, state.stream[k]);
        k = (k + 1) % kKeyStreamWords;
    }
}

// The container's words are little-endian and need not be aligned.
bool decipherBytes(unsigned char* bytes, size_t wordCount)
{
    CipherState& state = cipherState();
    // Held for the whole walk, so a key change cannot swap the stream halfway through a buffer.
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.keySet) {
        return false;
    }
    walkKeyStream(state, wordCount, [bytes](size_t i, uint32_t keyWord) {
        unsigned char* w = bytes + i * 4;
        // Building the word from bytes gives the same result on any host byte order and needs no
        // aligned access.
        const uint32_t word = (uint32_t(w[0]) | (uint32_t(w[1]) << 8) | (uint32_t(w[2]) << 16) |
                               (uint32_t(w[3]) << 24)) ^ keyWord;
        w[0] = static_cast<unsigned char>(word);
        w[1] = static_cast<unsigned char>(word >> 8);
        w[2] = static_cast<unsigned char>(word >> 16);
        w[3] = static_cast<unsigned char>(word >> 24);
    });
    return true;
}

uint32_t readBigEndian32(const unsigned char* p)
{
    // Widening before the shift matters: a byte of 0x80 or more shifted by 24 as a plain int would
    // not fit its positive range.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint16_t readBigEndian16(const unsigned char* p)
{
    // The bytes 0x01 and 0x02 give 258.
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// zlib counts in uInt, which can be narrower than size_t, so larger sizes are handed over in
// pieces of at most UINT_MAX bytes.
uInt chunk(size_t n)
{
    return static_cast<uInt>(std::min<size_t>(n, UINT_MAX));
}

} // namespace

bool ZipUtils::isGZipBuffer(const unsigned char* buffer, ssize_t length)
{
    return buffer && length >= 2 && buffer[0] == 0x1F && buffer[1] == 0x8B;
}

bool ZipUtils::isKTZBuffer(const unsigned char* buffer, ssize_t length)
{
    // A buffer shorter than the header is rejected before its bytes are read.
    if (buffer == nullptr || length < static_cast<ssize_t>(kKTZHeaderSize)) {
        return false;
    }
    return buffer[0] == 'K' && buffer[1] == 'T' && buffer[2] == 'Z' && (buffer[3] == '!' || buffer[3] == 'p');
}

ssize_t ZipUtils::inflateMemory(unsigned char* in, ssize_t inLength, unsigned char** out)
{
    return inflateWithHint(in, inLength, out, kDefaultInflateHint);
}

// Returns 0 with *out null both for a failure and for a stream that unpacks to nothing; only the
// failure is logged. The buffer is not trimmed, so it can be larger than the returned length.
ssize_t ZipUtils::inflateWithHint(unsigned char* in, ssize_t inLength, unsigned char** out, ssize_t outLengthHint)
{
    if (out == nullptr) {
        return 0;
    }
    ssize_t outLength = 0;
    const int err = inflateGrowing(in, inLength, out, &outLength, outLengthHint);
    if (err != Z_OK) {
        log("ZipUtils: inflate failed (zlib error %d)", err);
        *out = nullptr;
        return 0;
    }
    if (outLength == 0) {
        // An empty stream: a caller that looks only at the length must not leak the buffer.
        free(*out);
        *out = nullptr;
    }
    return outLength;
}

// Hands the buffer over through *out only on success; after an error it is freed here. Unpacking
// stops at the end of the first stream, and bytes behind it are ignored.
int ZipUtils::inflateGrowing(unsigned char* in, ssize_t inLength, unsigned char** out, ssize_t* outLength,
                             ssize_t outLengthHint)
{
    if (in == nullptr || inLength <= 0 || out == nullptr || outLength == nullptr) {
        return Z_STREAM_ERROR;
    }
    size_t bufferSize = static_cast<size_t>(outLengthHint > 0 ? outLengthHint : kDefaultInflateHint);
    auto* buffer = static_cast<unsigned char*>(malloc(bufferSize));
    if (buffer == nullptr) {
        return Z_MEM_ERROR;
    }

    z_stream stream;
    // Null allocator fields make zlib use its own default allocation functions.
    memset(&stream, 0, sizeof(stream));
    size_t inLeft = static_cast<size_t>(inLength);
    stream.next_in = in;
    stream.avail_in = chunk(inLeft);
    inLeft -= stream.avail_in;
    stream.next_out = buffer;
    stream.avail_out = chunk(bufferSize);

    int err = inflateInit2(&stream, kAutoHeaderWindowBits);
    if (err != Z_OK) {
        free(buffer);
        return err;
    }

    for (;;) {
        err = inflate(&stream, Z_NO_FLUSH);
        if (err == Z_STREAM_END) {
            *outLength = static_cast<ssize_t>(stream.next_out - buffer);
            *out = buffer;
            return inflateEnd(&stream);
        }
        // A preset dictionary cannot be supplied here. The code is positive in zlib, so it is
        // turned into a real error.
        if (err == Z_NEED_DICT) {
            err = Z_DATA_ERROR;
        }
        // Z_BUF_ERROR only means that no progress was possible with the current input or room, and
        // the steps below provide more of either.
        if (err != Z_OK && err != Z_BUF_ERROR) {
            break;
        }
        // More input is tried before more output, so an empty input window is not mistaken for a
        // truncated stream.
        if (stream.avail_in == 0 && inLeft > 0) {
            stream.avail_in = chunk(inLeft);
            inLeft -= stream.avail_in;
            continue;
        }
        const size_t used = static_cast<size_t>(stream.next_out - buffer);
        if (stream.avail_out > 0) {
            // Room left but the input is used up before the stream ended: it was cut
            // short, and growing the output would never help.
            err = Z_DATA_ERROR;
            break;
        }
        // The window was capped by chunk() and the buffer still has space, so just the count is
        // renewed; next_out already points at the right place.
        if (used < bufferSize) {
            stream.avail_out = chunk(bufferSize - used);
            continue;
        }
        auto* grown = static_cast<unsigned char*>(realloc(buffer, bufferSize * 2));
        // A failed realloc leaves the old buffer allocated, and the free() after the loop releases
        // it.
        if (grown == nullptr) {
            err = Z_MEM_ERROR;
            break;
        }
        buffer = grown;
        // realloc may have moved the data, so next_out is set anew at the old end. The added half
        // equals the old size: 256 KiB grows to 512 KiB with 256 KiB free.
        stream.next_out = buffer + bufferSize;
        stream.avail_out = chunk(bufferSize);
        bufferSize *= 2;
    }
    inflateEnd(&stream);
    free(buffer);
    return err;
}

// Returns the declared size, or -1 on failure. Callers must check the result before using *out,
// which stays untouched when the header is refused. Bytes 4 to 5 hold the compression type, 6 to 7
// the version, 12 to 15 the unpacked size, all big-endian, and the zlib stream follows from byte
// 16.
ssize_t ZipUtils::inflateKTZBuffer(unsigned char* buffer, ssize_t length, unsigned char** out)
{
    if (buffer == nullptr || out == nullptr || length < static_cast<ssize_t>(kKTZHeaderSize) ||
        buffer[0] != 'K' || buffer[1] != 'T' || buffer[2] != 'Z') {
        log("ZipUtils: not a KTZ buffer");
        return -1;
    }
    const uint16_t compressionType = readBigEndian16(buffer + 4);
    const uint16_t version = readBigEndian16(buffer + 6);
    if (buffer[3] == '!') {
        if (version > 2 || compressionType != 0) {
            log("ZipUtils: unsupported KTZ container (version %u, compression %u)", version, compressionType);
            return -1;
        }
    } else if (buffer[3] == 'p') {
        if (version != 0 || compressionType != 0) {
            log("ZipUtils: unsupported enciphered KTZ container (version %u, compression %u)", version,
                compressionType);
            return -1;
        }
        // Must come before the size is read below. It rewrites the caller's buffer in place, and
        // since the cipher is an XOR, a second pass over the same bytes would encipher them again.
        // One to three bytes left over after the last full word are not touched.
        if (!decipherBytes(buffer + kCipheredOffset, (static_cast<size_t>(length) - kCipheredOffset) / 4)) {
            log("ZipUtils: enciphered KTZ container refused: no key set");
            return -1;
        }
    } else {
        log("ZipUtils: unknown KTZ variant");
        return -1;
    }

    const uint32_t declared = readBigEndian32(buffer + kCipheredOffset);
    // Zeroed: a header that declares more than the stream holds leaves a tail
    // nothing writes to.
    auto* content = static_cast<unsigned char*>(calloc(declared > 0 ? declared : 1, 1));
    *out = content;
    // At least one byte is requested above, so null here means a failed allocation even for a
    // declared size of 0.
    if (content == nullptr) {
        log("ZipUtils: cannot allocate %u bytes for a KTZ container", declared);
        return -1;
    }
    // Goes in as the room available. A stream that unpacks to more than the declared size fails,
    // while a shorter one is accepted.
    uLongf destLength = declared;
    const int err = uncompress(content, &destLength, buffer + kKTZHeaderSize,
                               static_cast<uLong>(length) - kKTZHeaderSize);
    if (err != Z_OK) {
        log("ZipUtils: KTZ container does not inflate (zlib error %d)", err);
        free(content);
        *out = nullptr;
        return -1;
    }
    if (declared == 0) {
        free(content);
        *out = nullptr;
    }
    return static_cast<ssize_t>(declared);
}

void ZipUtils::setKTZKey(uint32_t part1, uint32_t part2, uint32_t part3, uint32_t part4)
{
    CipherState& state = cipherState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.key[0] = part1;
    state.key[1] = part2;
    state.key[2] = part3;
    state.key[3] = part4;
    state.keySet = true;
    // The new stream is computed at the next decipher, so setting a key stays cheap.
    state.streamReady = false;
}

// Works on aligned words in the host's byte order, so it matches decipherBytes() on little-endian
// hosts. Without a key the data is left as it is and only a log line tells.
void ZipUtils::decipherKTZ(uint32_t* data, int wordCount)
{
    if (data == nullptr || wordCount <= 0) {
        return;
    }
    CipherState& state = cipherState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.keySet) {
        log("ZipUtils: no KTZ key set");
        return;
    }
    walkKeyStream(state, static_cast<size_t>(wordCount), [data](size_t i, uint32_t keyWord) { data[i] ^= keyWord; });
}

} // namespace kite
