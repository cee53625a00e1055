#pragma once

#include <string>

namespace kite {

class CDUtilities {
public:
    // An absolute path unchanged; otherwise the bundle's resource of that name in that
    // directory, or the path as given when the bundle has none. [any thread]
    static std::string fullPathFromRelativePath(const std::string& relPath);
};

} // namespace kite
