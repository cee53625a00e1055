#pragma once

// The GL library's own entry point behind one that a test or bench program defines in its
// place (the engine is linked statically, so the program's definition wins for every caller).

#include <dlfcn.h>

namespace kite {
namespace gltest {

template <typename Fn>
Fn realGL(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace gltest
} // namespace kite
