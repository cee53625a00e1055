/*
 * Keeps Ref pointers in a malloc'ed struct and wraps it in a reference-counted array object.
 * Appending takes one retain per slot, and removal gives it back unless the caller asks otherwise.
 * Making room and storing are separate steps: the WithResize functions grow first, then call the
 * plain append, which checks the room again. The object class adds autoreleased creation,
 * range-checked reads and cloning on top of these functions.
 */
#include "foundation/Array.h"

#include "foundation/Log.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kite {

namespace {
constexpr ssize_t kDefaultCapacity = 7;
}

// Struct and slots are two allocations, so a failure of the second must free the first.
RefArray* refArrayNew(ssize_t capacity)
{
    if (capacity <= 0) {
        capacity = kDefaultCapacity;
    }
    auto* array = static_cast<RefArray*>(malloc(sizeof(RefArray)));
    if (array == nullptr) {
        log("RefArray: out of memory");
        return nullptr;
    }
    array->items = static_cast<Ref**>(calloc(static_cast<size_t>(capacity), sizeof(Ref*)));
    if (array->items == nullptr) {
        log("RefArray: out of memory");
        free(array);
        return nullptr;
    }
    array->count = 0;
    array->capacity = capacity;
    return array;
}

void refArrayFree(RefArray*& array)
{
    if (array == nullptr) {
        return;
    }
    refArrayRemoveAll(array);
    free(array->items);
    free(array);
    array = nullptr;
}

void refArrayRemoveAll(RefArray* array)
{
    // The count drops before each release so a destructor that looks at the array
    // never sees the element it is being released from.
    while (array->count > 0) {
        --array->count;
        array->items[array->count]->release();
    }
}

bool refArrayDoubleCapacity(RefArray* array)
{
    // Capacity 7 becomes 14, then 28. A capacity of 0 would stay 0, which is why refArrayNew does
    // not allow one. The realloc result is held apart because the old block stays valid, and still
    // owned, when it fails.
    const ssize_t capacity = array->capacity * 2;
    auto* items = static_cast<Ref**>(realloc(array->items, static_cast<size_t>(capacity) * sizeof(Ref*)));
    if (items == nullptr) {
        log("RefArray: out of memory growing to %lld slots", static_cast<long long>(capacity));
        return false;
    }
    array->items = items;
    array->capacity = capacity;
    return true;
}

// With capacity 7, count 6 and extra 10 the need is 16, so two doublings give 28. If the second
// fails, the first is kept.
bool refArrayEnsureExtraCapacity(RefArray* array, ssize_t extra)
{
    while (array->capacity < array->count + extra) {
        if (!refArrayDoubleCapacity(array)) {
            return false;
        }
    }
    return true;
}

ssize_t refArrayIndexOf(const RefArray* array, const Ref* object)
{
    for (ssize_t i = 0; i < array->count; ++i) {
        if (array->items[i] == object) {
            return i;
        }
    }
    return -1;
}

bool refArrayContains(const RefArray* array, const Ref* object)
{
    return refArrayIndexOf(array, object) != -1;
}

void refArrayAppend(RefArray* array, Ref* object)
{
    if (object == nullptr) {
        log("RefArray: a null object cannot be added");
        return;
    }
    if (array->count >= array->capacity) {
        log("RefArray: no room to append");
        return;
    }
    object->retain();
    array->items[array->count++] = object;
}

// A failed growth needs no check here: refArrayAppend then finds no room, logs and stores nothing.
void refArrayAppendWithResize(RefArray* array, Ref* object)
{
    refArrayEnsureExtraCapacity(array, 1);
    refArrayAppend(array, object);
}

void refArrayAppendArray(RefArray* array, const RefArray* other)
{
    // Counted up front: other may be this very array.
    const ssize_t n = other->count;
    for (ssize_t i = 0; i < n; ++i) {
        refArrayAppend(array, other->items[i]);
    }
}

// Also works when other is this same array: refArrayAppendArray reads other->items afresh on each
// pass, after any move by realloc.
void refArrayAppendArrayWithResize(RefArray* array, const RefArray* other)
{
    refArrayEnsureExtraCapacity(array, other->count);
    refArrayAppendArray(array, other);
}

// With releaseObject false the array's retain is not given back, so the caller takes it over.
void refArrayRemoveAtIndex(RefArray* array, ssize_t index, bool releaseObject)
{
    if (index < 0 || index >= array->count) {
        log("RefArray: index %lld out of range", static_cast<long long>(index));
        return;
    }
    Ref* object = array->items[index];
    --array->count;
    // Removing index 1 of 5 elements lowers count to 4 and leaves after at 3, so slots 2 to 4 move
    // down to 1 to 3.
    const ssize_t after = array->count - index;
    if (after > 0) {
        memmove(&array->items[index], &array->items[index + 1], static_cast<size_t>(after) * sizeof(Ref*));
    }
    // Released only once out of the array, in case its destructor looks at it.
    if (releaseObject && object) {
        object->release();
    }
}

// Takes out the first match only; a duplicate further on stays, with its own retain.
void refArrayRemoveObject(RefArray* array, Ref* object, bool releaseObject)
{
    const ssize_t index = refArrayIndexOf(array, object);
    if (index != -1) {
        refArrayRemoveAtIndex(array, index, releaseObject);
    }
}

__Array* __Array::createWithCapacity(ssize_t capacity)
{
    auto* array = new (std::nothrow) __Array();
    if (array && array->initWithCapacity(capacity)) {
        array->autorelease();
        return array;
    }
    delete array;
    return nullptr;
}

bool __Array::initWithCapacity(ssize_t capacity)
{
    // Does nothing on a first call, when _data is null. On a later call it drops the old elements
    // and nulls _data.
    refArrayFree(_data);
    _data = refArrayNew(capacity);
    return _data != nullptr;
}

__Array::~__Array()
{
    refArrayFree(_data);
}

void __Array::addObject(Ref* object)
{
    refArrayAppendWithResize(_data, object);
}

void __Array::addObjectsFromArray(const __Array* other)
{
    if (other) {
        refArrayAppendArrayWithResize(_data, other->_data);
    }
}

void __Array::removeObject(Ref* object, bool releaseObject)
{
    refArrayRemoveObject(_data, object, releaseObject);
}

Ref* __Array::getObjectAtIndex(ssize_t index) const
{
    if (index < 0 || index >= _data->count) {
        return nullptr;
    }
    return _data->items[index];
}

void __Array::acceptVisitor(ArrayVisitor& visitor)
{
    visitor.visit(this);
}

__Array* __Array::clone() const
{
    // Asks for at least one slot, since 0 would be turned into the default of 7.
    __Array* copy = createWithCapacity(_data->count > 1 ? _data->count : 1);
    if (copy == nullptr) {
        return nullptr;
    }
    for (ssize_t i = 0; i < _data->count; ++i) {
        Ref* element = _data->items[i];
        if (element == nullptr) {
            break;
        }
        auto* clonable = dynamic_cast<Clonable*>(element);
        if (clonable == nullptr) {
            // A skipped element leaves no gap, so indices can shift: if the second of three is not
            // Clonable, the third lands at index 1.
            continue;
        }
        if (Ref* cloned = dynamic_cast<Ref*>(clonable->clone())) {
            copy->addObject(cloned);
        }
    }
    return copy;
}

} // namespace kite
