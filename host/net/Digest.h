#pragma once

#include <string>

namespace host {

// The SHA-256 of a file's bytes as 64 lower-case hex digits; "" when it cannot be read.
std::string sha256OfFile(const std::string& path);

// The digest listed for `name` in a sha256sum-format file ("<hex>  <name>" or "<hex> *<name>"
// per line); "" when the name is not listed or the file cannot be read, which *error (when
// given) then describes.
std::string listedDigest(const std::string& listPath, const std::string& name, std::string* error = nullptr);

} // namespace host
