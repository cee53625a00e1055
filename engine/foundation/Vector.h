/*
 * Wraps std::vector for reference-counted pointers, pairing each stored slot with one retain() and
 * giving it back with release() when the slot goes. An object stored twice is therefore retained
 * twice. Moves, swaps and reordering only shuffle pointers and leave the counts alone. Elements
 * must not be null, since the container calls retain() and release() on them unchecked;
 * forEachHeldMember() at the end works on plain vectors of pointers and does skip nulls.
 */
#pragma once

#include "foundation/Ref.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include <sys/types.h>

namespace kite {

// A growable array that holds one reference on each element.
template <class T>
class Vector {
public:
    // The pointed-to class must be fully defined where Vector is instantiated: a pointer to a
    // merely declared class does not convert to Ref*, and this fails.
    static_assert(std::is_convertible<T, Ref*>::value, "Vector holds Ref-derived pointers only");

    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;
    using reverse_iterator = typename std::vector<T>::reverse_iterator;
    using const_reverse_iterator = typename std::vector<T>::const_reverse_iterator;

    Vector() = default;
    // Reserves room only; the size stays 0, so at() is not yet usable.
    explicit Vector(ssize_t capacity) { reserve(capacity); }
    Vector(std::initializer_list<T> list)
    {
        for (T obj : list) {
            pushBack(obj);
        }
    }
    ~Vector() { clear(); }

    // Copying the pointers takes no references, so one is added per slot afterwards.
    Vector(const Vector& other) : _data(other._data) { addRefForAllObjects(); }
    // The references travel with the pointers and the source is left empty, so no count changes.
    Vector(Vector&& other) noexcept { _data.swap(other._data); }
    Vector& operator=(const Vector& other)
    {
        if (this != &other) {
            // Retain first so an element shared by both survives.
            for (T obj : other._data) {
                obj->retain();
            }
            // Drops the old elements' references. One held by both sides keeps the reference just
            // taken for it.
            clear();
            // These slots are already paid for by the retains above, so none are taken here.
            _data = other._data;
        }
        return *this;
    }
    Vector& operator=(Vector&& other) noexcept
    {
        if (this != &other) {
            // Releases the old elements now instead of handing them to the source, which ends up
            // empty.
            clear();
            _data.swap(other._data);
        }
        return *this;
    }

