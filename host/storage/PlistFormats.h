#pragma once

#include "host/app/Utf8.h"
#include "host/storage/Plist.h"

#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The three property-list readers behind plist::parse, and what they share. XML and binary go
// through libplist; the old ASCII form, which it lacks, has a reader of its own.
namespace host::plist::detail {

// Deeper nesting than this is refused rather than recursed into.
constexpr int kMaxDepth = 128;

std::optional<Value> parseXml(const char* text, size_t size);

// Text in another encoding than UTF-8, as XML marks it (UTF-16's byte-order mark or first
// characters, or the declaration's encoding), converted into `utf8`. Refused, with a
// log line naming the encoding, when that cannot be done.
enum class TextEncoding { Utf8, Converted, Refused };
TextEncoding decodeText(const char* text, size_t size, std::string& utf8);
std::optional<Value> parseBinary(const uint8_t* bytes, size_t size);
std::optional<Value> parseAscii(const char* text, size_t size);

struct LibplistFree {
    void operator()(void* node) const { plist_free(node); }
};
using LibplistTree = std::unique_ptr<void, LibplistFree>;

bool isValidUtf8(std::string_view text);

// An unsigned 64-bit integer past INT64_MAX (its text in `spelled`) as the nearest value a signed
// one holds, with a line naming the innermost dictionary key above it (null at the top), so that
// one such number does not cost the list its other entries.
Value nearestInt64(std::string_view spelled, const std::string* key);
using host::appendUtf8;

} // namespace host::plist::detail
