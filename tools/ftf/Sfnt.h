/*
 * Splits a font file into a map of tables and joins such a map into a file again, with numbers
 * big-endian. The put functions append, while the set and get functions work at a position and
 * check no bounds, so a caller must know the bytes exist. readTables() copies each table out, so
 * the map does not depend on the input afterwards.
 */
#pragma once

// Reading and writing the table directory of TrueType (sfnt) files. Header-only so that the
// converter and the tests that build fixture fonts share it.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ftf {

using Bytes = std::vector<uint8_t>;

// "head" becomes 0x68656164, so comparing tags as numbers orders them by their bytes.
inline uint32_t tag(const char* four)
{
    return (uint32_t(uint8_t(four[0])) << 24) | (uint32_t(uint8_t(four[1])) << 16) |
           (uint32_t(uint8_t(four[2])) << 8) | uint32_t(uint8_t(four[3]));
}

inline void put8(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); }
inline void put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void put32(Bytes& b, uint32_t v)
{
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
inline void set16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
inline void set32(Bytes& b, size_t at, uint32_t v)
{
    set16(b, at, v >> 16);
    set16(b, at + 2, v & 0xFFFF);
}
inline uint16_t get16(const Bytes& b, size_t at) { return uint16_t((b[at] << 8) | b[at + 1]); }
inline uint32_t get32(const Bytes& b, size_t at) { return (uint32_t(get16(b, at)) << 16) | get16(b, at + 2); }

// Tables by tag, in tag order as the directory wants them.
using Tables = std::map<uint32_t, Bytes>;

// False for anything that is not a single TrueType font with a readable directory.
inline bool readTables(const Bytes& file, Tables& out)
{
    if (file.size() < 12) {
        return false;
    }
    const uint32_t version = get32(file, 0);
    if (version != 0x00010000 && version != tag("true")) {
        return false;
    }
    const uint16_t count = get16(file, 4);
    if (file.size() < 12 + 16 * size_t(count)) {
        return false;
    }
    for (uint16_t i = 0; i < count; ++i) {
        const size_t entry = 12 + 16 * size_t(i);
        const uint32_t t = get32(file, entry);
        const uint32_t offset = get32(file, entry + 8);
        const uint32_t length = get32(file, entry + 12);
        // Written as a subtraction because offset + length could wrap in 32 bits; the first test
        // keeps the subtraction from going below zero.
        if (offset > file.size() || length > file.size() - offset) {
            return false;
        }
        out[t] = Bytes(file.begin() + offset, file.begin() + offset + length);
    }
    return true;
}

// Sums big-endian 32-bit words modulo 2^32, a short tail filled with zeros: 01 02 03 04 05 gives
// 0x01020304 + 0x05000000 = 0x06020304.
inline uint32_t checksum(const Bytes& data)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k) {
            word = (word << 8) | (i + k < data.size() ? data[i + k] : 0);
        }
        sum += word;
    }
    return sum;
}

// A complete file: directory, 4-byte aligned tables, checksums and head's adjustment.
inline Bytes writeTables(Tables tables)
{
    const uint32_t headTag = tag("head");
    if (tables.count(headTag) && tables[headTag].size() >= 12) {
        // The adjustment must be 0 while the sums are taken, since it is worked out from them at
        // the end.
        set32(tables[headTag], 8, 0);
    }
    const uint16_t count = uint16_t(tables.size());
    uint16_t power = 1;
    uint16_t log2 = 0;
    // Finds the largest power of two within count: 10 tables give power 8 and log2 3, so the
    // fields are 128, 3 and 32.
    while (power * 2 <= count) {
        power *= 2;
        ++log2;
    }
    Bytes out;
    put32(out, 0x00010000);
    put16(out, count);
    put16(out, power * 16);
    put16(out, log2);
    put16(out, count * 16 - power * 16);
    size_t offset = 12 + 16 * size_t(count);
    size_t headOffset = 0;
    for (const auto& [t, data] : tables) {
        put32(out, t);
        put32(out, checksum(data));
        put32(out, uint32_t(offset));
        put32(out, uint32_t(data.size()));
        if (t == headTag) {
            headOffset = offset;
        }
        // Must round as the padding loop below does, or later offsets miss their tables: 5 bytes
        // take up 8, though the directory records 5.
        offset += (data.size() + 3) & ~size_t(3);
    }
    for (const auto& entry : tables) {
        out.insert(out.end(), entry.second.begin(), entry.second.end());
        out.resize((out.size() + 3) & ~size_t(3), 0);
    }
    if (headOffset && tables[headTag].size() >= 12) {
        // Makes the checksum of the whole file come to 0xB1B0AFBA.
        set32(out, headOffset + 8, 0xB1B0AFBAu - checksum(out));
    }
    return out;
}

} // namespace ftf