    iterator begin() { return _data.begin(); }
    const_iterator begin() const { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator end() const { return _data.end(); }
    const_iterator cbegin() const { return _data.cbegin(); }
    const_iterator cend() const { return _data.cend(); }
    reverse_iterator rbegin() { return _data.rbegin(); }
    const_reverse_iterator rbegin() const { return _data.rbegin(); }
    reverse_iterator rend() { return _data.rend(); }
    const_reverse_iterator rend() const { return _data.rend(); }

    // A negative n turns into a huge size_t, for which std::vector throws std::length_error.
    void reserve(ssize_t n) { _data.reserve(static_cast<size_t>(n)); }
    ssize_t capacity() const { return static_cast<ssize_t>(_data.capacity()); }
    ssize_t size() const { return static_cast<ssize_t>(_data.size()); }
    bool empty() const { return _data.empty(); }
    ssize_t max_size() const { return static_cast<ssize_t>(_data.max_size()); }

    // Linear search by pointer; gives the first position, or -1 when the object is absent.
    ssize_t getIndex(T object) const
    {
        auto it = std::find(_data.begin(), _data.end(), object);
        return it == _data.end() ? -1 : static_cast<ssize_t>(it - _data.begin());
    }
    const_iterator find(T object) const { return std::find(_data.begin(), _data.end(), object); }
    iterator find(T object) { return std::find(_data.begin(), _data.end(), object); }

    // No bounds check: index must lie in 0 to size() - 1. The caller gets no reference of its own
    // and must retain() the object to keep it beyond its stay here.
    T at(ssize_t index) const { return _data[static_cast<size_t>(index)]; }
    T front() const { return _data.front(); }
    T back() const { return _data.back(); }
    bool contains(T object) const { return find(object) != _data.end(); }

    bool equals(const Vector& other) const
    {
        // Compares pointers in order, so two distinct objects with equal content count as
        // different.
        return _data == other._data;
    }

    void pushBack(T object)
    {
        _data.push_back(object);
        // Taken after the append: if growing the array throws, the count has not changed.
        object->retain();
    }
    void pushBack(const Vector& other)
    {
        for (T obj : other._data) {
            pushBack(obj);
        }
    }
    // index may run from 0 to size(), where size() appends; later elements move up by one.
    void insert(ssize_t index, T object)
    {
        _data.insert(_data.begin() + index, object);
        object->retain();
    }

    void popBack()
    {
        // The pointer is taken out of the array before release(), which may destroy the object.
        // The array must not be empty.
        T last = _data.back();
        _data.pop_back();
        last->release();
    }

    void eraseObject(T object, bool removeAll = false)
    {
        if (removeAll) {
            // Going on from the iterator erase() returns is needed because erasing invalidates the
            // old one. For [a, b, a], removing a leaves [b] and releases a twice, once per slot.
            for (auto it = _data.begin(); it != _data.end();) {
                if (*it == object) {
                    it = _data.erase(it);
                    object->release();
                } else {
                    ++it;
                }
            }
        } else {
            // Without removeAll just the first occurrence goes; an absent object changes nothing.
            auto it = std::find(_data.begin(), _data.end(), object);
            if (it != _data.end()) {
                _data.erase(it);
                object->release();
            }
        }
    }

    iterator erase(iterator position)
    {
        (*position)->release();
        return _data.erase(position);
    }
    iterator erase(iterator first, iterator last)
    {
        for (auto it = first; it != last; ++it) {
            (*it)->release();
        }
        return _data.erase(first, last);
    }
    iterator erase(ssize_t index) { return erase(_data.begin() + index); }

    void clear()
    {
        for (T obj : _data) {
            obj->release();
        }
        _data.clear();
    }

    // Swaps the first occurrence of each object and does nothing if either is absent.
    void swap(T object1, T object2)
    {
        ssize_t i1 = getIndex(object1);
        ssize_t i2 = getIndex(object2);
        if (i1 >= 0 && i2 >= 0) {
            std::swap(_data[static_cast<size_t>(i1)], _data[static_cast<size_t>(i2)]);
        }
    }
    void swap(ssize_t index1, ssize_t index2)
    {
        std::swap(_data[static_cast<size_t>(index1)], _data[static_cast<size_t>(index2)]);
    }

    void replace(ssize_t index, T object)
    {
        _data[static_cast<size_t>(index)]->release();
        _data[static_cast<size_t>(index)] = object;
        object->retain();
    }

    void reverse() { std::reverse(_data.begin(), _data.end()); }
    void shrinkToFit() { _data.shrink_to_fit(); }

private:
    void addRefForAllObjects()
    {
        for (T obj : _data) {
            obj->retain();
        }
    }

    std::vector<T> _data;
};

// Calls act on each member of a copy of `members` that stillIn accepts, holding every one for
// the length of the walk: an act may take members out (skipped from then on) or bring new ones
// in (left for the next walk).
template <class T, class StillIn, class Act>
void forEachHeldMember(const std::vector<T*>& members, StillIn stillIn, Act act)
{
    // The walk runs over a copy because an act that changes members would invalidate its
    // iterators.
    const std::vector<T*> held = members;
    // All are retained before the first act, since an early act may drop the last other reference
    // to a later member.
    for (T* member : held) {
        if (member) {
            member->retain();
        }
    }
    for (T* member : held) {
        // stillIn is asked right before each act, so it sees what earlier acts did. With [a, b,
        // c], if the act on a removes b, b is skipped and c still gets its turn.
        if (member && stillIn(member)) {
            act(member);
        }
    }
    // Runs over the same copy as the retains, so the counts balance whatever happened to members.
    for (T* member : held) {
        if (member) {
            member->release();
        }
    }
}

} // namespace kite
