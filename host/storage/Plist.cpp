/*
 * Picks the reader for a property list by its first bytes and passes files in and out whole. Bytes
 * that open as binary go straight to that reader; the rest is brought to UTF-8 first, then handled
 * as XML or, failing its opening marks, as the old text form. Reading a file ends in the same
 * parse, while writing builds the full XML before the disk is touched. The detail helpers serve
 * the format readers: a strict UTF-8 check and the fallback for integers too large to store.
 */
#include "host/storage/Plist.h"

#include "host/app/Log.h"
#include "host/storage/FileManager.h"
#include "host/storage/PlistFormats.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host::plist {

namespace detail {

// Decodes each sequence to its code point and checks that. E2 82 AC gives 0x02, then 0x82, then
// 0x20AC, which passes; ED A0 80 gives 0xD800, a surrogate, and fails. Empty text is valid.
bool isValidUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        uint32_t cp;
        // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte counts too: with extra 2, three bytes must remain, or p[i] would read past
        // the end.
        if (end - p <= extra) {
            return false;
        }
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        p += extra + 1;
    }
    return true;
}

// Gives INT64_MAX whatever the spelling says, so callers must first know the number is too large.
// A null key means no dictionary key lies above the value.
Value nearestInt64(std::string_view spelled, const std::string* key)
{
    const std::string where = key ? "under \"" + printableText(*key) + "\"" : std::string("at the top");
    // A string_view need not end in a NUL, hence the explicit length.
    host::log("plist: integer %.*s %s is past the signed 64-bit range; read as %lld",
              static_cast<int>(spelled.size()), spelled.data(), where.c_str(), static_cast<long long>(INT64_MAX));
    return Value::makeInt(INT64_MAX);
}

} // namespace detail

namespace {

bool startsWith(const char* p, const char* end, const char* prefix)
{
    size_t n = std::strlen(prefix);
    return static_cast<size_t>(end - p) >= n && std::memcmp(p, prefix, n) == 0;
}

} // namespace

std::optional<Value> parse(const void* bytes, size_t size)
{
    if (!bytes || size == 0) {
        host::log("plist: no data to parse");
        return std::nullopt;
    }
    const char* begin = static_cast<const char*>(bytes);
    const char* end = begin + size;
    // Tested before any text decoding, which must not alter binary data.
    if (startsWith(begin, end, "bplist")) {
        return detail::parseBinary(static_cast<const uint8_t*>(bytes), size);
    }
    std::string decoded;
    switch (detail::decodeText(begin, size, decoded)) {
    case detail::TextEncoding::Refused:
        return std::nullopt;
    case detail::TextEncoding::Converted:
        // These pointers now lead into decoded, which has to live until the reader returns.
        begin = decoded.data();
        end = begin + decoded.size();
        break;
    case detail::TextEncoding::Utf8:
        break;
    }
    const char* p = begin;
    if (startsWith(p, end, "\xEF\xBB\xBF")) {
        p += 3;
    }
    // Leading blanks would otherwise hide the XML marks and send the document to the text reader.
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) {
        ++p;
    }
    if (startsWith(p, end, "<?xml") || startsWith(p, end, "<plist") ||
        startsWith(p, end, "<!DOCTYPE")) {
        return detail::parseXml(p, static_cast<size_t>(end - p));
    }
    return detail::parseAscii(p, static_cast<size_t>(end - p));
}

std::optional<Value> readFile(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        host::log("plist: cannot open %s: %s", path.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    std::string contents;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        contents.append(chunk, got);
    }
    // fread gives 0 at the end and on an error alike; only ferror tells them apart, and it must be
    // asked before fclose.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        host::log("plist: cannot read %s", path.c_str());
        return std::nullopt;
    }
    return parse(contents.data(), contents.size());
}

bool writeFile(const Value& root, const std::string& path)
{
    std::string xml;
    // A tree that cannot be serialized returns here, with the old file untouched.
    if (!serializeXml(root, xml)) {
        return false;
    }
    host::Error error;
    if (!host::writeFileAtomically(path, xml, &error)) {
        host::log("plist: cannot write %s: %s", path.c_str(), error.description.c_str());
        return false;
    }
    return true;
}

} // namespace host::plist
