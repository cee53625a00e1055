#pragma once

#include <cstdint>

namespace kite {

class Ref;

// Objects that copy themselves (actions, sprite frames, animations, arrays).
class Clonable {
public:
    virtual Clonable* clone() const = 0;
    virtual ~Clonable() = default;
};

// Intrusive reference count. Main thread only: nothing here is locked or atomic.
class Ref {
public:
    void retain();
    void release();
    Ref* autorelease();
    unsigned int getReferenceCount() const { return _referenceCount; }

    unsigned int _ID;
    int _scriptId = 0;
    void* _scriptObject = nullptr;
    bool _rooted = false;

protected:
    Ref();

public:
    virtual ~Ref();

protected:
    unsigned int _referenceCount;
};

// Two-phase creation: allocate, init, autorelease on success, delete on failure.
#define KITE_CREATE_FUNC(__TYPE__)                 \
    static __TYPE__* create()                      \
    {                                              \
        __TYPE__* pRet = new (std::nothrow) __TYPE__(); \
        if (pRet && pRet->init()) {                \
            pRet->autorelease();                   \
            return pRet;                           \
        }                                          \
        delete pRet;                               \
        return nullptr;                            \
    }

#define KITE_SAFE_RELEASE(p)  do { if (p) { (p)->release(); } } while (0)
#define KITE_SAFE_RELEASE_NULL(p) do { if (p) { (p)->release(); (p) = nullptr; } } while (0)
#define KITE_SAFE_RETAIN(p)   do { if (p) { (p)->retain(); } } while (0)
#define KITE_SAFE_DELETE(p)   do { delete (p); (p) = nullptr; } while (0)

} // namespace kite
