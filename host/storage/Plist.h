#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// Property lists as the phone's services read and write them, in the host's own value model.
namespace host::plist {

enum class Type { Null, Bool, Int64, Float32, Float64, String, Data, Date, Array, Dict };

class Value;
using Array = std::vector<Value>;
// Entries in document order. The binary and text readers keep a repeated key as written, the XML
// reader one entry, in the first one's place, holding the last value; lookups see the last one.
using Dict = std::vector<std::pair<std::string, Value>>;
using Bytes = std::vector<uint8_t>;

// Seconds since 2001-01-01 00:00:00 UTC, the platform's reference date.
struct Date {
    double seconds = 0;
    bool operator==(const Date& other) const { return seconds == other.seconds; }
};

class Value {
public:
    Value() = default;

    static Value makeBool(bool v);
    static Value makeInt(int64_t v);
    static Value makeFloat32(float v);
    static Value makeFloat64(double v);
    static Value makeString(std::string v);
    static Value makeData(Bytes v);
    static Value makeDate(double secondsSince2001);
    static Value makeArray(Array v = {});
    static Value makeDict(Dict v = {});

    Type type() const { return static_cast<Type>(_storage.index()); }
    bool isNull() const { return type() == Type::Null; }

    // Readers of a kind give false, 0 or an empty object for a value of another kind.
    bool boolValue() const;
    int64_t intValue() const;
    // Either real kind, widened to double.
    double realValue() const;
    float float32Value() const;
    double dateValue() const;
    const std::string& stringValue() const;
    const Bytes& dataValue() const;
    const Array& arrayValue() const;
    const Dict& dictValue() const;

    // Mutable access, null for a value of another kind; lets converters move contents out.
    std::string* stringIf() { return std::get_if<std::string>(&_storage); }
    Bytes* dataIf() { return std::get_if<Bytes>(&_storage); }
    Array* arrayIf() { return std::get_if<Array>(&_storage); }
    Dict* dictIf() { return std::get_if<Dict>(&_storage); }

    // The entry of a dictionary (the last one for a repeated key), null when absent.
    const Value* find(std::string_view key) const;

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

private:
    // Alternatives in the order of Type.
    using Storage = std::variant<std::monostate, bool, int64_t, float, double, std::string, Bytes,
                                 Date, Array, Dict>;
    Storage _storage;
};

// Parses a property list in XML, binary ("bplist00") or old ASCII form, chosen by the content,
// never by a file name. Nothing on failure (malformed, truncated, too deep), with a log line.
std::optional<Value> parse(const void* bytes, size_t size);
// The whole file through parse(); nothing when it cannot be read.
std::optional<Value> readFile(const std::string& path);

// XML with the standard property-list DOCTYPE; a repeated key is written once, with its last
// value. False, with a log line, when the tree holds a null, which no property list can store.
bool serializeXml(const Value& root, std::string& out);
// serializeXml() written atomically (writeFileAtomically): false, with a log line, when it cannot
// be, the file left as it was.
bool writeFile(const Value& root, const std::string& path);

} // namespace host::plist
