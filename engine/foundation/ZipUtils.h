#pragma once

#include <cstdint>

#include <sys/types.h>

namespace kite {

// Unwraps zlib, gzip and KTZ data held in memory. Every buffer handed out is malloc'ed
// and belongs to the caller, who frees it.
class ZipUtils {
public:
    static bool isGZipBuffer(const unsigned char* buffer, ssize_t length);
    static bool isKTZBuffer(const unsigned char* buffer, ssize_t length);

    // Output length, or 0 with *out null on any failure or empty output. The buffer
    // may be larger than the length returned.
    static ssize_t inflateMemory(unsigned char* in, ssize_t inLength, unsigned char** out);
    static ssize_t inflateWithHint(unsigned char* in, ssize_t inLength, unsigned char** out,
                                   ssize_t outLengthHint);
    // A zlib status: 0 with *out and *outLength set, else the error and nothing handed out.
    static int inflateGrowing(unsigned char* in, ssize_t inLength, unsigned char** out,
                              ssize_t* outLength, ssize_t outLengthHint);

    // The content length from the header, or -1. An enciphered buffer is deciphered in place.
    // A declared length beyond the content is zero-filled; a length of 0 hands out no buffer.
    static ssize_t inflateKTZBuffer(unsigned char* buffer, ssize_t length, unsigned char** out);

    // The application's key for enciphered containers; until it is set they are refused.
    static void setKTZKey(uint32_t part1, uint32_t part2, uint32_t part3, uint32_t part4);
    // Deciphers words in place; does nothing while no key is set.
    static void decipherKTZ(uint32_t* data, int wordCount);
};

} // namespace kite
