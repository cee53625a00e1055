/*
 * Resolves resource names to full paths and reads, writes, lists, creates and removes files. A
 * relative name passes through the alias dictionary and is then tried in every search path with
 * every resolution directory; the first hit is cached. Whole-file reads from disk go through
 * getContents, which fills a string or a Data by way of a resizable buffer adapter. One recursive
 * mutex guards the dictionary, lists and caches, because lookups also run on pool threads. The
 * callback forms run the matching synchronous method on an I/O thread and deliver its result in
 * the main loop, so the object must outlive them.
 */
#include "platform/FileUtils.h"

#include "foundation/AsyncTaskPool.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "platform/ios/FileUtilsApple.h"

#include <unzip.h>

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <new>
#include <sys/stat.h>

namespace kite {

namespace {

// The directory reader's limits: paths of PATH_MAX bytes and names of NAME_MAX bytes.
constexpr size_t kMaxDirectoryPath = 4096;
constexpr size_t kMaxEntryName = 256;

// True for whatever stat can examine, whatever its kind; isDirectory is written only then. stat
// follows symbolic links, so a link to a directory counts as a directory.
bool isRegularFileOrDirectory(const std::string& path, bool* isDirectory)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    *isDirectory = S_ISDIR(info.st_mode);
    return true;
}

// Walks one directory level in the reader's order; stops early when an entry cannot be
// examined or its path would pass the reader's limits.
void walkDirectory(const std::string& dirPath, bool recursive, std::vector<std::string>* files)
{
    if (dirPath.size() >= kMaxDirectoryPath) {
        return;
    }
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir) {
        return;
    }
    // The trailing slash is dropped here because one is added before each name; "/" becomes "" and
    // its entries still come out as "/name".
    std::string base = dirPath;
    if (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // A name of 255 bytes still passes and one of 256 ends this level; the 1 counts the
        // joining slash. A break inside a nested call ends only that level, and the caller's loop
        // goes on.
        if (name.size() >= kMaxEntryName || base.size() + 1 + name.size() >= kMaxDirectoryPath) {
            break;
        }
        // Following these two would recurse without end. The flat listing keeps them, as "base/./"
        // and "base/../".
        if (recursive && (name == "." || name == "..")) {
            continue;
        }
        std::string path = base + "/" + name;
        bool isDirectory = false;
        if (!isRegularFileOrDirectory(path, &isDirectory)) {
            break;
        }
        // The trailing slash is how callers tell directories from files in the result.
        if (isDirectory) {
            path += '/';
        }
        files->push_back(path);
        if (recursive && isDirectory) {
            walkDirectory(path, true, files);
        }
    }
    ::closedir(dir);
}

// The map held under key, or an empty one when the key is missing or holds another kind.
const ValueMap& mapEntry(const ValueMap& map, const std::string& key)
{
    auto found = map.find(key);
    if (found == map.end() || found->second.getType() != Value::Type::MAP) {
        return ValueMapNull;
    }
    return found->second.asValueMap();
}

// Called by nftw for each entry. A non-zero result stops the walk and becomes nftw's own return
// value, which is how removeDirectory learns of a failure.
int removeEntryReportingErrors(const char* path, const struct stat*, int, struct FTW*)
{
    int result = ::remove(path);
    if (result != 0) {
        std::perror(path);
    }
    return result;
}

} // namespace

bool ResizableBufferAdapter<Data>::resize(size_t size)
{
    if (static_cast<ssize_t>(size) == _data->getSize()) {
        return true;
    }
    // Handled apart because realloc with size 0 may return null, which would look like a failure
    // below.
    if (size == 0) {
        _data->clear();
        return true;
    }
    // Data keeps its size as a signed ssize_t, so anything larger could not be represented.
    if (size > static_cast<size_t>(SSIZE_MAX)) {
        return false;
    }
    // On failure realloc leaves the old block alone and the Data still owns it; on success the old
    // pointer is no longer valid, so the new one is stored at once.
    auto* grown = static_cast<unsigned char*>(std::realloc(_data->getBytes(), size));
    if (!grown) {
        return false;
    }
    _data->fastSet(grown, static_cast<ssize_t>(size));
    return true;
}

FileUtils* FileUtils::s_sharedFileUtils = nullptr;

