/*
 * Turns the bytes of a binary property list into a Value tree. The trailer is read first, because
 * it gives the integer widths, the object count and the place of the offset table on which all
 * later steps depend. From the top object, each reference is looked up in that table, and the
 * marker byte found there selects a scalar, array or dictionary reader; collections recurse.
 * Damage anywhere along the way is logged and fails the whole parse, while some unsupported
 * content is replaced or skipped.
 */
#include "host/Log.h"
#include "host/PlistFormats.h"

#include <cstring>

namespace host::plist::detail {

namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kTrailerSize = 32;

// Reads a "bplist00" document: objects after the header, an offset table, then the trailer.
// Every offset, length and reference is checked against the data before it is followed.
class BinaryReader {
public:
    BinaryReader(const uint8_t* bytes, size_t size) : _bytes(bytes), _size(size) {}
    std::optional<Value> read();

private:
    bool readTrailer();
    bool readUInt(size_t at, size_t width, uint64_t& out) const;
    bool objectStart(uint64_t ref, size_t& at) const;
    bool readCount(size_t& at, uint8_t marker, uint64_t& count) const;
    bool readObject(uint64_t ref, int depth, Value& out);
    bool readScalar(size_t at, uint8_t marker, Value& out);
    bool readNumber(size_t at, uint8_t marker, Value& out);
    bool readString(size_t at, uint8_t marker, Value& out, bool& hasUtf8);
    bool readArray(size_t at, uint8_t marker, int depth, Value& out);
    bool readDict(size_t at, uint8_t marker, int depth, Value& out);
    bool fail(const char* what) const;

