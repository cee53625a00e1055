/*
 * Wraps an unordered_map so that each stored pointer carries one reference owned by the map.
 * Copying and inserting retain, erasing, overwriting and clearing release, and moving hands the
 * references over without touching the counts. Stored values must not be null, since they are
 * called through unchecked; that leaves null free to mean a missing key in at().
 */
#pragma once

#include "foundation/Ref.h"

#include <type_traits>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

namespace kite {

// A hash map that holds one reference on each value.
template <class K, class V>
class Map {
public:
    static_assert(std::is_convertible<V, Ref*>::value, "Map holds Ref-derived pointers only");

    using iterator = typename std::unordered_map<K, V>::iterator;
    using const_iterator = typename std::unordered_map<K, V>::const_iterator;

    Map() = default;
    ~Map() { clear(); }
    Map(const Map& other) : _data(other._data) { addRefForAllObjects(); }
    Map(Map&& other) noexcept { _data.swap(other._data); }
    Map& operator=(const Map& other)
    {
        if (this != &other) {
            // The incoming values are retained before the old ones are released, so an object held
            // by both maps does not drop to zero in between.
            for (auto& kv : other._data) {
                kv.second->retain();
            }
            clear();
            _data = other._data;
        }
        return *this;
    }
    Map& operator=(Map&& other) noexcept
    {
        if (this != &other) {
            clear();
            _data.swap(other._data);
        }
        return *this;
    }

    iterator begin() { return _data.begin(); }
    const_iterator begin() const { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator end() const { return _data.end(); }

    ssize_t size() const { return static_cast<ssize_t>(_data.size()); }
    bool empty() const { return _data.empty(); }

    // Returns a copy in no particular order, so a caller can erase entries while walking it, which
    // would invalidate a map iterator.
    std::vector<K> keys() const
    {
        std::vector<K> result;
        result.reserve(_data.size());
        for (auto& kv : _data) {
            result.push_back(kv.first);
        }
        return result;
    }

    // Retains first so re-inserting the stored value keeps it alive.
    void insert(const K& key, V object)
    {
        object->retain();
        erase(key);
        _data.emplace(key, object);
    }

    bool erase(const K& key)
    {
        auto it = _data.find(key);
        if (it == _data.end()) {
            return false;
        }
        // The entry is unlinked before the release, so a destructor that looks the key up again no
        // longer finds the dying object.
        V value = it->second;
        _data.erase(it);
        value->release();
        return true;
    }

    V at(const K& key) const
    {
        auto it = _data.find(key);
        return it == _data.end() ? nullptr : it->second;
    }
    const_iterator find(const K& key) const { return _data.find(key); }
    iterator find(const K& key) { return _data.find(key); }

    void clear()
    {
        for (auto& kv : _data) {
            kv.second->release();
        }
        _data.clear();
    }

private:
    void addRefForAllObjects()
    {
        for (auto& kv : _data) {
            kv.second->retain();
        }
    }

    std::unordered_map<K, V> _data;
};

} // namespace kite
