/*
 * Encodes values as binary property list objects, keeps them in a list and joins them into a
 * document. Each adding method returns the new object's index, and arrays, dictionaries and build
 * take these indexes as references. References, widths and sizes go unchecked, which is what lets
 * a test make a damaged document on purpose.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

// Builds "bplist00" documents object by object, so tests and fuzz seeds can make exactly the
// binary lists they need (including damaged ones) without a platform writer.
class BplistBuilder {
public:
    using Bytes = std::vector<uint8_t>;

    explicit BplistBuilder(int refSize = 1) : _refSize(refSize) {}

    size_t raw(Bytes encoded)
    {
        _objects.push_back(std::move(encoded));
        return _objects.size() - 1;
    }
    size_t null() { return raw({0x00}); }
    size_t boolean(bool v) { return raw({uint8_t(v ? 0x09 : 0x08)}); }
    // width 1, 2, 4, 8 or 16 bytes, big-endian
    size_t integer(int64_t v, int width = 8)
    {
        Bytes out{uint8_t(0x10 | log2(width))};
        if (width == 16) {
            // appendBE handles at most 64 bits, so a 16-byte integer is eight sign bytes followed
            // by the low eight: -1 becomes sixteen 0xFF bytes.
            out.insert(out.end(), 8, uint8_t(v < 0 ? 0xFF : 0));
            width = 8;
        }
        appendBE(out, static_cast<uint64_t>(v), width);
        return raw(out);
    }
    size_t real32(float v) { return raw(bitsOf(0x22, v)); }
    size_t real64(double v) { return raw(bitsOf(0x23, v)); }
    size_t date(double secondsSince2001) { return raw(bitsOf(0x33, secondsSince2001)); }
    size_t data(const Bytes& bytes) { return raw(counted(0x40, bytes)); }
    size_t ascii(const std::string& text) { return raw(counted(0x50, text)); }
    size_t utf16(const std::u16string& text)
    {
        // The count is in 16-bit units, not bytes, so a surrogate pair counts as two.
        Bytes out = marker(0x60, text.size());
        for (char16_t unit : text) {
            appendBE(out, unit, 2);
        }
        return raw(out);
    }
    size_t uid(uint8_t v) { return raw({0x80, v}); }
    size_t array(const std::vector<size_t>& refs) { return raw(encodeArray(refs)); }
    // Returns the bytes without adding an object, for use with replace: if raw({}) gave 0,
    // replace(0, encodeArray({0})) makes an array that holds itself.
    Bytes encodeArray(const std::vector<size_t>& refs) const
    {
        Bytes out = marker(0xA0, refs.size());
        for (size_t ref : refs) {
            appendBE(out, ref, _refSize);
        }
        return out;
    }
    size_t dict(const std::vector<std::pair<size_t, size_t>>& entries)
    {
        // The keys all come before the values: {1, 2} and {3, 4} with one-byte references give D2
        // 01 03 02 04.
        Bytes out = marker(0xD0, entries.size());
        for (const auto& entry : entries) {
            appendBE(out, entry.first, _refSize);
        }
        for (const auto& entry : entries) {
            appendBE(out, entry.second, _refSize);
        }
        return raw(out);
    }
    // Reserves a slot whose bytes are set later, for objects that refer to themselves.
    void replace(size_t ref, Bytes encoded) { _objects[ref] = std::move(encoded); }

    // Writes the header, the objects, the offset table and a 32-byte trailer. With a lone null
    // object and the default offset size, the object is at 8, the table at 9, and the document is
    // 45 bytes long. The builder is unchanged, so it can build again with another top.
    Bytes build(size_t top, int offsetSize = 4) const
    {
        Bytes out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<uint64_t> offsets;
        for (const Bytes& object : _objects) {
            offsets.push_back(out.size());
            out.insert(out.end(), object.begin(), object.end());
        }
        uint64_t tableOffset = out.size();
        for (uint64_t offset : offsets) {
            appendBE(out, offset, offsetSize);
        }
        out.insert(out.end(), 6, 0);
        out.push_back(uint8_t(offsetSize));
        out.push_back(uint8_t(_refSize));
        appendBE(out, _objects.size(), 8);
        appendBE(out, top, 8);
        appendBE(out, tableOffset, 8);
        return out;
    }

private:
    static int log2(int width) { return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : width == 8 ? 3 : 4; }
    // Bytes that do not fit the width are dropped from the high end: reference 256 at width 1 is
    // written as 0.
    static void appendBE(Bytes& out, uint64_t v, int width)
    {
        for (int i = width - 1; i >= 0; --i) {
            out.push_back(uint8_t(v >> (8 * i)));
        }
    }
    static Bytes marker(uint8_t kind, size_t count)
    {
        // Counts up to 14 fit in the low nibble; 15 there announces an integer object with the
        // real count, so 20 ASCII characters start with 5F 13 and then 20 in eight bytes.
        if (count < 15) {
            return {uint8_t(kind | count)};
        }
        Bytes out{uint8_t(kind | 0x0F), 0x13};
        appendBE(out, count, 8);
        return out;
    }
    // The marker, then the value's bits big-endian (4 bytes for a float, 8 for a double).
    template <class Real>
    static Bytes bitsOf(uint8_t kind, Real v)
    {
        using Bits = std::conditional_t<sizeof(Real) == 4, uint32_t, uint64_t>;
        Bits bits;
        std::memcpy(&bits, &v, sizeof(bits));
        Bytes out{kind};
        appendBE(out, bits, int(sizeof(bits)));
        return out;
    }
    // The marker with the count, then the bytes as they are.
    template <class Sequence>
    static Bytes counted(uint8_t kind, const Sequence& bytes)
    {
        Bytes out = marker(kind, bytes.size());
        out.insert(out.end(), bytes.begin(), bytes.end());
        return out;
    }

    // Goes into the trailer as well, so that a reader splits references at the width used to write
    // them.
    int _refSize;
    std::vector<Bytes> _objects;
};
