#include "host/app/Log.h"
#include "host/storage/PlistFormats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace host::plist::detail {

namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kTrailerSize = 32;

// libplist 2.2 parses "bplist00" documents, but it recurses without a bound, copies a shared
// object once per reference (a few hundred bytes can expand to 2^40 objects), and refuses null
// objects and keys that are not strings. So the structure is checked here first (every offset,
// count and reference in range, no two objects overlapping, no collection inside itself, nesting
// and expansion bounded), libplist reads a copy with such objects patched, and its tree is read
// alongside the original bytes, which give what libplist drops: single-precision reals, dates to
// the full double, text without a UTF-8 form or holding a NUL, the nulls and the keys to skip.
// A keyed archiver's UID reads as the integer it holds, as plistlib's UID(n) does and as the other
// integer kinds are read, so a tree holding one can be written back.
class BinaryReader {
public:
    BinaryReader(const uint8_t* bytes, size_t size) : _bytes(bytes), _size(size) {}
    std::optional<Value> read();

private:
    bool readTrailer();
    bool readUInt(size_t at, size_t width, uint64_t& out) const;
    bool objectStart(uint64_t ref, size_t& at) const;
    bool readCount(size_t& at, uint8_t marker, uint64_t& count) const;
    uint64_t refAt(size_t at, uint64_t index) const;
    bool objectEnd(size_t at, size_t& end) const;
    bool place(size_t at);
    bool check(uint64_t ref, int depth);
    bool checkKey(uint64_t ref);
    bool checkOverlaps();
    // `key` is the innermost dictionary key above the object, null at the top.
    bool convert(plist_t node, uint64_t ref, const std::string* key, Value& out) const;
    bool convertCollection(plist_t node, size_t at, uint8_t marker, const std::string* key, Value& out) const;
    Value readUid(size_t at, uint8_t marker, const std::string* key) const;
    bool readString(size_t at, uint8_t marker, std::string& out) const;
    bool fail(const char* what) const;

    // Per-object marks while checking.
    enum : uint8_t { kOpen = 1, kValue = 2, kPatchedKey = 4, kPlaced = 8 };

    const uint8_t* _bytes;
    size_t _size;
    size_t _offsetSize = 0;
    size_t _refSize = 0;
    uint64_t _objectCount = 0;
    uint64_t _topObject = 0;
    size_t _tableOffset = 0;
    // Marks by object offset: two references to one place are one object.
    std::unordered_map<size_t, uint8_t> _marks;
    // Entries a document may still expand into; shared references cannot multiply without bound.
    uint64_t _budget = 0;
    std::vector<uint8_t> _patched;
    // Where each reachable object starts and ends.
    std::vector<std::pair<size_t, size_t>> _extents;
};

bool BinaryReader::fail(const char* what) const
{
    host::log("plist: damaged binary property list: %s", what);
    return false;
}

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
    if (_size < kHeaderSize + kTrailerSize + 2 || std::memcmp(_bytes, "bplist00", 8) != 0) {
        return fail("no bplist00 header or too short");
    }
    if (_size > UINT32_MAX) {
        return fail("over 4 GB");
    }
    const size_t trailer = _size - kTrailerSize;
    _offsetSize = _bytes[trailer + 6];
    _refSize = _bytes[trailer + 7];
    uint64_t tableOffset = 0;
    readUInt(trailer + 8, 8, _objectCount);
    readUInt(trailer + 16, 8, _topObject);
    readUInt(trailer + 24, 8, tableOffset);
    if (_offsetSize < 1 || _offsetSize > 8 || _refSize < 1 || _refSize > 8) {
        return fail("bad integer sizes in the trailer");
    }
    if (_objectCount == 0 || _topObject >= _objectCount) {
        return fail("bad object count");
    }
    if (tableOffset <= kHeaderSize || tableOffset > trailer ||
        _objectCount > (trailer - tableOffset) / _offsetSize) {
        return fail("offset table outside the data");
    }
    _tableOffset = static_cast<size_t>(tableOffset);
    _budget = 4 * (_size / _refSize) + 1024;
    return true;
}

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
    ++at;
    count = marker & 0x0F;
    if (count != 0x0F) {
        return true;
    }
    if (at >= _tableOffset || (_bytes[at] & 0xF0) != 0x10 || (_bytes[at] & 0x0F) > 3) {
        return fail("bad length");
    }
    size_t width = size_t(1) << (_bytes[at] & 0x0F);
    if (!readUInt(at + 1, width, count) || at + 1 + width > _tableOffset) {
        return fail("truncated length");
    }
    at += 1 + width;
    return true;
}

