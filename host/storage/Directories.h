#pragma once

#include <string>

// The application's own writable folders, each created on first use, returned without a
// trailing "/".
//
// With $HOST_HOME set (tests point it at a temporary folder) all of them live below it, laid out
// as on the phone: Documents/, Library/Caches/, Library/Preferences/. Otherwise they follow the
// XDG base directories: $XDG_DATA_HOME/<bundle id>/Documents and .../Library/Preferences, and
// $XDG_CACHE_HOME/<bundle id>.
//
// Documents holds game data only: the game deletes it whenever it downloads a level pack, so
// host keeps its own state (the user-defaults database, caches) elsewhere.
namespace host {

std::string documentsDirectory();
std::string cachesDirectory();
std::string preferencesDirectory();
// Library/ itself: where the simulated services keep their state across launches.
std::string libraryDirectory();
// Scratch files (download tasks): tmp/ below HOST_HOME, else beside Documents.
std::string temporaryDirectory();

} // namespace host
