#pragma once

#include <functional>
#include <string>

// Named places in streaming and refill threads where a test brings about on purpose what a
// busy machine does by chance: a thread that hands over late, a refill that comes late. Only
// builds without NDEBUG have them; in a release build KITE_TEST_SEAM is nothing and there is
// nothing to install.
namespace host::seam {

#ifndef NDEBUG
// Runs the handler installed under the name, if there is one, on the calling thread.
// [any thread]
void reach(const char* name);
// Installs the handler of a name; an empty function removes it. A handler may block (that is
// what most are for); reach() holds no lock while it runs. [any thread]
void install(const std::string& name, std::function<void()> handler);
#endif

} // namespace host::seam

#ifndef NDEBUG
#define KITE_TEST_SEAM(name) ::host::seam::reach(name)
#else
#define KITE_TEST_SEAM(name) static_cast<void>(0)
#endif