// Only called on reference lists that check() has bounded.
uint64_t BinaryReader::refAt(size_t at, uint64_t index) const
{
    uint64_t ref = 0;
    readUInt(at + static_cast<size_t>(index) * _refSize, _refSize, ref);
    return ref;
}

// Objects read from their marker alone: libplist gets a "false" in their place, since it refuses
// nulls and fill bytes and would read members of a set and references that are dropped anyway.
bool readByMarker(uint8_t marker)
{
    const uint8_t kind = marker >> 4;
    return kind == 0x0 || kind == 0x8 || kind == 0xC;
}

bool BinaryReader::objectEnd(size_t at, size_t& end) const
{
    const uint8_t marker = _bytes[at];
    const uint8_t kind = marker >> 4, low = marker & 0x0F;
    uint64_t count = 0;
    size_t width = 1; // bytes per counted element
    switch (kind) {
    case 0x1:
    case 0x2:
        end = at + 1 + (low <= 4 ? size_t(1) << low : 0);
        return true;
    case 0x3:
        end = at + 9;
        return true;
    case 0x4:
    case 0x5:
        break;
    case 0x6:
        width = 2;
        break;
    case 0x8:
        end = at + 2 + low;
        return end <= _tableOffset || fail("an object runs past the object area");
    case 0xA:
        width = _refSize;
        break;
    case 0xD:
        width = 2 * _refSize;
        break;
    default:
        end = at + 1;
        return true;
    }
    if (!readCount(at, marker, count)) {
        return false;
    }
    if (count > (_tableOffset - at) / width) {
        return fail("an object runs past the object area");
    }
    end = at + static_cast<size_t>(count) * width;
    return true;
}

// Records where a reachable object lies, once; false when its bytes run past the object area.
bool BinaryReader::place(size_t at)
{
    uint8_t& mark = _marks[at];
    if (mark & kPlaced) {
        return true;
    }
    mark |= kPlaced;
    size_t end = 0;
    if (!objectEnd(at, end)) {
        return false;
    }
    _extents.emplace_back(at, end);
    return true;
}

bool BinaryReader::check(uint64_t ref, int depth)
{
    if (depth > kMaxDepth) {
        host::log("plist: nesting deeper than %d levels", kMaxDepth);
        return false;
    }
    size_t at = 0;
    if (!objectStart(ref, at) || !place(at)) {
        return false;
    }
    uint8_t& mark = _marks[at];
    const uint8_t marker = _bytes[at];
    const uint8_t kind = marker >> 4;
    if (readByMarker(marker)) {
        if (!(mark & kPatchedKey)) {
            _patched[at] = 0x08;
        }
        return true;
    }
    if (mark & kPatchedKey) {
        return fail("an object serves as a key that is not a string and as a value");
    }
    mark |= kValue;
    // Scalars refer to nothing further.
    if (kind != 0xA && kind != 0xD) {
        return true;
    }
    if (mark & kOpen) {
        return fail("a collection contains itself");
    }
    uint64_t count = 0;
    readCount(at, marker, count);
    const uint64_t refs = kind == 0xD ? 2 * count : count;
    if (refs > _budget) {
        return fail("more entries than the data can hold");
    }
    _budget -= refs;
    mark |= kOpen;
    bool ok = true;
    for (uint64_t i = 0; ok && i < count; ++i) {
        if (kind == 0xD) {
            ok = checkKey(refAt(at, i)) && check(refAt(at, count + i), depth + 1);
        } else {
            ok = check(refAt(at, i), depth + 1);
        }
    }
    mark &= static_cast<uint8_t>(~kOpen);
    return ok;
}

// A key that is not a string reaches libplist as an empty string; its entry is skipped later.
bool BinaryReader::checkKey(uint64_t ref)
{
    size_t at = 0;
    if (!objectStart(ref, at) || !place(at)) {
        return false;
    }
    const uint8_t kind = _bytes[at] >> 4;
    if (kind == 0x5 || kind == 0x6) {
        return true;
    }
    uint8_t& mark = _marks[at];
    if (mark & kValue) {
        return fail("an object serves as a key that is not a string and as a value");
    }
    mark |= kPatchedKey;
    _patched[at] = 0x50;
    return true;
}

