/*
 * Stores one value of a run-time kind in a union, with _type naming the live member, so readers
 * switch on _type before touching _field. Strings and containers sit behind owning pointers;
 * clear() frees them, and both assignments pass through clear() or reset() so that an old payload
 * is released before it is overwritten. The scalar readers convert between kinds with the clamping
 * helpers at the top, while the container readers return a reference to the held container or log
 * and return an empty one. printValue() and printMap() call each other to dump nested containers.
 */
#include "foundation/Value.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <locale>
#include <sstream>

namespace kite {

// The constexpr constructor makes this constant-initialised, so initialisers of other static
// objects can already read it.
const Value Value::Null;
// The const container readers return these three by reference on a kind mismatch, so the reference
// they give never points at a temporary.
const ValueVector ValueVectorNull;
const ValueMap ValueMapNull;
const ValueMapIntKey ValueMapIntKeyNull;

namespace {

// Casting an out-of-range or NaN floating value to an integer is undefined; these clamp instead.
int saturateToInt(double d)
{
    // NaN has to be caught first: it compares false with both limits and would fall through to the
    // cast.
    if (std::isnan(d)) {
        return 0;
    }
    if (d <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    if (d >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    // The cast drops the fraction toward zero, so 3.9 gives 3 and -3.9 gives -3.
    return static_cast<int>(d);
}

unsigned int saturateToUnsigned(double d)
{
    // Everything from zero down gives 0, so only positive values reach the upper check and the
    // cast.
    if (std::isnan(d) || d <= 0.0) {
        return 0;
    }
    if (d >= static_cast<double>(UINT_MAX)) {
        return UINT_MAX;
    }
    return static_cast<unsigned int>(d);
}

// Finite doubles beyond the float range clamp to its largest finite value; infinities and NaN
// have float counterparts and pass through.
float saturateToFloat(double d)
{
    if (std::isfinite(d)) {
        // FLT_MAX is about 3.4e38, so 1e39 becomes FLT_MAX here, where a plain cast of it would be
        // undefined.
        if (d > static_cast<double>(FLT_MAX)) {
            return FLT_MAX;
        }
        if (d < -static_cast<double>(FLT_MAX)) {
            return -FLT_MAX;
        }
    }
    return static_cast<float>(d);
}

// The integer at the start of the text, as atoi reads it, clamped to the int range.
int textToInt(const std::string& text)
{
    // strtoll stops at the first character that is no digit and gives 0 when there is no number:
    // "12abc" gives 12, "abc" gives 0. It pins text too long for a long long to that type's
    // limits, so the checks below still clamp it the right way.
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < INT_MIN) {
        return INT_MIN;
    }
    if (v > INT_MAX) {
        return INT_MAX;
    }
    return static_cast<int>(v);
}

// Negative text clamps to 0 rather than wrapping around as strtoul would.
unsigned int textToUnsigned(const std::string& text)
{
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < 0) {
        return 0;
    }
    // v is not negative here, so the cast keeps its value and the comparison is made between
    // unsigned types. "4294967296" ends up as 4294967295.
    if (static_cast<unsigned long long>(v) > UINT_MAX) {
        return UINT_MAX;
    }
    return static_cast<unsigned int>(v);
}

// Formats with a fixed number of decimals, so 1.5 with 7 digits gives "1.5000000". Integers print
// without decimals whatever the digits argument is.
template <class T>
std::string toFixedText(T value, int digits)
{
    std::ostringstream stream;
    // The classic locale keeps the text independent of the global one, which could bring in a
    // decimal comma or digit grouping.
    stream.imbue(std::locale::classic());
    stream << std::fixed << std::setprecision(digits) << value;
    return stream.str();
}

// depth must not be negative: the cast to size_t would turn it into an enormous count.
void appendIndent(std::string& out, int depth)
{
    out.append(static_cast<size_t>(depth), '\t');
}

// Shared by both map kinds; keyText turns a key into its printed text. The map {"a": 1} at depth 0
// gives "{", then a tab and "a: 1", then "}", each on its own line. Entries come in the hash map's
// own order, so equal maps can print differently.
template <class Map, class KeyText>
void printMap(std::string& out, const Map& map, int depth, KeyText keyText)
{
    // A nested map follows "key: " on the same line, so its brace is moved to a fresh line. At
    // depth 0 there is nothing before it.
    if (depth >= 1) {
        out += "\n";
    }
    appendIndent(out, depth);
    out += "{\n";
    for (const auto& entry : map) {
        appendIndent(out, depth + 1);
        out += keyText(entry.first);
        out += ": ";
        // The nested text already ends in a newline, so none is added here.
        out += printValue(entry.second, depth + 1);
    }
    appendIndent(out, depth);
    out += "}\n";
}

} // namespace

// Like the constructors below, this delegates to Value() first, which zeroes the whole payload
// before the one member is written.
Value::Value(unsigned char v) : Value()
{
    _field.byteVal = v;
    _type = Type::BYTE;
}

Value::Value(int v) : Value()
{
    _field.intVal = v;
    _type = Type::INTEGER;
}

Value::Value(unsigned int v) : Value()
{
    _field.unsignedVal = v;
    _type = Type::UNSIGNED;
}

Value::Value(float v) : Value()
{
    _field.floatVal = v;
    _type = Type::FLOAT;
}

Value::Value(double v) : Value()
{
    _field.doubleVal = v;
    _type = Type::DOUBLE;
}

Value::Value(bool v) : Value()
{
    _field.boolVal = v;
    _type = Type::BOOLEAN;
}

// This overload also keeps string literals from converting to bool, which the language would
// prefer over building a std::string.
Value::Value(const char* v) : Value()
{
    // The type is set only after the allocation. If new throws, the delegated constructor has
    // already finished, so the destructor runs, and it must find kind NONE rather than a string
    // pointer that was never stored.
    _field.strVal = new std::string(v ? v : "");
    _type = Type::STRING;
}

Value::Value(const std::string& v) : Value()
{
    _field.strVal = new std::string(v);
    _type = Type::STRING;
}

// The vector's copy copies each element through Value's copy constructor, so nested containers are
// duplicated all the way down.
Value::Value(const ValueVector& v) : Value()
{
    _field.vectorVal = new ValueVector(v);
    _type = Type::VECTOR;
}

Value::Value(const ValueMap& v) : Value()
{
    _field.mapVal = new ValueMap(v);
    _field.mapVal->max_load_factor(v.max_load_factor());
    _type = Type::MAP;
}

Value::Value(const ValueMapIntKey& v) : Value()
{
    _field.intKeyMapVal = new ValueMapIntKey(v);
    _field.intKeyMapVal->max_load_factor(v.max_load_factor());
    _type = Type::INT_KEY_MAP;
}

// Starts as NONE, so the assignment sees no old payload and allocates whatever the source's kind
// needs.
Value::Value(const Value& other) : Value()
{
    *this = other;
}

// Starting as NONE gives the move assignment nothing to free; the source ends up as NONE.
Value::Value(Value&& other) noexcept : Value()
{
    *this = std::move(other);
}

Value::~Value()
{
    clear();
}

// Reuses the existing string or container when both sides have the same kind, and otherwise lets
// reset() build an empty one to assign into.
Value& Value::operator=(const Value& other)
{
    if (this == &other) {
        return *this;
    }
    // After this _type matches the source, and for heap kinds the pointer is valid, so the cases
    // below can assign through it directly.
    reset(other._type);
    switch (other._type) {
    case Type::BYTE:
        _field.byteVal = other._field.byteVal;
        break;
    case Type::INTEGER:
        _field.intVal = other._field.intVal;
        break;
    case Type::UNSIGNED:
        _field.unsignedVal = other._field.unsignedVal;
        break;
    case Type::FLOAT:
        _field.floatVal = other._field.floatVal;
        break;
    case Type::DOUBLE:
        _field.doubleVal = other._field.doubleVal;
        break;
    case Type::BOOLEAN:
        _field.boolVal = other._field.boolVal;
        break;
    case Type::STRING:
        *_field.strVal = *other._field.strVal;
        break;
    case Type::VECTOR:
        *_field.vectorVal = *other._field.vectorVal;
        break;
    case Type::MAP:
        *_field.mapVal = *other._field.mapVal;
        // Replaces the load factor that reset() gave a new map, or the one a reused map had, with
        // the source's.
        _field.mapVal->max_load_factor(other._field.mapVal->max_load_factor());
        break;
    case Type::INT_KEY_MAP:
        *_field.intKeyMapVal = *other._field.intKeyMapVal;
        _field.intKeyMapVal->max_load_factor(other._field.intKeyMapVal->max_load_factor());
        break;
    case Type::NONE:
        break;
    }
    return *this;
}

// Takes over the payload without allocating, which is what lets it be noexcept; heap objects
// change owner by pointer.
Value& Value::operator=(Value&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    clear();
    // Copying the union as a whole carries over whichever member is live, so no switch is needed.
    _field = other._field;
    _type = other._type;
    // The source must forget the pointer, or both destructors would delete the same object.
    other._field.raw = 0;
    other._type = Type::NONE;
    return *this;
}

// Deleting a container runs the destructors of its elements, which clear their own payloads in
// turn. Calling this twice is harmless, because the first call leaves kind NONE.
void Value::clear()
{
    switch (_type) {
    case Type::STRING:
        delete _field.strVal;
        break;
    case Type::VECTOR:
        delete _field.vectorVal;
        break;
    case Type::MAP:
        delete _field.mapVal;
        break;
    case Type::INT_KEY_MAP:
        delete _field.intKeyMapVal;
        break;
    default:
        break;
    }
    // reset() relies on this zero: the scalar kinds get their initial 0 or false from it without a
    // case of their own.
    _field.raw = 0;
    _type = Type::NONE;
}

void Value::reset(Type type)
{
    // An integer 7 reset to INTEGER stays 7, while reset to FLOAT it becomes 0.0f. Callers that
    // need an empty container of the same kind must clear() first.
    if (_type == type) {
        return;
    }
    clear();
    switch (type) {
    case Type::STRING:
        _field.strVal = new std::string();
        break;
    case Type::VECTOR:
        _field.vectorVal = new ValueVector();
        break;
    case Type::MAP:
        _field.mapVal = new ValueMap();
        _field.mapVal->max_load_factor(1.0f);
        break;
    case Type::INT_KEY_MAP:
        _field.intKeyMapVal = new ValueMapIntKey();
        _field.intKeyMapVal->max_load_factor(1.0f);
        break;
    default:
        break;
    }
    // Set last, so a throwing allocation above leaves a consistent NONE value.
    _type = type;
}

unsigned char Value::asByte() const
{
    // Integers keep their low 8 bits; floating values saturate to int first.
    switch (_type) {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        return static_cast<unsigned char>(_field.intVal);
    case Type::UNSIGNED:
        return static_cast<unsigned char>(_field.unsignedVal);
    case Type::FLOAT:
        // 300.7 first becomes the int 300, whose low 8 bits are 44.
        return static_cast<unsigned char>(saturateToInt(_field.floatVal));
    case Type::DOUBLE:
        return static_cast<unsigned char>(saturateToInt(_field.doubleVal));
    case Type::BOOLEAN:
        return _field.boolVal ? 1 : 0;
    case Type::STRING:
        return static_cast<unsigned char>(textToInt(*_field.strVal));
    default:
        return 0;
    }
}

int Value::asInt() const
{
    switch (_type) {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        return _field.intVal;
    case Type::UNSIGNED:
        return static_cast<int>(_field.unsignedVal);
    case Type::FLOAT:
        return saturateToInt(_field.floatVal);
    // A double of 1e20 gives 2147483647 and NaN gives 0.
    case Type::DOUBLE:
        return saturateToInt(_field.doubleVal);
    case Type::BOOLEAN:
        return _field.boolVal ? 1 : 0;
    case Type::STRING:
        return textToInt(*_field.strVal);
    // Containers and the NONE kind have no numeric reading and give 0.
    default:
        return 0;
    }
}

unsigned int Value::asUnsignedInt() const
{
    switch (_type) {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        return static_cast<unsigned int>(_field.intVal);
    case Type::UNSIGNED:
        return _field.unsignedVal;
    // -2.5 gives 0 and 5e9 gives 4294967295, where a direct cast would be undefined.
    case Type::FLOAT:
        return saturateToUnsigned(_field.floatVal);
    case Type::DOUBLE:
        return saturateToUnsigned(_field.doubleVal);
    case Type::BOOLEAN:
        return _field.boolVal ? 1u : 0u;
    case Type::STRING:
        return textToUnsigned(*_field.strVal);
    default:
        return 0;
    }
}

float Value::asFloat() const
{
    switch (_type) {
    case Type::BYTE:
        return static_cast<float>(_field.byteVal);
    // A float holds integers exactly only up to 2^24, so 16777217 comes back as 16777216.
    case Type::INTEGER:
        return static_cast<float>(_field.intVal);
    case Type::UNSIGNED:
        return static_cast<float>(_field.unsignedVal);
    case Type::FLOAT:
        return _field.floatVal;
    case Type::DOUBLE:
        return saturateToFloat(_field.doubleVal);
    case Type::BOOLEAN:
        return _field.boolVal ? 1.0f : 0.0f;
    // The text is read as a double and then narrowed, so a parsed 1e39 clamps to FLT_MAX.
    case Type::STRING:
        return saturateToFloat(utils::atof(_field.strVal->c_str()));
    default:
        return 0.0f;
    }
}

double Value::asDouble() const
{
    switch (_type) {
    case Type::BYTE:
        return static_cast<double>(_field.byteVal);
    case Type::INTEGER:
        return static_cast<double>(_field.intVal);
    case Type::UNSIGNED:
        return static_cast<double>(_field.unsignedVal);
    case Type::FLOAT:
        return static_cast<double>(_field.floatVal);
    case Type::DOUBLE:
        return _field.doubleVal;
    case Type::BOOLEAN:
        return _field.boolVal ? 1.0 : 0.0;
    case Type::STRING:
        return utils::atof(_field.strVal->c_str());
    default:
        return 0.0;
    }
}

bool Value::asBool() const
{
    switch (_type) {
    case Type::BYTE:
        return _field.byteVal != 0;
    case Type::INTEGER:
        return _field.intVal != 0;
    case Type::UNSIGNED:
        return _field.unsignedVal != 0;
    case Type::FLOAT:
        return _field.floatVal != 0.0f;
    case Type::DOUBLE:
        return _field.doubleVal != 0.0;
    case Type::BOOLEAN:
        return _field.boolVal;
    case Type::STRING:
        // Just the exact texts "0" and "false" are false. The comparison is case-sensitive and not
        // numeric, so "False", "0.0" and the empty text are all true.
        return !(*_field.strVal == "0" || *_field.strVal == "false");
    default:
        return false;
    }
}

std::string Value::asString() const
{
    switch (_type) {
    case Type::BYTE:
        // A byte becomes the single character with that code, not its decimal digits: 65 gives
        // "A".
        return std::string(1, static_cast<char>(_field.byteVal));
    case Type::INTEGER:
        return toFixedText(_field.intVal, 0);
    case Type::UNSIGNED:
        return toFixedText(_field.unsignedVal, 0);
    case Type::FLOAT:
        // 0.5f gives "0.5000000"; trailing zeros are kept.
        return toFixedText(_field.floatVal, 7);
    case Type::DOUBLE:
        return toFixedText(_field.doubleVal, 16);
    case Type::BOOLEAN:
        return _field.boolVal ? "true" : "false";
    case Type::STRING:
        return *_field.strVal;
    default:
        return std::string();
    }
}

// The reference points into this value and dies when clear(), a move from it or a change of kind
// frees the vector.
ValueVector& Value::asValueVector()
{
    if (_type == Type::VECTOR) {
        return *_field.vectorVal;
    }
    log("Value::asValueVector: the value is not a vector (type %d)", static_cast<int>(_type));
    // One scratch per thread, shared by all values on it. What a caller writes into it never
    // reaches this value and is gone after the next mismatched call, which also empties references
    // handed out earlier.
    static thread_local ValueVector scratch;
    scratch.clear();
    return scratch;
}

const ValueVector& Value::asValueVector() const
{
    if (_type == Type::VECTOR) {
        return *_field.vectorVal;
    }
    log("Value::asValueVector: the value is not a vector (type %d)", static_cast<int>(_type));
    // The shared constant can be returned without a scratch, since callers cannot write through a
    // const reference.
    return ValueVectorNull;
}

ValueMap& Value::asValueMap()
{
    if (_type == Type::MAP) {
        return *_field.mapVal;
    }
    log("Value::asValueMap: the value is not a map (type %d)", static_cast<int>(_type));
    static thread_local ValueMap scratch;
    scratch.clear();
    return scratch;
}

const ValueMap& Value::asValueMap() const
{
    if (_type == Type::MAP) {
        return *_field.mapVal;
    }
    log("Value::asValueMap: the value is not a map (type %d)", static_cast<int>(_type));
    return ValueMapNull;
}

// A string-keyed map is a different kind and counts as a mismatch here, even when its keys are
// digits.
ValueMapIntKey& Value::asValueMapIntKey()
{
    if (_type == Type::INT_KEY_MAP) {
        return *_field.intKeyMapVal;
    }
    log("Value::asValueMapIntKey: the value is not an integer-keyed map (type %d)",
        static_cast<int>(_type));
    static thread_local ValueMapIntKey scratch;
    scratch.clear();
    return scratch;
}

const ValueMapIntKey& Value::asValueMapIntKey() const
{
    if (_type == Type::INT_KEY_MAP) {
        return *_field.intKeyMapVal;
    }
    log("Value::asValueMapIntKey: the value is not an integer-keyed map (type %d)",
        static_cast<int>(_type));
    return ValueMapIntKeyNull;
}

// The integer 5 gives a newline, "5" and another newline.
std::string Value::getDescription() const
{
    return "\n" + printValue(*this, 0);
}

// Each result ends in a newline, which callers printing elements rely on. Recursion goes one level
// per nested container, with depth counting the tabs.
std::string printValue(const Value& v, int depth)
{
    std::string out;
    switch (v.getType()) {
    case Value::Type::VECTOR: {
        if (depth >= 1) {
            out += "\n";
        }
        appendIndent(out, depth);
        out += "[\n";
        int index = 0;
        // Elements are labelled with their index from 0, so a vector of 7 and 8 prints "0: 7" and
        // "1: 8", each one tab deeper than the brackets.
        for (const Value& element : v.asValueVector()) {
            appendIndent(out, depth + 1);
            out += std::to_string(index++);
            out += ": ";
            out += printValue(element, depth + 1);
        }
        appendIndent(out, depth);
        out += "]\n";
        break;
    }
    case Value::Type::MAP:
        printMap(out, v.asValueMap(), depth, [](const std::string& key) { return key; });
        break;
    case Value::Type::INT_KEY_MAP:
        printMap(out, v.asValueMapIntKey(), depth, [](int key) { return std::to_string(key); });
        break;
    default:
        // Scalars get no indent, because they follow their label on the same line; a NONE value
        // prints as an empty line.
        out = v.asString() + "\n";
        break;
    }
    return out;
}

} // namespace kite