namespace {
// Outside the object and unguarded: the particle loader flips it around one lookup.
bool s_popupNotify = true;
} // namespace

// Creates the instance on first use. When allocation or init fails the result is null and the next
// call tries again.
FileUtils* FileUtils::getInstance()
{
    if (!s_sharedFileUtils) {
        s_sharedFileUtils = new (std::nothrow) FileUtilsApple();
        if (s_sharedFileUtils && !s_sharedFileUtils->init()) {
            delete s_sharedFileUtils;
            s_sharedFileUtils = nullptr;
        }
    }
    return s_sharedFileUtils;
}

// Tasks started by the callback forms hold a plain pointer to this object, so none may still be
// pending. A later getInstance builds a fresh instance with the default search lists.
void FileUtils::destroyInstance()
{
    delete s_sharedFileUtils;
    s_sharedFileUtils = nullptr;
}

FileUtils::FileUtils() = default;
FileUtils::~FileUtils() = default;

// Seeds both lists with one entry, the default root and the empty resolution directory, so that a
// lookup has a combination to try before anything is configured.
bool FileUtils::init()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _searchPathArray.push_back(_defaultResRootPath);
    _searchResolutionsOrderArray.push_back("");
    return true;
}

// A cached path is returned without another look at the disk. After files are added, moved or
// deleted, lookups see the change only once these entries are gone.
void FileUtils::purgeCachedEntries()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _fullPathCache.clear();
    _fullPathCacheDir.clear();
}

// Returns a copy made under the lock, so the caller can walk it while other threads resolve names.
std::unordered_map<std::string, std::string> FileUtils::getFullPathCache() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _fullPathCache;
}

// ---- resolution ------------------------------------------------------------------------------

std::string FileUtils::fullPathForFilename(const std::string& filename) const
{
    // The mutex has to be recursive: getNewFilename, called below, locks it again on the same
    // thread.
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (filename.empty()) {
        return "";
    }
    // An absolute path comes back unchecked; a non-empty result is no proof that such a file
    // exists.
    if (isAbsolutePath(filename)) {
        return filename;
    }
    auto cached = _fullPathCache.find(filename);
    if (cached != _fullPathCache.end()) {
        return cached->second;
    }
    const std::string newFilename = getNewFilename(filename);
    // The search path is the outer loop, so an earlier path wins in whatever resolution it has the
    // file. With paths a/, b/ and resolutions hd/, "" the order for f is a/hd/f, a/f, b/hd/f, b/f.
    for (const std::string& searchPath : _searchPathArray) {
        for (const std::string& resolution : _searchResolutionsOrderArray) {
            std::string fullPath = getPathForFilename(newFilename, resolution, searchPath);
            if (!fullPath.empty()) {
                // The key is the name as requested, before aliasing, which is why a new alias
                // dictionary must clear the cache.
                _fullPathCache.emplace(filename, fullPath);
                return fullPath;
            }
        }
    }
    // A miss is not cached, so a file that appears later is found by the next call.
    return "";
}

std::string FileUtils::fullPathForDirectory(const std::string& dirPath) const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (dirPath.empty()) {
        return "";
    }
    if (isAbsolutePath(dirPath)) {
        return dirPath;
    }
    // Keyed by the spelling given: "maps" and "maps/" have separate entries.
    auto cached = _fullPathCacheDir.find(dirPath);
    if (cached != _fullPathCacheDir.end()) {
        return cached->second;
    }
    std::string longDirPath = dirPath;
    if (longDirPath.back() != '/') {
        longDirPath += '/';
    }
    // Aliases are looked up with the trailing slash in place, so a directory's dictionary key must
    // end in '/'.
    const std::string newDirPath = getNewFilename(longDirPath);
    for (const std::string& searchPath : _searchPathArray) {
        for (const std::string& resolution : _searchResolutionsOrderArray) {
            std::string fullPath = getPathForDirectory(newDirPath, resolution, searchPath);
            // getPathForDirectory only joins strings, so unlike the file lookup the existence test
            // is made here.
            if (!fullPath.empty() && isDirectoryExistInternal(fullPath)) {
                _fullPathCacheDir.emplace(dirPath, fullPath);
                return fullPath;
            }
        }
    }
    return "";
}

