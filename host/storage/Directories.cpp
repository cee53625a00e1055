/*
 * Works out where the application may write and tries to create the folder before handing back its
 * path. Each public function reads the environment afresh, joins a base with its own subfolder and
 * passes the result through created. No path is cached here, so a changed variable counts from the
 * next call.
 */
#include "host/storage/Directories.h"

#include "host/app/Log.h"
#include "host/storage/Bundle.h"
#include "host/storage/FileManager.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace host {

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string userHome()
{
    std::string home = environment("HOME");
    // An empty HOME counts as unset; the user database comes next, and /tmp is the last resort.
    if (home.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid())) {
            home = entry->pw_dir ? entry->pw_dir : "";
        }
    }
    return home.empty() ? "/tmp" : home;
}

// An XDG base directory: the variable when it holds an absolute path, else the fallback below
// the user's home.
std::string xdgDirectory(const char* variable, const char* fallback)
{
    std::string value = environment(variable);
    if (!value.empty() && value.front() == '/') {
        return value;
    }
    return userHome() + "/" + fallback;
}

std::string hostHome()
{
    return environment("HOST_HOME");
}

std::string created(std::string path)
{
    Error error;
    // Failure is only logged and the path still returned, so a caller meets the error when it uses
    // the folder. A folder that already exists counts as success.
    if (!createDirectory(path, true, &error)) {
        host::log("host: cannot create %s: %s", path.c_str(), error.description.c_str());
    }
    return path;
}

} // namespace

std::string documentsDirectory()
{
    std::string home = hostHome();
    if (home.empty()) {
        // With HOME=/home/u, neither HOST_HOME nor XDG_DATA_HOME set and the identifier org.demo,
        // this gives /home/u/.local/share/org.demo, and Documents goes below it.
        home = xdgDirectory("XDG_DATA_HOME", ".local/share") + "/" + bundleIdentifier();
    }
    return created(home + "/Documents");
}

std::string cachesDirectory()
{
    std::string home = hostHome();
    if (home.empty()) {
        return created(xdgDirectory("XDG_CACHE_HOME", ".cache") + "/" + bundleIdentifier());
    }
    return created(home + "/Library/Caches");
}

std::string preferencesDirectory()
{
    std::string home = hostHome();
    if (home.empty()) {
        home = xdgDirectory("XDG_DATA_HOME", ".local/share") + "/" + bundleIdentifier();
    }
    return created(home + "/Library/Preferences");
}

std::string libraryDirectory()
{
    std::string home = hostHome();
    if (home.empty()) {
        home = xdgDirectory("XDG_DATA_HOME", ".local/share") + "/" + bundleIdentifier();
    }
    return created(home + "/Library");
}

std::string temporaryDirectory()
{
    std::string home = hostHome();
    if (home.empty()) {
        home = xdgDirectory("XDG_DATA_HOME", ".local/share") + "/" + bundleIdentifier();
    }
    return created(home + "/tmp");
}

} // namespace host