// A patch to one object's marker must not land inside another, which libplist would then read
// differently from these bytes.
bool BinaryReader::checkOverlaps()
{
    std::sort(_extents.begin(), _extents.end());
    for (size_t i = 1; i < _extents.size(); ++i) {
        if (_extents[i].first < _extents[i - 1].second) {
            return fail("objects overlap");
        }
    }
    return true;
}

// ASCII (0x5) or UTF-16BE (0x6) text as UTF-8; false for text with no UTF-8 form, a lone
// surrogate or a byte past ASCII in the ASCII form.
bool BinaryReader::readString(size_t at, uint8_t marker, std::string& out) const
{
    uint64_t count = 0;
    if (!readCount(at, marker, count)) {
        return false;
    }
    const bool wide = (marker >> 4) == 0x6;
    const uint64_t available = _tableOffset - at;
    if (count > (wide ? available / 2 : available)) {
        return fail("truncated string");
    }
    out.clear();
    if (!wide) {
        out.assign(reinterpret_cast<const char*>(_bytes + at), static_cast<size_t>(count));
        for (unsigned char c : out) {
            if (c >= 0x80) {
                return false;
            }
        }
        return true;
    }
    out.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t unit = (uint32_t(_bytes[at + 2 * i]) << 8) | _bytes[at + 2 * i + 1];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
            uint32_t next = (uint32_t(_bytes[at + 2 * i + 2]) << 8) | _bytes[at + 2 * i + 3];
            if (next >= 0xDC00 && next <= 0xDFFF) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        if (!appendUtf8(out, unit)) {
            return false;
        }
    }
    return true;
}

bool BinaryReader::convert(plist_t node, uint64_t ref, const std::string* key, Value& out) const
{
    size_t at = 0;
    objectStart(ref, at);
    const uint8_t marker = _bytes[at];
    const plist_type type = plist_get_node_type(node);
    switch (marker >> 4) {
    case 0x0:
        if (marker == 0x08 || marker == 0x09) {
            out = Value::makeBool(marker == 0x09);
            return true;
        }
        if (marker == 0x00 || marker == 0x0F) {
            out = Value();
            return true;
        }
        break;
    case 0x1:
        if (type == PLIST_UINT) {
            // 1, 2 and 4 bytes are unsigned, 8 signed, 16 signed too (the form values past
            // INT64_MAX take). Those past 64 bits would read back wrong: refused.
            uint64_t bits = 0;
            plist_get_uint_val(node, &bits);
            uint64_t high = 0, low = 0;
            if ((marker & 0x0F) == 4 && readUInt(at + 1, 8, high) && readUInt(at + 9, 8, low) &&
                high != (low >> 63 ? UINT64_MAX : 0)) {
                if (high == 0) {
                    out = nearestInt64(std::to_string(low), key);
                    return true;
                }
                host::log("plist: integer 0x%016llx%016llx is past the 64-bit range",
                          static_cast<unsigned long long>(high), static_cast<unsigned long long>(low));
                return false;
            }
            out = Value::makeInt(static_cast<int64_t>(bits));
            return true;
        }
        break;
    case 0x2:
        if (type == PLIST_REAL) {
            double v = 0;
            plist_get_real_val(node, &v);
            out = (marker & 0x0F) == 2 ? Value::makeFloat32(static_cast<float>(v))
                                       : Value::makeFloat64(v);
            return true;
        }
        break;
    case 0x3: {
        uint64_t bits = 0;
        if (marker == 0x33 && type == PLIST_DATE && at + 9 <= _tableOffset &&
            readUInt(at + 1, 8, bits)) {
            double seconds;
            std::memcpy(&seconds, &bits, sizeof seconds);
            out = Value::makeDate(seconds);
            return true;
        }
        break;
    }
    case 0x4:
        if (type == PLIST_DATA) {
            uint64_t length = 0;
            const auto* bytes = reinterpret_cast<const uint8_t*>(plist_get_data_ptr(node, &length));
            out = Value::makeData(bytes ? Bytes(bytes, bytes + length) : Bytes());
            return true;
        }
        break;
    case 0x5:
    case 0x6: {
        std::string text;
        if (!readString(at, marker, text)) {
            host::log("plist: a string without a UTF-8 form reads as empty");
            text.clear();
        }
        out = Value::makeString(std::move(text));
        return true;
    }
    case 0x8:
        out = readUid(at, marker, key);
        return true;
    case 0xC:
        // Sets have no counterpart either; their members are not read.
        out = Value();
        return true;
    case 0xA:
    case 0xD:
        if (type == ((marker >> 4) == 0xA ? PLIST_ARRAY : PLIST_DICT)) {
            return convertCollection(node, at, marker, key, out);
        }
        break;
    default:
        break;
    }
    return fail("libplist read an object differently");
}

