/*
 * Declares the pools that hold objects for a later release and the manager that stacks them. Pools
 * register and unregister themselves through the manager's private push and pop.
 */
#pragma once

#include <string>
#include <vector>

namespace kite {

class Ref;

// Collects autoreleased objects and releases each once per entry when cleared.
class AutoreleasePool {
public:
    explicit AutoreleasePool(const std::string& name);
    ~AutoreleasePool();

    void addObject(Ref* object);
    void clear();

    bool contains(Ref* object) const;
    size_t size() const { return _managedObjectArray.size(); }
    const std::string& getName() const { return _name; }

private:
    // Adding an object takes no retain, and an object added twice is listed, and released, twice.
    std::vector<Ref*> _managedObjectArray;
    std::string _name;
};

class PoolManager {
public:
    static PoolManager* getInstance();
    static void destroyInstance();

    AutoreleasePool* getCurrentPool() const;
    bool isObjectInPools(Ref* object) const;

private:
    friend class AutoreleasePool;
    PoolManager();
    ~PoolManager();
    void push(AutoreleasePool* pool);
    void pop();

    static PoolManager* s_singleInstance;
    // The last entry is the current pool.
    std::vector<AutoreleasePool*> _releasePoolStack;
};

} // namespace kite
