/*
 * Decodes known texts, malformed texts and random bytes with base64Decode and compares the
 * results. decode() wraps the call and returns the buffer in an owner that frees it, while
 * encode() is a small independent encoder that supplies input for the round trips. Three outcomes
 * are told apart: decoded bytes, nothing to decode, which gives length 0 and a null buffer in
 * silence, and an incomplete group, which gives the same values plus messages on both output
 * streams.
 */
#include "foundation/Base64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

using namespace kite;

namespace {

// Owns the buffer from base64Decode and releases it with free(). decode() builds the result in
// place in its return statement, so a single object frees the buffer.
struct Decoded {
    int length;
    unsigned char* out;
    ~Decoded() { free(out); }
    std::string text() const { return out ? std::string(reinterpret_cast<char*>(out), static_cast<size_t>(length)) : ""; }
};

Decoded decode(const std::string& text)
{
    unsigned char* out = reinterpret_cast<unsigned char*>(1); // must be overwritten
    int n = base64Decode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()), &out);
    return {n, out};
}

std::string encode(const std::string& bytes)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits that are cut into four indices of 6 bits. "foo" is 0x666F6F,
        // which splits into 25, 38, 61 and 47 and gives "Zm9v".
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
    }
    if (bytes.size() - i == 1) {
        // One byte left over fills two characters, the second padded with zero bits: "f" is 0x66,
        // giving 25 and 32, so "Zg==".
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], '=', '='};
    } else if (bytes.size() - i == 2) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
    }
    return out;
}

} // namespace

TEST(Base64, Decodes)
{
    struct Case {
        const char* text;
        std::string bytes;
    };
    const Case cases[] = {
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"Zm9v\r\nYmFy", "foobar"},   // a line break inside is skipped
        {"Zm\n9v", "foo"},
        {" Z*m-9v!", "foo"},          // so is anything outside the alphabet
        {"Zg==Zm9v", "f"},            // nothing after the first '=' is read
        {"Zm9vYmF", "foo"},           // an unpadded partial group is dropped
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (const Case& c : cases) {
        Decoded d = decode(c.text);
        EXPECT_EQ(d.text(), c.bytes) << c.text;
    }

    // The given length, not a NUL, ends the text; the NUL is skipped like any junk.
    const std::string withNul("Zm\0009v", 5);
    // An octal escape takes at most three digits, so the literal holds Z, m, NUL, 9 and v, which
    // is the length of 5 passed in.
    EXPECT_EQ(decode(withNul).text(), "foo");
}

TEST(Base64, NothingDecodedGivesNoBuffer)
{
    // A short group without padding is dropped silently, and the first '=' ends the input, so even
    // "====" is no error.
    for (const char* text : {"", "Zm9", "Z", "====", "\n\n"}) {
        Decoded d = decode(text);
        EXPECT_EQ(d.length, 0) << text;
        EXPECT_EQ(d.out, nullptr) << text;
    }
}

TEST(Base64, IncompleteGroupIsAnError)
{
    // A single character before '=' carries 6 bits, 2 short of a byte. In the last two texts a
    // complete group comes first, and its bytes are discarded as well.
    for (const char* text : {"Z===", "Zm9vY=", "Zm9vY=Zg=="}) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        Decoded d = decode(text);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(d.length, 0) << text;
        EXPECT_EQ(d.out, nullptr) << text;
        EXPECT_EQ(out, "Base64Utils: error decoding\n");
        EXPECT_EQ(err, "base64Decode: encoding incomplete: at least 2 bits missing\n");
    }
}

TEST(Base64, RoundTripsAnyBytes)
{
    std::mt19937 rng(3);
    // The fixed seed makes a failure repeatable. The sizes leave remainders 0, 1 and 2 when
    // divided by 3, so each kind of padding occurs, and 57 bytes encode to exactly one line of 76
    // characters.
    for (size_t size : {1u, 2u, 3u, 4u, 57u, 1000u, 65537u}) {
        std::string bytes(size, '\0');
        for (char& ch : bytes) {
            ch = static_cast<char>(rng());
        }
        std::string text = encode(bytes);
        EXPECT_EQ(decode(text).text(), bytes) << size;

        // Wrapped at 76 columns, as mail and property lists do.
        std::string wrapped;
        for (size_t i = 0; i < text.size(); i += 76) {
            wrapped += text.substr(i, 76) + "\n";
        }
        EXPECT_EQ(decode(wrapped).text(), bytes) << size;
    }
}
