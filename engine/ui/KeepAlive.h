#pragma once

#include "foundation/Ref.h"

namespace kite::ui {

// Holds a reference for one scope, so that a callback that removes the object from the scene
// cannot free it under the code still running on it.
class KeepAlive {
public:
    explicit KeepAlive(Ref* ref) : _ref(ref)
    {
        if (_ref) {
            _ref->retain();
        }
    }
    ~KeepAlive()
    {
        if (_ref) {
            _ref->release();
        }
    }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

private:
    Ref* _ref;
};

} // namespace kite::ui