// Only an exact match of the whole name is replaced, and the replacement is not looked up again.
std::string FileUtils::getNewFilename(const std::string& filename) const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    auto found = _filenameLookupDict.find(filename);
    return found == _filenameLookupDict.end() ? filename : found->second.asString();
}

std::string FileUtils::getPathForFilename(const std::string& filename,
                                          const std::string& resolutionDirectory,
                                          const std::string& searchPath) const
{
    std::string file = filename;
    std::string filePath;
    // Splits the name after its last slash: "sounds/hit.mp3" becomes "sounds/" and "hit.mp3"; a
    // bare name leaves filePath empty.
    size_t slash = filename.find_last_of('/');
    if (slash != std::string::npos) {
        filePath = filename.substr(0, slash + 1);
        file = filename.substr(slash + 1);
    }
    // The resolution directory goes inside the name's own directory: sounds/w1600/hit.mp3.
    std::string path = searchPath;
    // With "res/" as search path the directory grows to "res/sounds/w1600/". The parts are joined
    // as they are, so each non-empty one must end in a slash already.
    path += filePath;
    path += resolutionDirectory;
    return getFullPathForFilenameWithinDirectory(path, file);
}

// Here the resolution directory comes before the name, not inside it: "res/", "w1600/" and
// "sounds/" give "res/w1600/sounds/". Whether it exists is left to the caller.
std::string FileUtils::getPathForDirectory(const std::string& dir,
                                           const std::string& resolutionDirectory,
                                           const std::string& searchPath) const
{
    return searchPath + resolutionDirectory + dir;
}

// An empty result means the file is not there, and fullPathForFilename moves on to its next
// combination.
std::string FileUtils::getFullPathForFilenameWithinDirectory(const std::string& directory,
                                                             const std::string& filename) const
{
    std::string ret = directory;
    if (!directory.empty() && directory.back() != '/') {
        ret += '/';
    }
    ret += filename;
    return isFileExistInternal(ret) ? ret : "";
}

// Works on text alone, without search paths or an existence test: "b.png" relative to "ui/a.plist"
// gives "ui/b.png". The alias is applied to the bare filename before the prefix is added.
std::string FileUtils::fullPathFromRelativeFile(const std::string& filename,
                                                const std::string& relativeFile)
{
    size_t slash = relativeFile.find_last_of('/');
    std::string prefix = slash == std::string::npos ? "" : relativeFile.substr(0, slash + 1);
    return prefix + getNewFilename(filename);
}

void FileUtils::setFilenameLookupDictionary(const ValueMap& filenameLookupDict)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // The cached paths were found through the old aliases and would hide the new ones.
    _fullPathCache.clear();
    _fullPathCacheDir.clear();
    _filenameLookupDict = filenameLookupDict;
}

void FileUtils::loadFilenameLookupDictionaryFromFile(const std::string& filename)
{
    const std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty()) {
        return;
    }
    ValueMap dict = getValueMapFromFile(fullPath);
    if (dict.empty()) {
        return;
    }
    // Both mapEntry results refer into dict, which therefore has to stay alive until the call at
    // the end has copied the names.
    const ValueMap& metadata = mapEntry(dict, "metadata");
    auto version = metadata.find("version");
    // A file without version 1 leaves the aliases in force untouched.
    if (version == metadata.end() || version->second.asInt() != 1) {
        return;
    }
    // When "filenames" is missing or not a map, an empty map arrives here and removes all aliases.
    setFilenameLookupDictionary(mapEntry(dict, "filenames"));
}

void FileUtils::setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Compares with the normalized list: {"hd"} does not equal the stored {"hd/", ""}, so it is
    // rebuilt to the same contents and the caches are emptied.
    if (searchResolutionsOrder == _searchResolutionsOrderArray) {
        return;
    }
    _fullPathCache.clear();
    _fullPathCacheDir.clear();
    _searchResolutionsOrderArray.clear();
    bool existDefault = false;
    // Taken by value because the slash is added to the copy: {"w1600"} is stored as {"w1600/",
    // ""}.
    for (std::string resolution : searchResolutionsOrder) {
        if (resolution.empty()) {
            existDefault = true;
        } else if (resolution.back() != '/') {
            resolution += '/';
        }
        _searchResolutionsOrderArray.push_back(resolution);
    }
    // Without the empty entry a file that exists only outside the resolution directories could not
    // be found; added last, it serves as the fallback.
    if (!existDefault) {
        _searchResolutionsOrderArray.push_back("");
    }
}