    // Borrowed from the caller, so the bytes must outlive the reader.
    const uint8_t* _bytes;
    size_t _size;
    // Widths in bytes, 1 to 8 once readTrailer has passed: the first for offset table entries, the
    // second for references inside collections.
    size_t _offsetSize = 0;
    size_t _refSize = 0;
    uint64_t _objectCount = 0;
    uint64_t _topObject = 0;
    // Also the end of the object area; payloads are checked against this and not against _size, so
    // none can run into the table.
    size_t _tableOffset = 0;
    // Collections being read, so that one containing itself is refused.
    std::vector<bool> _open;
    // Entries a document may still expand into; shared references cannot multiply without bound.
    uint64_t _budget = 0;
};

// Returns false so that callers can log and leave in one statement.
bool BinaryReader::fail(const char* what) const
{
    host::log("plist: damaged binary property list: %s", what);
    return false;
}

// Reads a big-endian integer of 1 to 8 bytes, so 01 00 gives 256. The size test subtracts instead
// of adding, so a huge offset cannot wrap round and pass. It guards only the end of the data;
// keeping out of the offset table is up to the caller.
bool BinaryReader::readUInt(size_t at, size_t width, uint64_t& out) const
{
    if (width == 0 || width > 8 || at > _size || _size - at < width) {
        return false;
    }
    out = 0;
    for (size_t i = 0; i < width; ++i) {
        out = (out << 8) | _bytes[at + i];
    }
    return true;
}

bool BinaryReader::readTrailer()
{
    // The 2 stands for the least a document can hold between header and trailer: one object byte
    // and one table byte.
    if (_size < kHeaderSize + kTrailerSize + 2 || std::memcmp(_bytes, "bplist00", 8) != 0) {
        return fail("no bplist00 header or too short");
    }
    const size_t trailer = _size - kTrailerSize;
    _offsetSize = _bytes[trailer + 6];
    _refSize = _bytes[trailer + 7];
    uint64_t tableOffset = 0;
    // These results need no test, as the length check above guarantees a full trailer.
    readUInt(trailer + 8, 8, _objectCount);
    readUInt(trailer + 16, 8, _topObject);
    readUInt(trailer + 24, 8, tableOffset);
    if (_offsetSize < 1 || _offsetSize > 8 || _refSize < 1 || _refSize > 8) {
        return fail("bad integer sizes in the trailer");
    }
    if (_objectCount == 0 || _topObject >= _objectCount) {
        return fail("bad object count");
    }
    // The division keeps a huge object count from overflowing a product. With 100 bytes before the
    // trailer and 2-byte offsets, at most 50 objects fit.
    if (tableOffset <= kHeaderSize || tableOffset > trailer ||
        _objectCount > (trailer - tableOffset) / _offsetSize) {
        return fail("offset table outside the data");
    }
    _tableOffset = static_cast<size_t>(tableOffset);
    // Sized only after the count is known to fit the data, so a false count cannot force a large
    // allocation.
    _open.assign(static_cast<size_t>(_objectCount), false);
    // Each array slot costs one and each dictionary entry two. A 1000-byte document with 1-byte
    // references starts with 4 * 1000 + 1024 = 5024.
    _budget = 4 * (_size / _refSize) + 1024;
    return true;
}

// Turns a reference into the position of its marker byte. On success that position lies between
// the header and the table, so callers may read the byte without another test.
bool BinaryReader::objectStart(uint64_t ref, size_t& at) const
{
    uint64_t offset = 0;
    if (ref >= _objectCount ||
        !readUInt(_tableOffset + static_cast<size_t>(ref) * _offsetSize, _offsetSize, offset)) {
        return fail("object reference out of range");
    }
    if (offset < kHeaderSize || offset >= _tableOffset) {
        return fail("object offset outside the object area");
    }
    at = static_cast<size_t>(offset);
    return true;
}

// The element or byte count of a marker: its low nibble, or an integer object after it.
bool BinaryReader::readCount(size_t& at, uint8_t marker, uint64_t& count) const
{
    // From here the position is past the marker, and on success it ends at the first payload byte,
    // never beyond _tableOffset. Callers rely on that when they subtract it from _tableOffset.
    ++at;
    count = marker & 0x0F;
    if (count != 0x0F) {
        return true;
    }
    if (at >= _tableOffset || (_bytes[at] & 0xF0) != 0x10 || (_bytes[at] & 0x0F) > 3) {
        return fail("bad length");
    }
    // The integer's low nibble is a power of two. In 5F 10 14 the marker says the length follows,
    // 10 means one byte, and the count is 20.
    size_t width = size_t(1) << (_bytes[at] & 0x0F);
    if (!readUInt(at + 1, width, count) || at + 1 + width > _tableOffset) {
        return fail("truncated length");
    }
    at += 1 + width;
    return true;
}

// Reads the object behind a reference, with depth counting from 0 at the top object. The value is
// usable only when this returns true.
bool BinaryReader::readObject(uint64_t ref, int depth, Value& out)
{
    if (depth > kMaxDepth) {
        host::log("plist: nesting deeper than %d levels", kMaxDepth);
        return false;
    }
    size_t at = 0;
    if (!objectStart(ref, at)) {
        return false;
    }
    const uint8_t marker = _bytes[at];
    const uint8_t kind = marker >> 4;
    if (kind != 0xA && kind != 0xD) {
        return readScalar(at, marker, out);
    }
    if (_open[ref]) {
        return fail("a collection contains itself");
    }
    // Set only while the collection's members are read. Two siblings may thus refer to the same
    // array, which is read afresh for each, but a reference back to an open ancestor is refused.
    _open[ref] = true;
    bool ok = kind == 0xA ? readArray(at, marker, depth, out) : readDict(at, marker, depth, out);
    _open[ref] = false;
    return ok;
}

// Handles every marker except arrays and dictionaries. The position still points at the marker,
// because readCount and readNumber step over it themselves.
bool BinaryReader::readScalar(size_t at, uint8_t marker, Value& out)
{
    switch (marker >> 4) {
    case 0x0:
        if (marker == 0x08 || marker == 0x09) {
            out = Value::makeBool(marker == 0x09);
        } else if (marker == 0x00 || marker == 0x0F) {
            out = Value();
        } else {
            return fail("unknown marker");
        }
        return true;
    case 0x1:
    case 0x2:
    case 0x3:
        return readNumber(at, marker, out);
    case 0x4: {
        uint64_t length = 0;
        if (!readCount(at, marker, length)) {
            return false;
        }
        if (length > _tableOffset - at) {
            return fail("truncated data");
        }
        out = Value::makeData(Bytes(_bytes + at, _bytes + at + length));
        return true;
    }
    case 0x5:
    case 0x6: {
        bool hasUtf8 = true;
        if (!readString(at, marker, out, hasUtf8)) {
            return false;
        }
        // Unlike damage, this does not fail the document; a dictionary key with the same problem
        // is dropped by readDict instead.
        if (!hasUtf8) {
            host::log("plist: a string without a UTF-8 form reads as empty");
        }
        return true;
    }
    case 0x8:
        // Keyed-archiver references have no counterpart here.
        out = Value();
        return true;
    case 0xC:
        // Sets have no counterpart either; their members are not read.
        out = Value();
        return true;
    default:
        return fail("unknown marker");
    }
}

// Integers (0x1), reals (0x2) and dates (0x33), big-endian after the marker.
bool BinaryReader::readNumber(size_t at, uint8_t marker, Value& out)
{
    const uint8_t low = marker & 0x0F;
    uint64_t bits = 0;
    if ((marker >> 4) == 0x1) {
        // 1, 2 and 4 bytes are unsigned, 8 signed; of 16 bytes the low 8 carry the value.
        if (low > 4) {
            return fail("bad integer size");
        }
        size_t width = size_t(1) << low;
        // A 16-byte integer skips its high half: marker 14 gives width 16, and the 8 bytes read
        // start at offset 9 from the marker.
        size_t skip = width == 16 ? 8 : 0;
        if (at + 1 + width > _tableOffset || !readUInt(at + 1 + skip, width - skip, bits)) {
            return fail("truncated integer");
        }
        out = Value::makeInt(static_cast<int64_t>(bits));
        return true;
    }
    const bool date = (marker >> 4) == 0x3;
    // Dates exist only as marker 33, an 8-byte real; plain reals are 22 for 4 bytes and 23 for 8.
    if (date ? marker != 0x33 : (low != 2 && low != 3)) {
        return fail("bad real size");
    }
    size_t width = date ? 8 : size_t(1) << low;
    if (at + 1 + width > _tableOffset || !readUInt(at + 1, width, bits)) {
        return fail("truncated real");
    }
    if (width == 4) {
        // The bytes are already in host order as an integer, so copying the bits yields the
        // floating-point value.
        uint32_t narrow = static_cast<uint32_t>(bits);
        float f;
        std::memcpy(&f, &narrow, sizeof f);
        out = Value::makeFloat32(f);
        return true;
    }
    double d;
    std::memcpy(&d, &bits, sizeof d);
    out = date ? Value::makeDate(d) : Value::makeFloat64(d);
    return true;
}

// ASCII (0x5) or UTF-16BE (0x6) text as UTF-8. Text with no UTF-8 form, a lone surrogate or a
// byte past ASCII in the ASCII form, gives the empty string and clears hasUtf8.
bool BinaryReader::readString(size_t at, uint8_t marker, Value& out, bool& hasUtf8)
{
    uint64_t count = 0;
    if (!readCount(at, marker, count)) {
        return false;
    }
    // For wide text the count is in 16-bit units, not bytes. Halving the available bytes avoids
    // doubling a count that might overflow.
    const bool wide = (marker >> 4) == 0x6;
    const uint64_t available = _tableOffset - at;
    if (count > (wide ? available / 2 : available)) {
        return fail("truncated string");
    }
    std::string text;
    if (!wide) {
        text.assign(reinterpret_cast<const char*>(_bytes + at), static_cast<size_t>(count));
        for (unsigned char c : text) {
            // Only ever cleared, never set, so the caller has to pass it in as true; the wide loop
            // would not even start otherwise.
            hasUtf8 = hasUtf8 && c < 0x80;
        }
    } else {
        text.reserve(static_cast<size_t>(count));
        for (uint64_t i = 0; i < count && hasUtf8; ++i) {
            uint32_t unit = (uint32_t(_bytes[at + 2 * i]) << 8) | _bytes[at + 2 * i + 1];
            // A high surrogate joins with the low one after it: D83D DE00 gives 10000 + (3D << 10)
            // + 200 = 1F600, all in hex. An unpaired one goes to appendUtf8 as it is, whose result
            // then decides hasUtf8.
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
                uint32_t next = (uint32_t(_bytes[at + 2 * i + 2]) << 8) | _bytes[at + 2 * i + 3];
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                    ++i;
                }
            }
            hasUtf8 = appendUtf8(text, unit);
        }
    }
    if (!hasUtf8) {
        text.clear();
    }
    out = Value::makeString(std::move(text));
    return true;
}

