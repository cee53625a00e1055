/*
 * Locates the application's resource folder and reads its property list. Resource and dictionary
 * lookups start from bundleDirectory, which picks an override, then the environment, then a folder
 * beside the executable, so a change to either of the first two takes effect on the next call. One
 * mutex guards the override, the remembered environment value and the parsed dictionary.
 */
#include "host/storage/Bundle.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>

namespace host {

namespace {

namespace fs = std::filesystem;

std::mutex s_mutex;
std::string s_override;
std::string s_infoDirectory;
plist::Value s_info;

const fs::path& executablePath()
{
    static const fs::path path = [] {
        std::error_code error;
        fs::path exe = fs::read_symlink("/proc/self/exe", error);
        return error ? fs::path() : exe;
    }();
    return path;
}

std::string absolute(const std::string& path)
{
    std::error_code error;
    fs::path result = fs::absolute(path, error);
    return error ? path : result.lexically_normal().string();
}

} // namespace

std::string bundleDirectory()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_override.empty()) {
        return s_override;
    }
    // Resolved once per value of the variable: every resource lookup comes through here.
    static std::string lastEnv, lastResolved;
    const char* env = std::getenv("HOST_BUNDLE");
    if (env && *env) {
        if (lastEnv != env) {
            lastEnv = env;
            lastResolved = absolute(env);
        }
        return lastResolved;
    }
    static const std::string fallback = (executablePath().parent_path() / "Resources").string();
    return fallback;
}

void setBundleDirectory(const std::string& path)
{
    std::string resolved = path.empty() ? std::string() : absolute(path);
    std::lock_guard<std::mutex> lock(s_mutex);
    s_override = resolved;
}

std::string bundleResource(const std::string& name, const std::string& type,
                           const std::string& subdirectory)
{
    // With no type either, an empty name would otherwise match the folder itself.
    if (name.empty()) {
        return "";
    }
    std::string path = bundleDirectory();
    path += '/';
    if (!subdirectory.empty()) {
        path += subdirectory;
        if (path.back() != '/') {
            path += '/';
        }
    }
    // Given "icon", "png" and "ui", the path ends in /ui/icon.png; a subdirectory of "ui/" gives
    // the same.
    path += name;
    if (!type.empty()) {
        path += '.';
        path += type;
    }
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? path : "";
}

plist::Value bundleInfo()
{
    // Asked for before locking, because bundleDirectory takes the same non-recursive mutex and
    // would deadlock.
    const std::string directory = bundleDirectory();
    std::lock_guard<std::mutex> lock(s_mutex);
    // The dictionary is kept for the last directory used, and a missing or unreadable file is
    // remembered as an empty one, so later edits to the file go unseen until the directory
    // changes.
    if (directory != s_infoDirectory) {
        s_infoDirectory = directory;
        s_info = plist::Value::makeDict();
        const std::string path = directory + "/Info.plist";
        struct stat info;
        if (::stat(path.c_str(), &info) == 0) {
            std::optional<plist::Value> read = plist::readFile(path);
            if (read && read->type() == plist::Type::Dict) {
                s_info = std::move(*read);
            }
        }
    }
    return s_info;
}

std::string bundleIdentifier()
{
    // Kept as a local copy, since the pointer found below points into it.
    plist::Value info = bundleInfo();
    const plist::Value* identifier = info.find("CFBundleIdentifier");
    if (identifier && !identifier->stringValue().empty()) {
        return identifier->stringValue();
    }
    std::string name = executablePath().filename().string();
    return name.empty() ? "kite" : name;
}

} // namespace host