void FileUtils::addSearchResolutionsOrder(const std::string& order, bool front)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    std::string resolution = order;
    if (!resolution.empty() && resolution.back() != '/') {
        resolution += '/';
    }
    // At the front the directory takes precedence over those already listed; at the back it is
    // tried only after them, including an empty entry stored earlier.
    if (front) {
        _searchResolutionsOrderArray.insert(_searchResolutionsOrderArray.begin(), resolution);
    } else {
        _searchResolutionsOrderArray.push_back(resolution);
    }
}

std::vector<std::string> FileUtils::getSearchResolutionsOrder() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _searchResolutionsOrderArray;
}

void FileUtils::setSearchPaths(const std::vector<std::string>& searchPaths)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Passing the stored list itself skips the copy and just rebuilds the resolved paths against
    // the current default root.
    if (&searchPaths != &_originalSearchPaths) {
        _originalSearchPaths = searchPaths;
    }
    _fullPathCache.clear();
    _fullPathCacheDir.clear();
    _searchPathArray.clear();
    bool existDefaultRootPath = false;
    for (const std::string& entry : _originalSearchPaths) {
        // Relative entries hang below the default root: with root "/app/", "maps" becomes
        // "/app/maps/", while "/data/maps" only gains its slash.
        std::string path = isAbsolutePath(entry) ? "" : _defaultResRootPath;
        path += entry;
        if (entry == _defaultResRootPath) {
            existDefaultRootPath = true;
        }
        // With an empty entry path may be empty as well, and back() on an empty string is
        // undefined.
        if (!entry.empty() && path.back() != '/') {
            path += '/';
        }
        _searchPathArray.push_back(path);
    }
    // A caller that does not list the default root still gets it, as the last place searched.
    if (!existDefaultRootPath) {
        _searchPathArray.push_back(_defaultResRootPath);
    }
}

// The resolved list, with prefixes and slashes added; getOriginalSearchPaths has the entries as
// they were passed.
std::vector<std::string> FileUtils::getSearchPaths() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _searchPathArray;
}

std::vector<std::string> FileUtils::getOriginalSearchPaths() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _originalSearchPaths;
}

// Only stores the string; the directory is neither checked nor created.
void FileUtils::setWritablePath(const std::string& writablePath)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _writablePath = writablePath;
}

// The flag belongs to the process, not to the instance, so it survives destroyInstance.
void FileUtils::setPopupNotify(bool notify)
{
    s_popupNotify = notify;
}

bool FileUtils::isPopupNotify() const
{
    return s_popupNotify;
}

bool FileUtils::isAbsolutePath(const std::string& path) const
{
    return !path.empty() && path[0] == '/';
}

bool FileUtils::isFileExist(const std::string& filename) const
{
    // Absolute paths need their own test because fullPathForFilename returns them unchecked, which
    // would make every one of them count as existing.
    if (isAbsolutePath(filename)) {
        return isFileExistInternal(filename);
    }
    return !fullPathForFilename(filename).empty();
}

bool FileUtils::isDirectoryExist(const std::string& dirPath) const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // As with files, an absolute path has to be tested on disk; a relative one exists when the
    // lookup finds a directory for it.
    if (isAbsolutePath(dirPath)) {
        return isDirectoryExistInternal(dirPath);
    }
    return !fullPathForDirectory(dirPath).empty();
}

