/*
 * Makes and reads the variant behind a property-list Value. The make functions put exactly one
 * alternative into the storage, and the accessors hand it back by testing for that alternative. An
 * accessor that meets another type answers with zero, false or an empty object instead of failing,
 * so callers who must tell "absent" from "empty" have to check the type first.
 */
#include "host/storage/Plist.h"

namespace host::plist {

namespace {
// The accessors below return references, so their fallback has to outlive the call; a temporary
// would dangle.
const std::string kEmptyString;
const Bytes kEmptyBytes;
const Array kEmptyArray;
const Dict kEmptyDict;
} // namespace

Value Value::makeBool(bool v)
{
    Value out;
    out._storage = v;
    return out;
}

Value Value::makeInt(int64_t v)
{
    Value out;
    out._storage = v;
    return out;
}

Value Value::makeFloat32(float v)
{
    Value out;
    out._storage = v;
    return out;
}

Value Value::makeFloat64(double v)
{
    Value out;
    out._storage = v;
    return out;
}

Value Value::makeString(std::string v)
{
    Value out;
    out._storage = std::move(v);
    return out;
}

Value Value::makeData(Bytes v)
{
    Value out;
    out._storage = std::move(v);
    return out;
}

Value Value::makeDate(double secondsSince2001)
{
    Value out;
    out._storage = Date{secondsSince2001};
    return out;
}

Value Value::makeArray(Array v)
{
    Value out;
    out._storage = std::move(v);
    return out;
}

Value Value::makeDict(Dict v)
{
    Value out;
    out._storage = std::move(v);
    return out;
}

bool Value::boolValue() const
{
    const bool* v = std::get_if<bool>(&_storage);
    return v ? *v : false;
}

int64_t Value::intValue() const
{
    const int64_t* v = std::get_if<int64_t>(&_storage);
    return v ? *v : 0;
}

// A float widens to double without loss. An integer is not converted: makeInt(3) reads as 0 here.
double Value::realValue() const
{
    if (const double* v = std::get_if<double>(&_storage)) {
        return *v;
    }
    if (const float* v = std::get_if<float>(&_storage)) {
        return *v;
    }
    return 0;
}

// A stored double is not narrowed; it reads as 0.
float Value::float32Value() const
{
    const float* v = std::get_if<float>(&_storage);
    return v ? *v : 0.0f;
}

double Value::dateValue() const
{
    const Date* v = std::get_if<Date>(&_storage);
    return v ? v->seconds : 0;
}

const std::string& Value::stringValue() const
{
    const std::string* v = std::get_if<std::string>(&_storage);
    return v ? *v : kEmptyString;
}

const Bytes& Value::dataValue() const
{
    const Bytes* v = std::get_if<Bytes>(&_storage);
    return v ? *v : kEmptyBytes;
}

const Array& Value::arrayValue() const
{
    const Array* v = std::get_if<Array>(&_storage);
    return v ? *v : kEmptyArray;
}

const Dict& Value::dictValue() const
{
    const Dict* v = std::get_if<Dict>(&_storage);
    return v ? *v : kEmptyDict;
}

const Value* Value::find(std::string_view key) const
{
    const Dict* dict = std::get_if<Dict>(&_storage);
    if (!dict) {
        return nullptr;
    }
    // Searched from the back, so the last of several equal keys wins.
    for (auto it = dict->rbegin(); it != dict->rend(); ++it) {
        if (it->first == key) {
            return &it->second;
        }
    }
    return nullptr;
}

// The type counts as well as the number: makeInt(1) differs from makeFloat64(1.0), and a NaN
// differs from itself.
bool Value::operator==(const Value& other) const
{
    return _storage == other._storage;
}

} // namespace host::plist
