#pragma once

#include <optional>
#include <string>

// The platform's advertising identifier, from HOST_IDFA: a UUID, "zero" (the all-zero identifier
// a phone gives without tracking authorisation), or unset for none. Answers at once on the
// caller's thread.
namespace host::advertising {

// Upper-case "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"; nothing when unset or malformed (with a log
// line).
std::optional<std::string> identifier();

} // namespace host::advertising