// The UID's 1 to 16 big-endian bytes, unsigned.
Value BinaryReader::readUid(size_t at, uint8_t marker, const std::string* key) const
{
    const size_t width = static_cast<size_t>(marker & 0x0F) + 1;
    uint64_t high = 0, low = 0;
    if (width > 8) {
        readUInt(at + 1, width - 8, high);
    }
    readUInt(at + 1 + (width > 8 ? width - 8 : 0), std::min<size_t>(width, 8), low);
    if (high == 0 && low <= uint64_t(INT64_MAX)) {
        return Value::makeInt(static_cast<int64_t>(low));
    }
    char spelled[48];
    if (high == 0) {
        std::snprintf(spelled, sizeof spelled, "UID(%llu)", static_cast<unsigned long long>(low));
    } else {
        std::snprintf(spelled, sizeof spelled, "UID(0x%llx%016llx)", static_cast<unsigned long long>(high),
                      static_cast<unsigned long long>(low));
    }
    return nearestInt64(spelled, key);
}

bool BinaryReader::convertCollection(plist_t node, size_t at, uint8_t marker, const std::string* key,
                                     Value& out) const
{
    uint64_t count = 0;
    readCount(at, marker, count);
    if ((marker >> 4) == 0xA) {
        if (plist_array_get_size(node) != count) {
            return fail("libplist read an array differently");
        }
        // libplist finds an element by index by walking the list from its start.
        Array array(static_cast<size_t>(count));
        plist_array_iter iter = nullptr;
        plist_array_new_iter(node, &iter);
        bool ok = true;
        for (uint64_t i = 0; ok && i < count; ++i) {
            plist_t item = nullptr;
            plist_array_next_item(node, iter, &item);
            ok = item && convert(item, refAt(at, i), key, array[static_cast<size_t>(i)]);
        }
        std::free(iter);
        out = Value::makeArray(std::move(array));
        return ok;
    }
    if (plist_dict_get_size(node) != count) {
        return fail("libplist read a dictionary differently");
    }
    Dict dict;
    dict.reserve(static_cast<size_t>(count));
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    bool ok = true;
    for (uint64_t i = 0; ok && i < count; ++i) {
        plist_t item = nullptr;
        // Keys come from the original bytes; libplist asserts on a key holding a NUL.
        plist_dict_next_item(node, iter, nullptr, &item);
        size_t keyAt = 0;
        objectStart(refAt(at, i), keyAt);
        const uint8_t keyKind = _bytes[keyAt] >> 4;
        std::string name;
        const bool named = (keyKind == 0x5 || keyKind == 0x6) && readString(keyAt, _bytes[keyAt], name);
        Value value;
        ok = item && convert(item, refAt(at, count + i), named ? &name : key, value);
        if (!ok) {
            break;
        }
        if (!named) {
            host::log("plist: skipping a dictionary key that is not a UTF-8 string");
            continue;
        }
        dict.emplace_back(std::move(name), std::move(value));
    }
    std::free(iter);
    out = Value::makeDict(std::move(dict));
    return ok;
}

std::optional<Value> BinaryReader::read()
{
    if (!readTrailer()) {
        return std::nullopt;
    }
    _patched.assign(_bytes, _bytes + _size);
    if (!check(_topObject, 0) || !checkOverlaps()) {
        return std::nullopt;
    }
    plist_t parsed = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(_patched.data()),
                   static_cast<uint32_t>(_patched.size()), &parsed);
    LibplistTree tree(parsed);
    if (!tree) {
        fail("an object libplist cannot read");
        return std::nullopt;
    }
    Value root;
    if (!convert(tree.get(), _topObject, nullptr, root)) {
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
