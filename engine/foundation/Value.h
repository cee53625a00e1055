#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kite {

class Value;

using ValueVector = std::vector<Value>;
using ValueMap = std::unordered_map<std::string, Value>;
using ValueMapIntKey = std::unordered_map<int, Value>;

// A dynamically typed value: one number, flag, text or container of further values.
// Strings and containers live on the heap and are owned outright; copies are deep.
class Value {
public:
    static const Value Null;

    enum class Type : int32_t {
        NONE = 0,
        BYTE = 1,
        INTEGER = 2,
        UNSIGNED = 3,
        FLOAT = 4,
        DOUBLE = 5,
        BOOLEAN = 6,
        STRING = 7,
        VECTOR = 8,
        MAP = 9,
        INT_KEY_MAP = 10,
    };

    constexpr Value() : _field{0}, _type(Type::NONE) {}
    explicit Value(unsigned char v);
    explicit Value(int v);
    explicit Value(unsigned int v);
    explicit Value(float v);
    explicit Value(double v);
    explicit Value(bool v);
    // A null pointer gives the empty string.
    explicit Value(const char* v);
    explicit Value(const std::string& v);
    explicit Value(const ValueVector& v);
    explicit Value(const ValueMap& v);
    explicit Value(const ValueMapIntKey& v);
    Value(const Value& other);
    Value(Value&& other) noexcept;
    ~Value();

    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;

    // Numeric conversions saturate: out of range clamps to the target's limits, NaN gives 0.
    unsigned char asByte() const;
    int asInt() const;
    unsigned int asUnsignedInt() const;
    float asFloat() const;
    double asDouble() const;
    bool asBool() const;
    std::string asString() const;

    // On a value of another kind these give an empty container (and log); the non-const
    // forms then hand out a scratch container that is emptied on every such call.
    ValueVector& asValueVector();
    const ValueVector& asValueVector() const;
    ValueMap& asValueMap();
    const ValueMap& asValueMap() const;
    ValueMapIntKey& asValueMapIntKey();
    const ValueMapIntKey& asValueMapIntKey() const;

    bool isNull() const { return _type == Type::NONE; }
    Type getType() const { return _type; }

    // Diagnostic dump: a newline, then printValue at depth 0.
    std::string getDescription() const;

    // Frees a held string or container and leaves the value as none.
    void clear();
    // Switches to the given kind with an empty or zero content; a value of that kind is kept.
    void reset(Type type);

private:
    union {
        uint64_t raw; // zeroes the whole payload
        unsigned char byteVal;
        int intVal;
        unsigned int unsignedVal;
        float floatVal;
        double doubleVal;
        bool boolVal;
        std::string* strVal;
        ValueVector* vectorVal;
        ValueMap* mapVal;
        ValueMapIntKey* intKeyMapVal;
    } _field;
    Type _type;
};

// Recursive text dump of a value; containers nest by one tab per depth.
std::string printValue(const Value& v, int depth);

extern const ValueVector ValueVectorNull;
extern const ValueMap ValueMapNull;
extern const ValueMapIntKey ValueMapIntKeyNull;

} // namespace kite
