#pragma once

#include <string>

namespace host {

// The standard reason phrase of an HTTP status, in lower case ("no content", "not found"); an
// unknown code gets the text of its class ("server error").
std::string httpStatusText(int code);

} // namespace host