bool BinaryReader::readArray(size_t at, uint8_t marker, int depth, Value& out)
{
    uint64_t count = 0;
    if (!readCount(at, marker, count)) {
        return false;
    }
    // The references must fit before the table, which also bounds the allocation below.
    if (count > (_tableOffset - at) / _refSize) {
        return fail("truncated array");
    }
    if (count > _budget) {
        return fail("more entries than the data can hold");
    }
    // Charged before the members are read, so nested collections draw on what is left.
    _budget -= count;
    Array array(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t ref = 0;
        readUInt(at + static_cast<size_t>(i) * _refSize, _refSize, ref);
        if (!readObject(ref, depth + 1, array[static_cast<size_t>(i)])) {
            return false;
        }
    }
    out = Value::makeArray(std::move(array));
    return true;
}

// All key references come first, then all value references. With 3 entries of 2-byte references,
// the keys lie at 0, 2 and 4 and the values start at 6.
bool BinaryReader::readDict(size_t at, uint8_t marker, int depth, Value& out)
{
    uint64_t count = 0;
    if (!readCount(at, marker, count)) {
        return false;
    }
    if (count > (_tableOffset - at) / _refSize / 2) {
        return fail("truncated dictionary");
    }
    if (2 * count > _budget) {
        return fail("more entries than the data can hold");
    }
    _budget -= 2 * count;
    Dict dict;
    dict.reserve(static_cast<size_t>(count));
    const size_t valuesAt = at + static_cast<size_t>(count) * _refSize;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t keyRef = 0, valueRef = 0;
        readUInt(at + static_cast<size_t>(i) * _refSize, _refSize, keyRef);
        readUInt(valuesAt + static_cast<size_t>(i) * _refSize, _refSize, valueRef);
        Value key, value;
        bool keyHasUtf8 = true;
        size_t keyAt = 0;
        // Keys bypass readObject, so a collection used as a key is not expanded.
        if (!objectStart(keyRef, keyAt)) {
            return false;
        }
        uint8_t keyKind = _bytes[keyAt] >> 4;
        bool stringKey = keyKind == 0x5 || keyKind == 0x6;
        if (stringKey && !readString(keyAt, _bytes[keyAt], key, keyHasUtf8)) {
            return false;
        }
        // The value is read even if its key will be skipped, so damage inside it still fails the
        // document.
        if (!readObject(valueRef, depth + 1, value)) {
            return false;
        }
        if (!stringKey || !keyHasUtf8) {
            host::log("plist: skipping a dictionary key that is not a UTF-8 string");
            continue;
        }
        // Entries keep the order of the file, and a repeated key is not looked for here.
        dict.emplace_back(std::move(*key.stringIf()), std::move(value));
    }
    out = Value::makeDict(std::move(dict));
    return true;
}

// The trailer has to come first: every other method uses the fields it fills.
std::optional<Value> BinaryReader::read()
{
    if (!readTrailer()) {
        return std::nullopt;
    }
    Value root;
    if (!readObject(_topObject, 0, root)) {
        return std::nullopt;
    }
    return root;
}

} // namespace

std::optional<Value> parseBinary(const uint8_t* bytes, size_t size)
{
    return BinaryReader(bytes, size).read();
}

} // namespace host::plist::detail
