/*
 * Turns a relative resource path into a full one by asking the bundle for it.
 */
#include "audio/ios/CDUtilities.h"

#include "host/storage/Bundle.h"

namespace kite {

std::string CDUtilities::fullPathFromRelativePath(const std::string& relPath)
{
    if (relPath.empty() || relPath[0] == '/') {
        return relPath;
    }
    // Splits at the last slash: "sfx/ui/click.wav" gives name "click.wav" and directory "sfx/ui";
    // without a slash the directory is empty.
    const size_t slash = relPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? relPath : relPath.substr(slash + 1);
    const std::string directory = slash == std::string::npos ? std::string() : relPath.substr(0, slash);
    const std::string found = host::bundleResource(name, "", directory);
    return found.empty() ? relPath : found;
}

} // namespace kite
