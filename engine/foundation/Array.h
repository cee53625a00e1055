#pragma once

#include "foundation/Ref.h"

#include <sys/types.h>

namespace kite {

// A growable C array of retained Ref pointers. Elements sit in items[0 .. count - 1]
// with no gaps, each retained once by the array. It only grows, by doubling.
struct RefArray {
    ssize_t count;
    ssize_t capacity;
    Ref** items;
};

// A capacity of 0 (or less) gives 7 slots. Null when memory runs out.
RefArray* refArrayNew(ssize_t capacity);
// Releases every element, frees the array and nulls the caller's pointer.
void refArrayFree(RefArray*& array);
void refArrayRemoveAll(RefArray* array);
// False (array unchanged) when memory runs out.
bool refArrayDoubleCapacity(RefArray* array);
bool refArrayEnsureExtraCapacity(RefArray* array, ssize_t extra);
ssize_t refArrayIndexOf(const RefArray* array, const Ref* object);
bool refArrayContains(const RefArray* array, const Ref* object);
// The caller makes room first; with no room left nothing is stored.
void refArrayAppend(RefArray* array, Ref* object);
void refArrayAppendWithResize(RefArray* array, Ref* object);
void refArrayAppendArray(RefArray* array, const RefArray* other);
void refArrayAppendArrayWithResize(RefArray* array, const RefArray* other);
// Keeps the order of the remaining elements.
void refArrayRemoveAtIndex(RefArray* array, ssize_t index, bool releaseObject = true);
void refArrayRemoveObject(RefArray* array, Ref* object, bool releaseObject = true);

class __Array;

class ArrayVisitor {
public:
    virtual ~ArrayVisitor() = default;
    virtual void visit(const __Array* array) = 0;
};

// A reference-counted, clonable array object over a RefArray.
class __Array : public Ref, public Clonable {
public:
    static __Array* createWithCapacity(ssize_t capacity);

    ~__Array() override;

    void addObject(Ref* object);
    void addObjectsFromArray(const __Array* other);
    void removeObject(Ref* object, bool releaseObject = true);

    ssize_t count() const { return _data->count; }
    // Null outside 0 .. count - 1.
    Ref* getObjectAtIndex(ssize_t index) const;
    bool containsObject(const Ref* object) const { return refArrayContains(_data, object); }

    virtual void acceptVisitor(ArrayVisitor& visitor);
    // Clones of the Clonable elements only, in order; autoreleased.
    __Array* clone() const override;

    __Array(const __Array&) = delete;
    __Array& operator=(const __Array&) = delete;

protected:
    __Array() = default;
    bool initWithCapacity(ssize_t capacity);

private:
    RefArray* _data = nullptr;
};

} // namespace kite
