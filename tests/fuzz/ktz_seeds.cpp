// Writes plain and enciphered container seeds into the directory argv[1].
#include "SeedFiles.h"

#include "foundation/ZipUtils.h"
#include "tests/foundation/KtzContainer.h"
#include "tests/fuzz/ktz_key.h"

#include <zlib.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A container of the content as a zlib stream.
Bytes container(char variant, uint16_t compression, uint16_t version, uint32_t declared, const std::string& content)
{
    // compressBound gives the largest size the stream can need. compress2 replaces it with the
    // size actually written, so the resize cuts off the unused tail. The declared size is passed
    // on separately and may disagree with the content.
    uLongf size = compressBound(content.size());
    Bytes stream(size);
    compress2(stream.data(), &size, reinterpret_cast<const Bytef*>(content.data()), content.size(), 9);
    stream.resize(size);
    return ktzContainer(variant, compression, version, declared, stream);
}

// The cipher is a XOR with the key stream, so deciphering a plain container enciphers it.
Bytes encipher(Bytes b)
{
    // The first 12 bytes stay as they are, so b must hold at least that many. The division rounds
    // down, leaving one to three bytes past the last whole word untouched.
    std::vector<uint32_t> words((b.size() - 12) / 4);
    for (size_t i = 0; i < words.size(); ++i) {
        const unsigned char* p = &b[12 + i * 4];
        // Words are little-endian whatever the host: bytes 01 02 03 04 become 0x04030201. The loop
        // below writes them back in the same order.
        words[i] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    kite::ZipUtils::decipherKTZ(words.data(), static_cast<int>(words.size()));
    for (size_t i = 0; i < words.size(); ++i) {
        for (int k = 0; k < 4; ++k) {
            b[12 + i * 4 + k] = static_cast<unsigned char>(words[i] >> (8 * k));
        }
    }
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    const char* dir = seedfiles::directory(argc, argv);
    if (!dir) {
        return 1;
    }
    // Must come before the first encipher(), which hands decipherKTZ no key of its own.
    kite::ZipUtils::setKTZKey(kFuzzKTZKey[0], kFuzzKTZKey[1], kFuzzKTZKey[2], kFuzzKTZKey[3]);
    std::string pixels;
    for (int i = 0; i < 3000; ++i) {
        // Repeatable bytes, the same on every run: i = 8 gives 104 ^ 1 = 105.
        pixels += static_cast<char>((i * 13) ^ (i >> 3));
    }
    const auto size = static_cast<uint32_t>(pixels.size());
    bool ok = true;
    ok &= seedfiles::write(dir, "plain-v0", container('!', 0, 0, size, pixels));
    ok &= seedfiles::write(dir, "plain-v2", container('!', 0, 2, size, pixels));
    // Declares 3500 bytes for a stream that inflates to 3000; the next seed declares 2999.
    ok &= seedfiles::write(dir, "plain-declares-more", container('!', 0, 1, size + 500, pixels));
    ok &= seedfiles::write(dir, "plain-declares-less", container('!', 0, 0, size - 1, pixels));
    ok &= seedfiles::write(dir, "plain-version3", container('!', 0, 3, size, pixels));
    ok &= seedfiles::write(dir, "plain-empty", container('!', 0, 0, 0, ""));
    Bytes odd = container('p', 0, 0, size, pixels);
    odd.push_back(0x7F); // a trailing partial word
    ok &= seedfiles::write(dir, "enciphered", encipher(container('p', 0, 0, size, pixels)));
    ok &= seedfiles::write(dir, "enciphered-odd-tail", encipher(odd));
    std::string large(150000, '\0');
    for (size_t i = 0; i < large.size(); i += 97) {
        // Every 97th byte takes the low byte of its index, so 291 stores 35; the rest stay zero.
        large[i] = static_cast<char>(i);
    }
    ok &= seedfiles::write(dir, "enciphered-sparse-words", encipher(container('p', 0, 0, 150000, large)));
    return ok ? 0 : 1;
}