bool FileUtils::isDirectoryExistInternal(const std::string& dirPath) const
{
    struct stat info;
    return ::stat(dirPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The extension keeps its dot and is lowered: "Icon.PNG" gives ".png". Without a dot the result is
// empty.
std::string FileUtils::getFileExtension(const std::string& filePath) const
{
    size_t dot = filePath.find_last_of('.');
    if (dot == std::string::npos) {
        return "";
    }
    std::string extension = filePath.substr(dot);
    for (char& c : extension) {
        // tolower is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes, hence the cast.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

// ---- reading and writing ---------------------------------------------------------------------

FileUtils::Status FileUtils::getContents(const std::string& filename, ResizableBuffer* buffer)
{
    if (filename.empty()) {
        return Status::NotFound;
    }
    const std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty()) {
        return Status::NotFound;
    }
    const std::string path = getSuitableFOpen(fullPath);
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        return Status::ReadFailed;
    }
    // A directory passes stat and may even open for reading, so it has to be turned away before
    // fopen.
    if (!S_ISREG(info.st_mode)) {
        return Status::NotRegularFile;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return Status::OpenFailed;
    }
    const size_t size = static_cast<size_t>(info.st_size);
    // A buffer that cannot take the whole file gets nothing rather than a partial read.
    if (!buffer->resize(size)) {
        std::fclose(file);
        return Status::ReadFailed;
    }
    // The size was taken by stat before opening. An empty file skips fread, since the buffer may
    // then have no storage.
    size_t read = size == 0 ? 0 : std::fread(buffer->buffer(), 1, size, file);
    std::fclose(file);
    // The file shrank or the read failed: the buffer is cut to the bytes that arrived, so it has
    // no unread tail, and the status tells the caller it is incomplete.
    if (read < size) {
        buffer->resize(read);
        return Status::ReadFailed;
    }
    return Status::Ok;
}

// The status is dropped, so a missing file and an empty one both give an empty string, and a short
// read gives the bytes that arrived. getContents reports the difference.
std::string FileUtils::getStringFromFile(const std::string& filename)
{
    std::string contents;
    ResizableBufferAdapter<std::string> buffer(&contents);
    getContents(filename, &buffer);
    return contents;
}

// Failures look as they do in getStringFromFile: empty when nothing could be read, partial after a
// short read.
Data FileUtils::getDataFromFile(const std::string& filename)
{
    Data data;
    ResizableBufferAdapter<Data> buffer(&data);
    getContents(filename, &buffer);
    return data;
}

// Unlike getDataFromFile, this discards a partial read and returns null with size 0. On success
// the buffer is released from the Data and belongs to the caller. The second argument is ignored.
unsigned char* FileUtils::getFileData(const std::string& filename, const char*, ssize_t* size)
{
    Data data;
    ResizableBufferAdapter<Data> buffer(&data);
    if (getContents(filename, &buffer) != Status::Ok) {
        if (size) {
            *size = 0;
        }
        return nullptr;
    }
    return data.takeBuffer(size);
}

unsigned char* FileUtils::getFileDataFromZip(const std::string& zipFilePath,
                                             const std::string& filename, ssize_t* size)
{
    // Set first, so every failure exit below reports 0.
    if (size) {
        *size = 0;
    }
    if (zipFilePath.empty()) {
        return nullptr;
    }
    // The archive path is used as given, without the search paths.
    unzFile zip = unzOpen(getSuitableFOpen(zipFilePath).c_str());
    if (!zip) {
        return nullptr;
    }
    unsigned char* buffer = nullptr;
    char entryName[260];
    unz_file_info info;
    // The 1 makes the name comparison case-sensitive. The steps depend on one another, and the
    // entry is closed below only when the last of them has opened it.
    if (unzLocateFile(zip, filename.c_str(), 1) == UNZ_OK &&
        unzGetCurrentFileInfo(zip, &info, entryName, sizeof entryName, nullptr, 0, nullptr, 0) ==
            UNZ_OK &&
        unzOpenCurrentFile(zip) == UNZ_OK) {
        // At least one byte is allocated, so an empty entry gives a non-null buffer with size 0
        // and stays distinct from a failure. The caller must release the buffer with free.
        buffer = static_cast<unsigned char*>(std::malloc(info.uncompressed_size ? info.uncompressed_size : 1));
        int read = buffer ? unzReadCurrentFile(zip, buffer, static_cast<unsigned>(info.uncompressed_size)) : -1;
        // A short or failed read is a damaged archive, not a smaller entry.
        if (read < 0 || static_cast<uLong>(read) != info.uncompressed_size) {
            std::free(buffer);
            buffer = nullptr;
        } else if (size) {
            *size = static_cast<ssize_t>(info.uncompressed_size);
        }
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return buffer;
}

// Returns the name unchanged; the file calls here pass their paths through it first.
std::string FileUtils::getSuitableFOpen(const std::string& filenameUtf8) const
{
    return filenameUtf8;
}

bool FileUtils::writeStringToFile(std::string dataStr, const std::string& fullPath)
{
    Data data;
    // No copy is made: the Data merely points into dataStr, a by-value parameter that lives until
    // the return.
    data.fastSet(reinterpret_cast<unsigned char*>(dataStr.data()),
                 static_cast<ssize_t>(dataStr.size()));
    bool ok = writeDataToFile(data, fullPath);
    // The bytes belong to the string: detach them before the Data would free them.
    data.takeBuffer(nullptr);
    return ok;
}

bool FileUtils::writeDataToFile(Data data, const std::string& fullPath)
{
    // "wb" empties an existing file at once, so its old contents are gone even when the write then
    // fails. Missing parent directories are not created.
    FILE* file = std::fopen(getSuitableFOpen(fullPath).c_str(), "wb");
    if (!file) {
        return false;
    }
    const size_t size = static_cast<size_t>(data.getSize());
    // A short write (a full disk) or a failed close loses data: report it.
    bool ok = size == 0 || std::fwrite(data.getBytes(), 1, size, file) == size;
    // fclose stands first so that it runs even after a failed write; the other order would skip it
    // and leak the file.
    ok = (std::fclose(file) == 0) && ok;
    return ok;
}

// Reads nothing at this level. loadFilenameLookupDictionaryFromFile takes the empty map as nothing
// to load and keeps its aliases.
ValueMap FileUtils::getValueMapFromFile(const std::string&)
{
    return ValueMap();
}

ValueMap FileUtils::getValueMapFromData(const char*, int)
{
    return ValueMap();
}

ValueVector FileUtils::getValueVectorFromFile(const std::string&)
{
    return ValueVector();
}

// Writes nothing at this level and says so with false.
bool FileUtils::writeToFile(const ValueMap&, const std::string&)
{
    return false;
}

void FileUtils::valueMapCompact(ValueMap&) {}

void FileUtils::valueVectorCompact(ValueVector&) {}

// ---- directories and files as a whole --------------------------------------------------------

bool FileUtils::createDirectory(const std::string& dirPath)
{
    // A relative path that the search paths already resolve to a directory counts as present, and
    // nothing is made.
    if (isDirectoryExist(dirPath)) {
        return true;
    }
    // Every prefix up to a separator, then the rest, each made when it is not a directory yet.
    std::vector<std::string> prefixes;
    size_t start = 0;
    size_t found;
    // Both slash kinds separate: "a/b/c" gives "a/" and "a/b/", with "a/b/c" added after the loop.
    // For "a/b/" start ends at the string's end, so no duplicate is added.
    while ((found = dirPath.find_first_of("/\\", start)) != std::string::npos) {
        prefixes.push_back(dirPath.substr(0, found + 1));
        start = found + 1;
    }
    if (!prefixes.empty() && start < dirPath.size()) {
        prefixes.push_back(dirPath);
    }
    // Shortest prefix first, because mkdir needs the parent to exist. After a failure the
    // directories already made stay.
    for (const std::string& prefix : prefixes) {
        if (DIR* dir = ::opendir(prefix.c_str())) {
            ::closedir(dir);
            continue;
        }
        // EEXIST is accepted because another thread may create the directory between opendir and
        // mkdir. The process umask narrows mode 0777.
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

bool FileUtils::removeDirectory(const std::string& dirPath)
{
    // FTW_DEPTH visits contents before their directory, which remove can delete only when empty.
    // FTW_PHYS does not follow symbolic links, so a link is deleted and its target stays. The walk
    // keeps at most 64 descriptors open.
    return ::nftw(dirPath.c_str(), removeEntryReportingErrors, 64, FTW_DEPTH | FTW_PHYS) != -1;
}

// The path is used as given, without the search paths. remove also deletes an empty directory.
bool FileUtils::removeFile(const std::string& filepath)
{
    return ::remove(filepath.c_str()) == 0;
}

bool FileUtils::renameFile(const std::string& path, const std::string& oldname,
                           const std::string& name)
{
    // The parts are simply joined, so path must bring its own trailing slash.
    return renameFile(path + oldname, path + name);
}

// An existing file at the new path is replaced, and rename cannot move a file to another file
// system.
bool FileUtils::renameFile(const std::string& oldfullpath, const std::string& newfullpath)
{
    return ::rename(oldfullpath.c_str(), newfullpath.c_str()) == 0;
}

// Two results mark trouble: 0 for a relative name that does not resolve, which an empty file gives
// too, and -1 when stat fails.
long FileUtils::getFileSize(const std::string& filepath)
{
    std::string fullPath = filepath;
    if (!isAbsolutePath(filepath)) {
        fullPath = fullPathForFilename(filepath);
        if (fullPath.empty()) {
            return 0;
        }
    }
    struct stat info;
    if (::stat(fullPath.c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<long>(info.st_size);
}

std::vector<std::string> FileUtils::listFiles(const std::string& dirPath) const
{
    std::vector<std::string> files;
    const std::string fullPath = fullPathForDirectory(dirPath);
    // fullPathForDirectory returns an absolute path unchecked, so the directory is tested again
    // here.
    if (!fullPath.empty() && isDirectoryExist(fullPath)) {
        walkDirectory(fullPath, false, &files);
    }
    return files;
}

// Appends to files without clearing it; a null pointer makes the call do nothing. A directory is
// listed before its contents.
void FileUtils::listFilesRecursively(const std::string& dirPath,
                                     std::vector<std::string>* files) const
{
    const std::string fullPath = fullPathForDirectory(dirPath);
    if (files && !fullPath.empty() && isDirectoryExist(fullPath)) {
        walkDirectory(fullPath, true, files);
    }
}

// ---- asynchronous forms ----------------------------------------------------------------------

template <typename Result>
void FileUtils::performOperationOffthread(std::function<Result()> action,
                                          std::function<void(Result)> callback) const
{
    // The task owns both functions, since the caller's frame is gone by the time it runs. Only
    // action runs on the pool thread.
    auto task = [action = std::move(action), callback = std::move(callback)]() {
        Result result = action();
        Scheduler* scheduler = AsyncTaskPool::getMainLoopScheduler();
        // Without a scheduler the work has been done, but its result is dropped and the callback
        // is not called.
        if (!scheduler) {
            log("FileUtils: no main loop scheduler to deliver a result to");
            return;
        }
        // callback and result are copied into the closure because the main loop calls it after
        // this task may have ended.
        scheduler->performFunctionInMainLoop([callback, result]() { callback(result); });
    };
    // Without a pool the operation is not started and the callback stays uncalled.
    if (AsyncTaskPool* pool = AsyncTaskPool::getInstance()) {
        pool->enqueue(AsyncTaskPool::TaskType::TASK_IO, nullptr, nullptr, std::move(task));
    }
}

void FileUtils::getStringFromFile(const std::string& filename,
                                  std::function<void(std::string)> callback)
{
    // The name is resolved on the calling thread, so later changes to the search paths do not
    // affect the queued read. An unresolved name becomes "", for which getContents reports
    // NotFound, and the callback receives an empty string.
    const std::string fullPath = fullPathForFilename(filename);
    performOperationOffthread<std::string>([this, fullPath] { return getStringFromFile(fullPath); },
                                           std::move(callback));
}

void FileUtils::getDataFromFile(const std::string& filename, std::function<void(Data)> callback)
{
    const std::string fullPath = fullPathForFilename(filename);
    performOperationOffthread<Data>([this, fullPath] { return getDataFromFile(fullPath); },
                                    std::move(callback));
}

// The target path is passed on as given; writing does not consult the search paths. The text is
// moved into the task, so the caller need not keep it.
void FileUtils::writeStringToFile(std::string dataStr, const std::string& fullPath,
                                  std::function<void(bool)> callback)
{
    performOperationOffthread<bool>(
        [this, dataStr = std::move(dataStr), fullPath] { return writeStringToFile(dataStr, fullPath); },
        std::move(callback));
}

void FileUtils::writeDataToFile(Data data, const std::string& fullPath,
                                std::function<void(bool)> callback)
{
    performOperationOffthread<bool>(
        [this, data = std::move(data), fullPath] { return writeDataToFile(data, fullPath); },
        std::move(callback));
}

// The task holds its own copy of the map, so changes the caller makes after this call do not reach
// the file.
void FileUtils::writeValueMapToFile(ValueMap dict, const std::string& fullPath,
                                    std::function<void(bool)> callback)
{
    performOperationOffthread<bool>(
        [this, dict = std::move(dict), fullPath] { return writeValueMapToFile(dict, fullPath); },
        std::move(callback));
}

void FileUtils::writeValueVectorToFile(ValueVector vecData, const std::string& fullPath,
                                       std::function<void(bool)> callback)
{
    performOperationOffthread<bool>(
        [this, vecData = std::move(vecData), fullPath] {
            return writeValueVectorToFile(vecData, fullPath);
        },
        std::move(callback));
}

void FileUtils::isFileExist(const std::string& filename, std::function<void(bool)> callback)
{
    const std::string fullPath = fullPathForFilename(filename);
    // An unresolved name arrives as "", which the synchronous form resolves to nothing again, and
    // the callback gets false.
    performOperationOffthread<bool>([this, fullPath] { return isFileExist(fullPath); },
                                    std::move(callback));
}

void FileUtils::isDirectoryExist(const std::string& fullPath, std::function<void(bool)> callback)
{
    // The path is not resolved beforehand: a relative one is looked up on the pool thread, with
    // the search paths in force at that moment.
    performOperationOffthread<bool>([this, fullPath] { return isDirectoryExist(fullPath); },
                                    std::move(callback));
}

void FileUtils::createDirectory(const std::string& dirPath, std::function<void(bool)> callback)
{
    performOperationOffthread<bool>([this, dirPath] { return createDirectory(dirPath); },
                                    std::move(callback));
}

void FileUtils::removeDirectory(const std::string& dirPath, std::function<void(bool)> callback)
{
    performOperationOffthread<bool>([this, dirPath] { return removeDirectory(dirPath); },
                                    std::move(callback));
}

void FileUtils::removeFile(const std::string& filepath, std::function<void(bool)> callback)
{
    // Differs from the synchronous form, which takes the path as given: here a relative name goes
    // through the search paths first. An unresolved one reaches remove as "" and reports false.
    const std::string fullPath = fullPathForFilename(filepath);
    performOperationOffthread<bool>([this, fullPath] { return removeFile(fullPath); },
                                    std::move(callback));
}

void FileUtils::renameFile(const std::string& path, const std::string& oldname,
                           const std::string& name, std::function<void(bool)> callback)
{
    performOperationOffthread<bool>(
        [this, path, oldname, name] { return renameFile(path, oldname, name); },
        std::move(callback));
}

void FileUtils::renameFile(const std::string& oldfullpath, const std::string& newfullpath,
                           std::function<void(bool)> callback)
{
    performOperationOffthread<bool>(
        [this, oldfullpath, newfullpath] { return renameFile(oldfullpath, newfullpath); },
        std::move(callback));
}

void FileUtils::getFileSize(const std::string& filepath, std::function<void(long)> callback)
{
    const std::string fullPath = fullPathForFilename(filepath);
    // An unresolved name is passed as "" and yields 0, not -1.
    performOperationOffthread<long>([this, fullPath] { return getFileSize(fullPath); },
                                    std::move(callback));
}

void FileUtils::listFilesAsync(const std::string& dirPath,
                               std::function<void(std::vector<std::string>)> callback) const
{
    const std::string fullPath = fullPathForDirectory(dirPath);
    // The absolute path passes through listFiles unchanged; an unresolved directory gives an empty
    // list.
    performOperationOffthread<std::vector<std::string>>(
        [this, fullPath] { return listFiles(fullPath); }, std::move(callback));
}

void FileUtils::listFilesRecursivelyAsync(
    const std::string& dirPath, std::function<void(std::vector<std::string>)> callback) const
{
    const std::string fullPath = fullPathForDirectory(dirPath);
    performOperationOffthread<std::vector<std::string>>(
        [this, fullPath] {
            // The list is built inside the task and returned by value, so the main thread sees it
            // only when it is complete.
            std::vector<std::string> files;
            listFilesRecursively(fullPath, &files);
            return files;
        },
        std::move(callback));
}

} // namespace kite
