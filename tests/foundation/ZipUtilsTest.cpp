/*
 * Makes zlib, gzip and KTZ inputs with zlib from a repeatable text and compares what ZipUtils
 * hands back with that text. Buffers come back through an out pointer and the caller frees them,
 * mostly through a small owning result type. The KTZ key is state shared by the whole process: the
 * refusal test relies on none being set and so stands first, while later tests set the key they
 * need. Container failures return -1, but failed plain inflating returns 0 with a null buffer.
 */
#include "foundation/ZipUtils.h"

#include "KtzContainer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace kite;

namespace {

using Bytes = std::vector<unsigned char>;

// Compressible but not trivial: words drawn from a small vocabulary.
Bytes sampleContent(size_t size)
{
    static const char* words[] = {"kite ", "sprite ", "label ", "node ", "action ", "12345 ", "\n"};
    // The fixed seed makes two calls with the same size return equal bytes, so a test may call
    // this again to get its expected content.
    std::mt19937 rng(7);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        const char* w = words[rng() % 7];
        for (; *w && out.size() < size; ++w) {
            out.push_back(static_cast<unsigned char>(*w));
        }
    }
    return out;
}

// windowBits 15 writes a zlib stream, 31 a gzip one.
Bytes deflateWith(const Bytes& content, int windowBits)
{
    // Zeroed so that zalloc, zfree and opaque are null, which makes zlib use its default
    // allocator.
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The single deflate call below needs room for the whole stream, since Z_FINISH gives
    // Z_STREAM_END only once all output is written.
    Bytes out(deflateBound(&s, content.size()) + 32);
    s.next_in = const_cast<unsigned char*>(content.data());
    s.avail_in = static_cast<uInt>(content.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Owns the buffer, so a copy would free it twice; the helpers below build it straight into the
// caller's variable. bytes() needs a length of zero or more.
struct Inflated {
    ssize_t length;
    unsigned char* out;
    ~Inflated() { free(out); }
    Bytes bytes() const { return Bytes(out, out + length); }
};

// A hint of 0 selects inflateMemory, so a zero hint itself cannot be passed on from here. If a
// call left the out pointer alone, the destructor would free address 1.
Inflated inflateAll(Bytes input, ssize_t hint = 0)
{
    unsigned char* out = reinterpret_cast<unsigned char*>(1); // must be overwritten
    ssize_t n = hint ? ZipUtils::inflateWithHint(input.data(), static_cast<ssize_t>(input.size()), &out, hint)
                     : ZipUtils::inflateMemory(input.data(), static_cast<ssize_t>(input.size()), &out);
    return {n, out};
}

Inflated unwrapKTZ(Bytes& container)
{
    unsigned char* out = nullptr;
    ssize_t n = ZipUtils::inflateKTZBuffer(container.data(), static_cast<ssize_t>(container.size()), &out);
    return {n, out};
}

// The words the first 1024-word block of zeros deciphers to under this key: the key stream
// of XXTEA with 6 rounds, computed independently.
constexpr uint32_t kKey[4] = {0x12345678, 0x9abcdef0, 0x0fedcba9, 0x87654321};
// Each suffix is the word's index in the stream. The indexes cover both sides of the 511/512
// border, where deciphering turns sparse, and the last word before the stream wraps.
constexpr uint32_t kStream0 = 0xed090b97, kStream1 = 0xa9e5fe6f, kStream511 = 0x58b82426;
constexpr uint32_t kStream512 = 0xf57b5e98, kStream513 = 0xb260c9be, kStream1023 = 0xb6eab90d;

} // namespace

// Runs before any key is set in this process.
TEST(ZipUtilsNoKey, EncipheredContainerIsRefusedUntilAKeyIsSet)
{
    // The out pointer starts as the container's own address, a recognisable value, to show that a
    // refusal neither writes it nor changes the container's bytes.
    const Bytes content = sampleContent(100);
    Bytes container = ktzContainer('p', 0, 0, 100, deflateWith(content, 15));
    const Bytes before = container;
    unsigned char* out = reinterpret_cast<unsigned char*>(&container);
    EXPECT_EQ(ZipUtils::inflateKTZBuffer(container.data(), static_cast<ssize_t>(container.size()), &out), -1);
    EXPECT_EQ(out, reinterpret_cast<unsigned char*>(&container));
    EXPECT_EQ(container, before);

    uint32_t words[4] = {1, 2, 3, 4};
    ZipUtils::decipherKTZ(words, 4);
    EXPECT_EQ(words[0], 1u);
}

TEST(ZipUtils, RecognisesContainers)
{
    const Bytes gzipMagic = {0x1F, 0x8B};
    EXPECT_TRUE(ZipUtils::isGZipBuffer(gzipMagic.data(), 2));
    EXPECT_FALSE(ZipUtils::isGZipBuffer(gzipMagic.data(), 1));
    EXPECT_FALSE(ZipUtils::isGZipBuffer(nullptr, 2));

    // The header takes 16 bytes, so 15 are refused. Its fourth byte tells plain ('!') from
    // enciphered ('p').
    Bytes header = ktzContainer('!', 0, 0, 0, {});
    EXPECT_TRUE(ZipUtils::isKTZBuffer(header.data(), 16));
    EXPECT_FALSE(ZipUtils::isKTZBuffer(header.data(), 15));
    header[3] = 'p';
    EXPECT_TRUE(ZipUtils::isKTZBuffer(header.data(), 16));
    header[3] = 'x';
    EXPECT_FALSE(ZipUtils::isKTZBuffer(header.data(), 16));
}

TEST(ZipUtils, InflatesZlibAndGzipAlike)
{
    const Bytes content = sampleContent(1 << 20);
    for (int windowBits : {15, 31}) {
        Inflated r = inflateAll(deflateWith(content, windowBits));
        ASSERT_EQ(r.length, 1 << 20) << windowBits;
        EXPECT_EQ(r.bytes(), content);
    }
    // Growing from a one-byte buffer crosses every doubling.
    Inflated tiny = inflateAll(deflateWith(sampleContent(5000), 15), 1);
    // From 1, thirteen doublings reach 8192, the first power of two that holds 5000.
    EXPECT_EQ(tiny.bytes(), sampleContent(5000));
}

TEST(ZipUtils, BadStreamsFailWithoutOutput)
{
    const Bytes content = sampleContent(600000);
    const Bytes good = deflateWith(content, 31);
    Bytes corrupt = good;
    // Starts behind the 10-byte gzip header, so the input still looks like gzip and the damage
    // lies in the compressed data.
    for (size_t i = 20; i < 200; ++i) {
        corrupt[i] ^= 0x5A;
    }
    Bytes rawDeflate = deflateWith(content, -15); // no header of either kind
    // The cuts fall inside or right after the header, halfway, and in the 8-byte gzip trailer.
    // With only the trailer gone the content is complete but cannot be verified, which counts as
    // failure too.
    Bytes cases[] = {
        corrupt,
        rawDeflate,
        Bytes(good.begin(), good.begin() + 10),
        Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
        Bytes(good.begin(), good.end() - 1), // trailer cut short
        Bytes(good.begin(), good.end() - 8),
        {0x1F, 0x8B},
    };
    for (Bytes& input : cases) {
        Inflated r = inflateAll(input);
        EXPECT_EQ(r.length, 0) << input.size();
        EXPECT_EQ(r.out, nullptr);
    }
    unsigned char* out = nullptr;
    EXPECT_EQ(ZipUtils::inflateMemory(nullptr, 0, &out), 0);
    EXPECT_EQ(out, nullptr);
    ssize_t length = 0;
    EXPECT_NE(ZipUtils::inflateGrowing(corrupt.data(), static_cast<ssize_t>(corrupt.size()), &out, &length, 256), 0);
}

TEST(ZipUtils, PlainContainer)
{
    const Bytes content = sampleContent(3000);
    const Bytes stream = deflateWith(content, 15);
    // The result is the expected return value: -1, or on success the declared length, even where
    // the stream held fewer bytes.
    struct Case {
        uint16_t compression;
        uint16_t version;
        uint32_t declared;
        ssize_t result;
    };
    const Case cases[] = {
        {0, 0, 3000, 3000},
        {0, 2, 3000, 3000},
        {0, 3, 3000, -1},
        {1, 0, 3000, -1},
        {0, 0, 2999, -1},  // too small for the content
        {0, 0, 5000, 5000}, // declares more than it holds
    };
    for (const Case& c : cases) {
        Bytes container = ktzContainer('!', c.compression, c.version, c.declared, stream);
        Inflated r = unwrapKTZ(container);
        ASSERT_EQ(r.length, c.result) << c.compression << "/" << c.version << "/" << c.declared;
        if (r.length < 0) {
            EXPECT_EQ(r.out, nullptr);
            continue;
        }
        EXPECT_TRUE(std::equal(content.begin(), content.end(), r.out));
        // Whatever the stream did not fill is zero, never left over memory.
        for (ssize_t i = 3000; i < r.length; ++i) {
            ASSERT_EQ(r.out[i], 0) << i;
        }
    }

    Bytes truncated = ktzContainer('!', 0, 0, 3000, Bytes(stream.begin(), stream.end() - 20));
    EXPECT_EQ(unwrapKTZ(truncated).length, -1);
    Bytes headerOnly = ktzContainer('!', 0, 0, 3000, {});
    EXPECT_EQ(unwrapKTZ(headerOnly).length, -1);
    Bytes shortBuffer(headerOnly.begin(), headerOnly.begin() + 12);
    EXPECT_EQ(unwrapKTZ(shortBuffer).length, -1);
}

TEST(ZipUtils, KeyStreamIsXXTEAOfZeros)
{
    // Deciphering XORs with the stream, so zero words come out as the stream itself. Words 0 to
    // 511 use the stream words of the same index; from there on, word 512 + 64k uses stream word
    // (512 + k) mod 1024 and the words between stay as they are. So k = 1 pairs word 576 with
    // stream word 513, and k = 512 is back at stream word 0.
    ZipUtils::setKTZKey(kKey[0], kKey[1], kKey[2], kKey[3]);
    // Enough words for the sparse part to run past the end of the stream and wrap.
    std::vector<uint32_t> words(512 + 64 * 1024 + 1, 0);
    ZipUtils::decipherKTZ(words.data(), static_cast<int>(words.size()));
    EXPECT_EQ(words[0], kStream0);
    EXPECT_EQ(words[1], kStream1);
    EXPECT_EQ(words[511], kStream511);
    EXPECT_EQ(words[512], kStream512);
    EXPECT_EQ(words[513], 0u); // between the sparse words nothing changes
    EXPECT_EQ(words[576], kStream513);
    EXPECT_EQ(words[512 + 64 * 511], kStream1023);
    EXPECT_EQ(words[512 + 64 * 512], kStream0);

    // A new key gives a new stream.
    ZipUtils::setKTZKey(1, 2, 3, 4);
    uint32_t other = 0;
    ZipUtils::decipherKTZ(&other, 1);
    EXPECT_NE(other, kStream0);
}

TEST(ZipUtils, EncipheredContainer)
{
    ZipUtils::setKTZKey(kKey[0], kKey[1], kKey[2], kKey[3]);
    const Bytes content = sampleContent(40000);
    Bytes plain = ktzContainer('p', 0, 0, 40000, deflateWith(content, 15));
    plain.push_back(0xAB); // a trailing partial word is not enciphered

    // Encipher by hand with the known stream (XOR both ways); words are little-endian.
    std::vector<uint32_t> words((plain.size() - 12) / 4, 0);
    // The first 12 bytes stay in clear; enciphering starts with the last four of the 16 header
    // bytes.
    ZipUtils::decipherKTZ(words.data(), static_cast<int>(words.size()));
    // Misaligned on purpose: containers sit wherever a file was read to.
    Bytes storage(plain.size() + 1);
    unsigned char* container = storage.data() + 1;
    std::memcpy(container, plain.data(), plain.size());
    for (size_t i = 0; i < words.size(); ++i) {
        for (int b = 0; b < 4; ++b) {
            // Byte b of a word is its bits from 8b up: the first word, 0xed090b97, changes bytes
            // 12 to 15 by 0x97, 0x0b, 0x09 and 0xed.
            container[12 + i * 4 + b] ^= static_cast<unsigned char>(words[i] >> (8 * b));
        }
    }
    EXPECT_NE(std::memcmp(container, plain.data(), plain.size()), 0);

    unsigned char* out = nullptr;
    ssize_t n = ZipUtils::inflateKTZBuffer(container, static_cast<ssize_t>(plain.size()), &out);
    ASSERT_EQ(n, 40000);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), out));
    free(out);
    EXPECT_EQ(std::memcmp(container, plain.data(), plain.size()), 0); // deciphered in place

    Bytes version1 = ktzContainer('p', 0, 1, 40000, {});
    Bytes compression1 = ktzContainer('p', 1, 0, 40000, {});
    EXPECT_EQ(unwrapKTZ(version1).length, -1);
    EXPECT_EQ(unwrapKTZ(compression1).length, -1);
}

TEST(ZipUtils, EmptyContentHandsOutNoBuffer)
{
    // For inflateMemory a length of 0 also marks failure, so empty content looks the same there.
    // For a container 0 means success, since failure is -1.
    Inflated r = inflateAll(deflateWith({}, 31));
    EXPECT_EQ(r.length, 0);
    EXPECT_EQ(r.out, nullptr);

    Bytes container = ktzContainer('!', 0, 0, 0, deflateWith({}, 15));
    Inflated k = unwrapKTZ(container);
    EXPECT_EQ(k.length, 0);
    EXPECT_EQ(k.out, nullptr);
}
