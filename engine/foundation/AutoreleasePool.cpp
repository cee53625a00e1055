/*
 * Delays releases by listing objects in pools that a single manager keeps on a stack. A pool
 * pushes itself when constructed; when destroyed it releases its objects and pops the stack. The
 * manager creates a first pool along with itself and deletes the remaining ones when it goes.
 */
#include "foundation/AutoreleasePool.h"

#include "foundation/Ref.h"

#include <new>

namespace kite {

AutoreleasePool::AutoreleasePool(const std::string& name) : _name(name)
{
    _managedObjectArray.reserve(150);
    PoolManager::getInstance()->push(this);
}

AutoreleasePool::~AutoreleasePool()
{
    clear();
    // Removes whatever pool is on top, so pools must be destroyed in the reverse order of their
    // creation.
    PoolManager::getInstance()->pop();
}

void AutoreleasePool::addObject(Ref* object)
{
    _managedObjectArray.push_back(object);
}

void AutoreleasePool::clear()
{
    // Objects autoreleased by the releases below go into the new, empty list
    // and wait for the next clear.
    std::vector<Ref*> releasings;
    releasings.swap(_managedObjectArray);
    for (Ref* obj : releasings) {
        obj->release();
    }
}

bool AutoreleasePool::contains(Ref* object) const
{
    for (Ref* obj : _managedObjectArray) {
        if (obj == object) {
            return true;
        }
    }
    return false;
}

PoolManager* PoolManager::s_singleInstance = nullptr;

PoolManager* PoolManager::getInstance()
{
    if (s_singleInstance == nullptr) {
        s_singleInstance = new (std::nothrow) PoolManager();
        if (s_singleInstance) {
            // The pool's constructor looks the manager up, so it must be recorded first.
            new AutoreleasePool("kite autorelease pool");
        }
    }
    return s_singleInstance;
}

void PoolManager::destroyInstance()
{
    delete s_singleInstance;
    // Cleared only after the delete, because the pool destructors that run during it call
    // getInstance() to pop themselves.
    s_singleInstance = nullptr;
}

PoolManager::PoolManager()
{
    _releasePoolStack.reserve(10);
}

PoolManager::~PoolManager()
{
    // Ends only because each deleted pool pops itself. Pools still listed here must have been
    // created with new.
    while (!_releasePoolStack.empty()) {
        AutoreleasePool* pool = _releasePoolStack.back();
        delete pool; // its destructor pops it
    }
}

AutoreleasePool* PoolManager::getCurrentPool() const
{
    // Needs at least one pool on the stack; back() on an empty vector is undefined.
    return _releasePoolStack.back();
}

bool PoolManager::isObjectInPools(Ref* object) const
{
    for (const AutoreleasePool* pool : _releasePoolStack) {
        if (pool->contains(object)) {
            return true;
        }
    }
    return false;
}

void PoolManager::push(AutoreleasePool* pool)
{
    _releasePoolStack.push_back(pool);
}

void PoolManager::pop()
{
    if (!_releasePoolStack.empty()) {
        _releasePoolStack.pop_back();
    }
}

} // namespace kite
