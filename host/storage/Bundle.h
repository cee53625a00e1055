#pragma once

#include "host/storage/Plist.h"

#include <string>

// The application bundle: the read-only resources the game ships.
namespace host {

// setBundleDirectory's path, else $HOST_BUNDLE, else <directory of the executable>/Resources;
// always absolute.
std::string bundleDirectory();
// Points the bundle at another tree (tests, tools); an empty path restores the default.
void setBundleDirectory(const std::string& path);

// The absolute path of <bundle>/<subdirectory>/<name>[.<type>] when a file or directory exists
// there (names are case-sensitive), else "". An empty subdirectory is the bundle's top level.
std::string bundleResource(const std::string& name, const std::string& type = "",
                           const std::string& subdirectory = "");

// <bundle>/Info.plist as a dictionary, empty when it is missing or unreadable.
plist::Value bundleInfo();
// "CFBundleIdentifier" of bundleInfo(), else the executable's file name.
std::string bundleIdentifier();

} // namespace host
